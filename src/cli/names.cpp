/*
 * Turns header text into something a terminal shows as written. Printable walks the UTF-8 one code
 * point at a time, copying ordinary characters as their own bytes and escaping hidden characters
 * and invalid bytes through AppendHex.
 */
#include "cli/names.h"

#include <cstdint>

#include "package/codepage.h"

namespace kestrane::cli {
namespace {

// Writes value as exactly `digits` uppercase hex digits, most significant first, and drops any
// higher bits; 0x202E with 4 digits gives "202E".
void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

bool IsHiddenCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

std::string Printable(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const std::int32_t c = DecodeUtf8(utf8, i);
    // A negative result marks bytes that are not UTF-8. Only the byte at i is escaped and skipped,
    // so decoding resumes at the next byte.
    if (c < 0)
      AppendHex(out, "\\x", std::uint8_t(utf8[i++]), 2);
    else if (c < 0x100 && IsHiddenCharacter(char32_t(c)))
      AppendHex(out, "\\x", unsigned(c), 2);
    else if (IsHiddenCharacter(char32_t(c)))
      AppendHex(out, "\\u", unsigned(c), 4);
    else
      out.append(utf8.substr(start, i - start));
  }
  return out;
}

}  // namespace kestrane::cli
