#include "cli/names.h"

#include <cstdint>

#include "package/codepage.h"

namespace kestrane::cli {
namespace {

// The character at text[i]; the text comes from our own conversion, so it is valid UTF-8, and a
// stray byte is taken as itself.
char32_t Next(std::string_view text, std::size_t& i) {
  const std::int32_t c = DecodeUtf8(text, i);
  if (c >= 0) return char32_t(c);
  return char32_t(std::uint8_t(text[i++]));
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string Printable(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const char32_t c = Next(utf8, i);
    if (IsControl(c)) {
      out += "\\x";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out.append(utf8.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace kestrane::cli
