/*
 * Escapes text for a terminal, decoding UTF-8 one character at a time and keeping each visible
 * character as its original bytes.
 */
#include "app/cli/names.h"

#include <cstdint>

#include "package/codepage.h"
#include "package/safe_name.h"

namespace kestrane::cli {
namespace {

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::string Printable(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const std::int32_t c = DecodeUtf8(utf8, i);
    // An undecodable byte gives \xNN of that raw byte, and a backslash is doubled, so a name
    // holding "\x41" prints as "\\x41", never like an escaped byte.
    if (c < 0)
      AppendHex(out, "\\x", std::uint8_t(utf8[i++]), 2);
    else if (c == '\\')
      out += "\\\\";  // so that no name prints as another's escapes
    else if (c < 0x100 && IsInvisibleCharacter(char32_t(c)))
      AppendHex(out, "\\x", unsigned(c), 2);
    else if (IsInvisibleCharacter(char32_t(c)))
      AppendHex(out, "\\u", unsigned(c), 4);
    else
      out.append(utf8.substr(start, i - start));
  }
  return out;
}

}  // namespace kestrane::cli
