#pragma once
// The 64-byte integrity digest of an encrypted stream's trailer.
#include <array>
#include <cstdint>
#include <span>

#include "base/secure_wipe.h"
#include "engine/key_material.h"

namespace kestrane {

struct TDigestState {
  std::int32_t Count;
  std::uint32_t Crc;
  std::uint32_t Words[32];  // 0..15 output words, 16..31 accumulators
  // Its words follow the key material (DigestAddKey); wiped when the state ends.
  ~TDigestState() { SecureWipe(this, sizeof *this); }
};

// The digest of the key material alone is as secret as the key: every digest wipes itself.
using TDigest = SecretBytes<64>;

std::uint32_t DigestStep(std::uint8_t b, std::uint32_t crc) noexcept;
void DigestInit(TDigestState& st) noexcept;
void DigestUpdate(TDigestState& st, std::span<const std::uint8_t> data) noexcept;
void DigestAddKey(TDigestState& st, const TKeyMaterial& km) noexcept;
TDigest DigestFinal(TDigestState& st) noexcept;

}  // namespace kestrane
