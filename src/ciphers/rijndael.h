#pragma once
// Rijndael/AES (128-bit blocks, keys of 8 to 256 bits) behind the block-cipher operations, with
// 32-bit tables and the equivalent inverse cipher. On CPUs with AES instructions the block and CBC
// operations use them (chosen at run time, identical output); the tables are the fallback.
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/secure_wipe.h"
#include "ciphers/block_cipher.h"

namespace kestrane {

struct TRijndaelState {
  static constexpr std::size_t BlockSize = 16;
  static constexpr std::int32_t MaxKeyBits = 256;
  std::uint8_t IV[16];
  std::uint8_t ChainValue[16];
  std::int32_t Rounds;
  alignas(16) std::uint32_t EncRoundKeys[15][4];
  alignas(16) std::uint32_t DecRoundKeys[15][4];
  // The key schedule is wiped when the record ends, whoever owns it.
  ~TRijndaelState() { SecureWipe(this, sizeof *this); }
};

void Init(TRijndaelState& s, std::span<const std::uint8_t> key, std::int32_t keyBits,
          std::span<const std::uint8_t> iv = {}) noexcept;
void Burn(TRijndaelState& s) noexcept;
void Reset(TRijndaelState& s) noexcept;
void EncryptBlock(const TRijndaelState& s, const std::uint8_t* in, std::uint8_t* out) noexcept;
void DecryptBlock(const TRijndaelState& s, const std::uint8_t* in, std::uint8_t* out) noexcept;
void EncryptCBC(TRijndaelState& s, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept;
void DecryptCBC(TRijndaelState& s, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept;

// Which implementation the operations above use. Hardware is the default where the CPU has AES
// instructions; tests and benchmarks switch to compare the two.
enum class RijndaelPath { Table, Hardware };
bool RijndaelHardwareAvailable() noexcept;
RijndaelPath RijndaelActivePath() noexcept;
// Returns false (and changes nothing) when Hardware is asked for on a CPU without it.
bool RijndaelSelectPath(RijndaelPath path) noexcept;

}  // namespace kestrane
