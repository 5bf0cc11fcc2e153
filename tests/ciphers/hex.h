/*
 * Test helpers that turn hex text into bytes and back. Hex reads either letter case and drops an
 * odd last digit; ToHex writes upper case.
 */
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::test {

inline std::vector<std::uint8_t> Hex(std::string_view text) {
  // No validation: any character that is not a digit is mapped by its offset from 'a'.
  const auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = std::uint8_t(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
  }
  return bytes;
}

inline std::string ToHex(const std::uint8_t* p, std::size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

}  // namespace kestrane::test
