/*
 * Converts between UTF-8 and the two 8-bit code pages, one character at a time. Decode and Encode
 * are inverse mappings that differ from the plain byte value only in the 0x80 to 0x9F range of
 * 1252, which kHigh1252 holds. BestFit adds the substitutions from the best-fit tables for the
 * as-typed conversion, and every public converter loops over DecodeUtf8.
 */
#include "package/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "package/best_fit.h"

namespace kestrane {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five undefined ones map to their C1 control.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

char32_t Decode(std::uint8_t b, CodePage cp) {
  // Every other byte, and every byte in Latin-1, is its own code point.
  if (cp == CodePage::Windows1252 && b >= 0x80 && b <= 0x9F) return kHigh1252[b - 0x80];
  return b;
}

std::optional<std::uint8_t> Encode(char32_t c, CodePage cp) {
  if (cp == CodePage::Windows1252) {
    // U+0081 sits at its own place in the table and gives 0x81. U+0080 does not, since
    // kHigh1252[0] is 0x20AC, so U+0080 has no byte.
    if (c >= 0x80 && c <= 0x9F) {
      // Only the undefined bytes keep their C1 control.
      if (kHigh1252[c - 0x80] == c) return std::uint8_t(c);
      return std::nullopt;
    }
    // Above U+00FF only the table's characters have a byte: U+20AC is found at index 0 and gives
    // 0x80.
    if (c > 0xFF) {
      for (std::size_t i = 0; i < kHigh1252.size(); ++i)
        if (kHigh1252[i] == c) return std::uint8_t(0x80 + i);
      return std::nullopt;
    }
    return std::uint8_t(c);
  }
  if (c > 0xFF) return std::nullopt;
  return std::uint8_t(c);
}

// The byte Windows types for a character that has none of its own; '?' when it has no best fit.
char BestFit(char32_t c, CodePage cp) {
  const std::span<const std::uint32_t> table =
      cp == CodePage::Windows1252 ? std::span<const std::uint32_t>(codepage_detail::kBestFit1252)
                                  : std::span<const std::uint32_t>(codepage_detail::kBestFitLatin1);
  // Entries pack a code point above its byte and are sorted, so the lower bound of c << 8 is the
  // first entry for c, if there is one.
  const std::uint32_t key = std::uint32_t(c) << 8;
  const auto at = std::lower_bound(table.begin(), table.end(), key);
  if (c > 0xFFFF || at == table.end() || (*at >> 8) != c) return '?';
  return char(*at & 0xFF);
}

void AppendUtf8(std::string& out, char32_t c) {
  // Decode never yields a code point above U+FFFF, so one to three bytes always suffice.
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::int32_t DecodeUtf8(std::string_view text, std::size_t& i) noexcept {
  const auto byte = [&](std::size_t k) { return std::uint8_t(text[k]); };
  // i must be below text.size(); every caller here loops only while it is.
  const std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t len;
  std::int32_t c;
  std::int32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return -1;
  }
  if (i + len > text.size()) return -1;
  for (std::size_t k = 1; k < len; ++k) {
    const std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) return -1;
    c = (c << 6) | (b & 0x3F);
  }
  // C3 A9 gives (0x03 << 6) | 0x29 = U+00E9. The overlong C0 80 gives 0, below its minimum of
  // 0x80, and is refused.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  i += len;
  return c;
}

namespace {

bool Equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    // Only a is lower-cased; every candidate is already in lower case.
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<CodePage> ParseCodePage(std::string_view name) {
  for (std::string_view n : {"1252", "cp1252", "windows-1252"})
    if (Equal(name, n)) return CodePage::Windows1252;
  for (std::string_view n : {"28591", "latin1", "latin-1", "iso-8859-1", "iso8859-1"})
    if (Equal(name, n)) return CodePage::Latin1;
  return std::nullopt;
}

std::string CodePageToUtf8(std::string_view bytes, CodePage cp) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char b : bytes) AppendUtf8(out, Decode(std::uint8_t(b), cp));
  return out;
}

bool IsValidUtf8(std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();)
    if (DecodeUtf8(text, i) < 0) return false;
  return true;
}

bool Utf8ToCodePage(std::string_view utf8, CodePage cp, std::string& out, char32_t& unmappable) {
  out.clear();
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::int32_t c = DecodeUtf8(utf8, i);
    const auto b = c < 0 ? std::nullopt : Encode(char32_t(c), cp);
    if (!b) {
      // Invalid UTF-8 is reported as U+FFFD, and out keeps only what was converted before the
      // failure.
      unmappable = c < 0 ? char32_t(0xFFFD) : char32_t(c);
      return false;
    }
    out += char(*b);
  }
  return true;
}

bool Utf8ToCodePageAsTyped(std::string_view utf8, CodePage cp, std::string& out) {
  out.clear();
  // No character gives more bytes than its UTF-8 takes.
  out.reserve(utf8.size());
  bool exact = true;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::int32_t c = DecodeUtf8(utf8, i);
    const auto b = c < 0 ? std::nullopt : Encode(char32_t(c), cp);
    if (b) {
      out += char(*b);
      continue;
    }
    exact = false;
    if (c < 0) {
      // DecodeUtf8 left i on the bad byte, so the byte is skipped here; without this step the loop
      // would not advance.
      ++i;
      out += '?';
    } else if (c > 0xFFFF) {
      out += "??";
    } else {
      out += BestFit(char32_t(c), cp);
    }
  }
  return exact;
}

}  // namespace kestrane
