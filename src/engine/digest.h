#pragma once
// The 64-byte integrity digest of an encrypted stream's trailer.
#include <array>
#include <cstdint>
#include <span>

#include "engine/key_material.h"

namespace kestrane {

struct TDigestState {
  std::int32_t Count;
  std::uint32_t Crc;
  std::uint32_t Words[32];  // 0..15 output words, 16..31 accumulators
};

using TDigest = std::array<std::uint8_t, 64>;

std::uint32_t DigestStep(std::uint8_t b, std::uint32_t crc) noexcept;
void DigestInit(TDigestState& st) noexcept;
void DigestUpdate(TDigestState& st, std::span<const std::uint8_t> data) noexcept;
void DigestAddKey(TDigestState& st, const TKeyMaterial& km) noexcept;
TDigest DigestFinal(TDigestState& st) noexcept;

}  // namespace kestrane
