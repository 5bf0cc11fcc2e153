#pragma once
// The parts of the byte cipher's step that the decrypting and the encrypting direction share.
#include <cstdint>

#include "engine/byte_cipher.h"
#include "engine/constants.h"

namespace kestrane::byte_cipher_detail {

inline std::uint8_t TableByte(std::uint16_t counter) noexcept {
  return CounterTable[counter - CounterMin];
}

// Starts a new run: a fresh table byte, an odd run length, the next key position.
inline void Reload(TByteCipherState& s) noexcept {
  s.ReloadDue = false;
  const std::uint8_t t = TableByte(s.Counter);
  s.RunningByte = t;
  s.Countdown = std::uint8_t((t & 0x1F) | 1);
  s.KeyPos = s.KeyPos == 59 ? 0 : std::uint16_t(s.KeyPos + 1);
  if (++s.ReloadCount == 21) {
    s.RunningKey[s.KeyPos] = std::uint8_t(s.RunningKey[s.KeyPos] + t);
    s.ReloadCount = 0;
  }
  s.Counter = s.Counter >= CounterMax ? CounterMin : std::uint16_t(s.Counter + 1);
}

// Everything a step does before the byte itself.
inline void Advance(TByteCipherState& s) noexcept {
  if (s.ReloadDue) Reload(s);
  if (--s.Countdown == 0) s.ReloadDue = true;
}

// What a step does after the byte: a is the step's input byte (bit-reversed ciphertext).
inline void Absorb(TByteCipherState& s, std::uint8_t a) noexcept {
  s.RunningKey[s.KeyPos] = std::uint8_t(s.RunningKey[s.KeyPos] + a);
  s.RunningByte = std::uint8_t(s.RunningByte + TableByte(s.Counter));
}

}  // namespace kestrane::byte_cipher_detail
