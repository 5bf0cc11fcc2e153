#pragma once
// Blowfish (64-bit blocks, keys of 8 to 448 bits) behind the block-cipher operations.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/secure_wipe.h"
#include "ciphers/block_cipher.h"

namespace kestrane {

struct TBlowfishState {
  static constexpr std::size_t BlockSize = 8;
  static constexpr std::int32_t MaxKeyBits = 448;
  std::uint8_t IV[8];
  std::uint8_t ChainValue[8];
  std::uint32_t SBox[4][256];
  std::uint32_t PArray[18];
  // The key schedule is wiped when the record ends, whoever owns it.
  ~TBlowfishState() { SecureWipe(this, sizeof *this); }
};

void Init(TBlowfishState& s, std::span<const std::uint8_t> key, std::int32_t keyBits,
          std::span<const std::uint8_t> iv = {}) noexcept;
void Burn(TBlowfishState& s) noexcept;
void Reset(TBlowfishState& s) noexcept;
void EncryptBlock(const TBlowfishState& s, const std::uint8_t* in, std::uint8_t* out) noexcept;
void DecryptBlock(const TBlowfishState& s, const std::uint8_t* in, std::uint8_t* out) noexcept;
void EncryptCBC(TBlowfishState& s, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept;
void DecryptCBC(TBlowfishState& s, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept;

}  // namespace kestrane
