/*
 * Makes a file name that Windows can create from any path. It keeps only the part after the last
 * '/', '\\' or ':' and replaces undecodable bytes, invisible characters and reserved punctuation
 * with '_'. It then trims, renames dot-leading and device names, and shortens overlong names while
 * keeping a short extension.
 */
#include "package/safe_name.h"

#include <algorithm>
#include <cstdint>

#include "package/codepage.h"

namespace kestrane {
namespace {

constexpr std::size_t kMaxExtensionBytes = 32;

template <class Char>
std::basic_string_view<Char> NamePart(std::basic_string_view<Char> path) {
  std::size_t i = path.size();
  while (i > 0 && path[i - 1] != '/' && path[i - 1] != '\\' && path[i - 1] != ':') --i;
  return path.substr(i);
}

bool IsRefused(std::int32_t c) {
  if (IsInvisibleCharacter(char32_t(c))) return true;
  // Only code points below 0x80 are checked against the reserved set, since char(c) would cut a
  // wider code point to a false match.
  return c < 0x80 && std::string_view("<>:\"/\\|?*").find(char(c)) != std::string_view::npos;
}

void TrimEnd(std::string& text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
}

// Windows opens a device for these stems, whatever the extension and the letter case, and with
// trailing spaces ignored. Current versions count COM0, LPT0 and the superscript digits.
bool IsDeviceName(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  for (std::string_view d : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == d) return true;
  if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
  const std::string_view digit = std::string_view(stem).substr(3);
  // A plain digit is one byte, while the superscript digits are two bytes in UTF-8, so they are
  // compared as strings.
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
}

// At most n bytes of text, not splitting a UTF-8 character.
std::string_view CutUtf8(std::string_view text, std::size_t n) {
  if (text.size() <= n) return text;
  while (n > 0 && (std::uint8_t(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

}  // namespace

std::string_view FileNamePart(std::string_view path) { return NamePart(path); }
std::wstring_view FileNamePart(std::wstring_view path) { return NamePart(path); }

bool IsInvisibleCharacter(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || c == 0x180E ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

std::string SafeFileName(std::string_view name) {
  name = FileNamePart(name);

  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t from = i;
    const std::int32_t c = DecodeUtf8(name, i);
    // A negative code marks bytes that do not decode, and each one written here becomes a single
    // '_'.
    if (c < 0) {
      ++i;
      out += '_';
    } else if (IsRefused(c)) {
      out += '_';
    } else {
      out.append(name.substr(from, i - from));
    }
  }

  // Windows drops trailing dots and spaces; leading spaces only hide the name's start.
  TrimEnd(out);
  // When no non-space is found the search gives npos, and min keeps erase within the string.
  out.erase(0, std::min(out.find_first_not_of(' '), out.size()));
  if (out.empty()) return out;
  // A leading dot would leave a hidden or extension-only name.
  if (out[0] == '.') out[0] = '_';
  // "con.txt" becomes "_con.txt", because the device check ignores letter case and the extension.
  if (IsDeviceName(out)) out.insert(out.begin(), '_');

  if (out.size() > kMaxSafeNameBytes) {
    std::string_view extension;
    // The extension counts its dot and must not start the name. For ".pdf" the body is cut to
    // kMaxSafeNameBytes - 4 bytes.
    if (const std::size_t dot = out.rfind('.');
        dot != 0 && dot != std::string::npos && out.size() - dot <= kMaxExtensionBytes)
      extension = std::string_view(out).substr(dot);
    std::string cut(CutUtf8(out, kMaxSafeNameBytes - extension.size()));
    // Without an extension the cut is the end of the name, so trailing dots and spaces are dropped
    // again.
    if (extension.empty()) TrimEnd(cut);
    out = cut + std::string(extension);
  }
  return out;
}

}  // namespace kestrane
