#pragma once
// The system's own byte-at-a-time cipher (algorithm bytes 0xAA and 0x55), decrypting direction.
#include <cstdint>
#include <span>

#include "base/secure_wipe.h"
#include "engine/key_material.h"

namespace kestrane {

struct TByteCipherState {
  std::uint8_t RunningKey[60];
  std::uint16_t KeyPos;
  std::uint16_t Counter;
  std::uint8_t RunningByte;
  std::uint8_t Countdown;
  std::uint8_t ReloadCount;
  bool ReloadDue;
  // The running key is the key material in disguise: wiped when the state ends.
  ~TByteCipherState() { SecureWipe(this, sizeof *this); }
};

std::uint8_t ReverseBits(std::uint8_t b) noexcept;
std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t b) noexcept;

void InitByteCipher(TByteCipherState& state, const TKeyMaterial& key) noexcept;
// The start counter from header bytes 2 and 3, brought into CounterMin..CounterMax so that no
// table read leaves CounterTable (a wrong key or damaged header is then caught by the checks).
std::uint16_t DecodeStartCounter(const TByteCipherState& state, std::uint8_t b2,
                                 std::uint8_t b3) noexcept;
std::uint8_t TransformByte(TByteCipherState& state, std::uint8_t a) noexcept;
std::uint8_t DecryptByte(TByteCipherState& state, std::uint8_t x) noexcept;
// DecryptByte over a run, in order; in and out may be the same buffer.
void DecryptBytes(TByteCipherState& state, std::span<const std::uint8_t> in,
                  std::uint8_t* out) noexcept;

}  // namespace kestrane
