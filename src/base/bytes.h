/*
 * Each function builds or splits the word one byte at a time with shifts, so no unaligned or
 * host-order load is made; bytes 01 02 03 04 load as 0x04030201 little-endian and 0x01020304
 * big-endian.
 */
#pragma once
// Little- and big-endian word access to byte runs, independent of the host's byte order.
#include <cstdint>
#include <cstring>

namespace kestrane {

inline std::uint32_t LoadLE32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}
inline std::uint32_t LoadBE32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}
inline std::uint16_t LoadLE16(const std::uint8_t* p) noexcept {
  // The bytes are promoted to int before the shift, so p[1] << 8 keeps its bits until the
  // narrowing cast.
  return std::uint16_t(p[0] | p[1] << 8);
}
inline void StoreLE16(std::uint8_t* p, std::uint16_t v) noexcept {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

}  // namespace kestrane
