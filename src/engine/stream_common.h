#pragma once
// Small pieces the decrypting and the encrypting direction share.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/secure_wipe.h"
#include "engine/decrypt_stream.h"
#include "engine/key_material.h"
#include "engine/stream.h"
#include "engine/stream_format.h"

namespace kestrane::stream_detail {

// Reads until buffer is full or the stream ends; returns the count read.
inline std::size_t ReadUpTo(Stream& s, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::size_t got = s.Read(buffer.subspan(done));
    if (got == 0) break;
    done += got;
  }
  return done;
}

// The buffers of one pass: whole chunks in and out, and the trailer. Wiped when the pass ends.
struct PassBuffers {
  std::uint8_t In[ChunkSize];
  std::uint8_t Out[ChunkSize];
  std::uint8_t Trailer[TrailerSize];
  ~PassBuffers() { SecureWipe(this, sizeof *this); }
};

// The password check block: 16 (the digest length), then the MD5 of the key material.
using TCheckBlock = SecretBytes<CheckBlockSize>;

inline void FillCheckBlock(const TKeyMaterial& key, TCheckBlock& check) noexcept {
  const TMD5Digest digest = KeyCheckDigest(key);
  check[0] = std::uint8_t(digest.size());
  std::memcpy(check.data() + 1, digest.data(), digest.size());
}

}  // namespace kestrane::stream_detail
