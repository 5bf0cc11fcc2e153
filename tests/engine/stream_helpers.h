#pragma once
// Encrypting and decrypting whole byte runs in memory, for the engine's tests.
#include <cstdint>
#include <vector>

#include "engine/decrypt_stream.h"
#include "engine/encrypt_stream.h"
#include "memory_stream.h"

namespace kestrane::testing {

// A fixed, seedable stand-in for the secure random source.
inline std::function<void(std::span<std::uint8_t>)> FixedRandom(std::uint32_t seed = 1) {
  return [state = seed](std::span<std::uint8_t> out) mutable {
    for (auto& b : out) {
      state = state * 1103515245u + 12345u;
      b = std::uint8_t(state >> 16);
    }
  };
}

inline Bytes Pattern(std::size_t n, std::uint32_t seed = 7) {
  Bytes b(n);
  for (auto& x : b) {
    seed = seed * 1664525u + 1013904223u;
    x = std::uint8_t(seed >> 24);
  }
  return b;
}

inline EncryptOptions Options(std::uint8_t algorithm, std::uint8_t version, bool trailer) {
  EncryptOptions o;
  o.Algorithm = algorithm;
  o.Version = version;
  o.Trailer = trailer;
  o.Random = FixedRandom();
  return o;
}

inline Bytes Encrypt(const Bytes& plain, const TKeyMaterial& key, const EncryptOptions& options) {
  MemoryStream source(plain), dest;
  MemoryFileSystem fs;
  EncryptStream(source, dest, key, options, fs);
  return dest.Data();
}

// A two-pass stream around inner bytes given as they are: reversed, byte-encrypted, labelled.
inline Bytes TwoPassAround(const Bytes& inner, const TKeyMaterial& key) {
  Bytes s = Encrypt(Bytes(inner.rbegin(), inner.rend()), key, Options(AlgByteCipher, 1, true));
  s[1] = AlgByteCipherTwoPass;  // the label is not part of the cipher
  return s;
}

struct Decrypted {
  std::int32_t Code = 0;
  Bytes Plain;
  std::vector<std::int32_t> Progress;
};

// Decrypts stream from offset start; the source may be given faults.
inline Decrypted Decrypt(const Bytes& stream, const TKeyMaterial& key, MemoryFileSystem& fs,
                         StreamFaults faults = {}, std::int64_t start = 0) {
  MemoryStream source(stream, faults), dest;
  source.Seek(start);
  Decrypted d;
  d.Code = DecryptStream(
      source, dest, key, [&](std::int32_t p) { d.Progress.push_back(p); }, fs);
  d.Plain = dest.Data();
  return d;
}

inline Decrypted Decrypt(const Bytes& stream, const TKeyMaterial& key) {
  MemoryFileSystem fs;
  return Decrypt(stream, key, fs);
}

}  // namespace kestrane::testing
