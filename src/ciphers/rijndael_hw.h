#pragma once
// The AES-instruction path of Rijndael. Compiled for x86 with GCC or Clang only; elsewhere
// AesHwAvailable is false and the other functions are never called.
#include <cstdint>

#include "ciphers/rijndael.h"

namespace kestrane::aes_hw {

// The CPU has AES-NI and SSE4.1, checked once.
bool Available() noexcept;

void EncryptBlock(const TRijndaelState& s, const std::uint8_t* in, std::uint8_t* out) noexcept;
void DecryptBlock(const TRijndaelState& s, const std::uint8_t* in, std::uint8_t* out) noexcept;

constexpr std::size_t kLanes = 8;
// kLanes blocks of CBC decryption: out[k] := D(in[k]) xor (k == 0 ? prev : in[k - 1]).
void DecryptLanes(const TRijndaelState& s, const std::uint8_t* in, std::uint8_t* out,
                  const std::uint8_t* prev) noexcept;

}  // namespace kestrane::aes_hw
