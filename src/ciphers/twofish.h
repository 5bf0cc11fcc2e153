#pragma once
// Twofish (128-bit blocks, keys of 8 to 256 bits, fully keyed tables) behind the block-cipher
// operations. The MDS tables are computed at compile time, so they are ready before any code
// runs, static initialisers included.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/secure_wipe.h"
#include "ciphers/block_cipher.h"

namespace kestrane {

struct TTwofishState {
  static constexpr std::size_t BlockSize = 16;
  static constexpr std::int32_t MaxKeyBits = 256;
  std::uint8_t IV[16];
  std::uint8_t ChainValue[16];
  std::int32_t KeyBits;
  std::uint32_t SubKeys[40];
  std::uint32_t SBoxKeys[4];
  std::uint32_t SBoxTables[4][256];
  // The key schedule is wiped when the record ends, whoever owns it.
  ~TTwofishState() { SecureWipe(this, sizeof *this); }
};

void Init(TTwofishState& s, std::span<const std::uint8_t> key, std::int32_t keyBits,
          std::span<const std::uint8_t> iv = {}) noexcept;
void Burn(TTwofishState& s) noexcept;
void Reset(TTwofishState& s) noexcept;
void EncryptBlock(const TTwofishState& s, const std::uint8_t* in, std::uint8_t* out) noexcept;
void DecryptBlock(const TTwofishState& s, const std::uint8_t* in, std::uint8_t* out) noexcept;
void EncryptCBC(TTwofishState& s, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept;
void DecryptCBC(TTwofishState& s, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept;

}  // namespace kestrane
