#pragma once
// The operation set shared by the three block ciphers (Blowfish, Twofish, Rijndael): keying with
// an optional initial vector, single blocks, CBC over byte runs of any length with the keystream
// rule for a final partial block, Reset and Burn. Each cipher keeps its whole state in one plain
// record owned by the caller; the operations are overloads on that record type, so generic code
// can be written as a template over the record.
//
//   void Init(State&, std::span<const std::uint8_t> key, std::int32_t keyBits,
//             std::span<const std::uint8_t> iv = {});      // empty iv: IV := E(0xFF..FF)
//   void Burn(State&) noexcept;                           // 0xFF over IV, chain, schedule
//   void Reset(State&) noexcept;                          // ChainValue := IV
//   void EncryptBlock(const State&, const std::uint8_t* in, std::uint8_t* out) noexcept;
//   void DecryptBlock(const State&, const std::uint8_t* in, std::uint8_t* out) noexcept;
//   void EncryptCBC(State&, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept;
//   void DecryptCBC(State&, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept;
//
// Init with an invalid key size (zero, negative, not a multiple of 8, above the maximum, or more
// bytes than key holds), or with a non-empty iv shorter than one block, returns without touching
// the record. out may equal in.data().
#include <cstdint>
#include <span>

namespace kestrane {

inline std::uint32_t RotateLeft(std::uint32_t x, std::uint32_t n) noexcept {
  n &= 31;
  return n ? (x << n) | (x >> (32 - n)) : x;
}
inline std::uint32_t RotateRight(std::uint32_t x, std::uint32_t n) noexcept {
  n &= 31;
  return n ? (x >> n) | (x << (32 - n)) : x;
}

// dst[i] := a[i] xor b[i] for count bytes; dst may be a or b. A count of 0 or less does nothing.
void XorBlock(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst,
              std::int32_t count) noexcept;

}  // namespace kestrane
