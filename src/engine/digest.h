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

// Where a decryption pass absorbs its data into the digest: on the pass's own thread unless its
// caller gives one that works beside it (package/pipeline.h: on a thread of its own). A pass
// calls Begin, then Absorb in order (data valid only during the call), then End, or stops.
class DigestSink {
 public:
  virtual ~DigestSink() = default;
  virtual void Begin() = 0;
  virtual void Absorb(std::span<const std::uint8_t> data) = 0;
  // Closed with the key material: the 64-byte result.
  virtual TDigest End(const TKeyMaterial& key) = 0;
};

std::uint32_t DigestStep(std::uint8_t b, std::uint32_t crc) noexcept;
void DigestInit(TDigestState& st) noexcept;
void DigestUpdate(TDigestState& st, std::span<const std::uint8_t> data) noexcept;
void DigestAddKey(TDigestState& st, const TKeyMaterial& km) noexcept;
TDigest DigestFinal(TDigestState& st) noexcept;

}  // namespace kestrane
