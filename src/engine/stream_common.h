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

// Calls Burn on a cipher record when the scope ends, on every path.
template <class State>
class BurnOnExit {
 public:
  explicit BurnOnExit(State& s) noexcept : s_(s) {}
  ~BurnOnExit() { Burn(s_); }
  BurnOnExit(const BurnOnExit&) = delete;
  BurnOnExit& operator=(const BurnOnExit&) = delete;

 private:
  State& s_;
};

// The password check block: 16 (the digest length), then the MD5 of the key material. Wiped
// when it goes out of scope.
struct CheckBlock {
  std::uint8_t Bytes[CheckBlockSize];
  explicit CheckBlock(const TKeyMaterial& key) noexcept {
    TMD5Digest m = KeyCheckDigest(key);
    Bytes[0] = 16;
    std::memcpy(Bytes + 1, m.data(), m.size());
    SecureWipe(m.data(), m.size());
  }
  ~CheckBlock() { SecureWipe(Bytes, sizeof Bytes); }
  CheckBlock(const CheckBlock&) = delete;
  CheckBlock& operator=(const CheckBlock&) = delete;
};

}  // namespace kestrane::stream_detail
