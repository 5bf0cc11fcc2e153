/*
 * Splits and builds Windows-style wide-character paths for the front end and passes file names
 * through the shared safe-name rule. Separators are ':', '\\' and '/', and every split uses the
 * last one, so a drive prefix like "C:" counts as a directory part. SafeFileName converts a name
 * to UTF-8, applies the rule and converts back, returning the fallback when the rule leaves
 * nothing.
 */
#include "app/frontend/paths.h"

#include <cstdint>
#include <string>

#include "package/codepage.h"
#include "package/safe_name.h"

namespace kestrane::frontend {
namespace {

std::size_t LastSeparator(std::wstring_view path) noexcept {
  // Scans from the end and gives npos when there is no separator.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::wstring_view::npos;
}

wchar_t UpperAscii(wchar_t c) noexcept {
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

// The front end's text is UTF-16 on Windows (UTF-32 where wchar_t is wider, as in the native
// tests); the safe-name rule works on UTF-8. A lone surrogate, which no code page yields,
// becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] <= 0xDFFF) {
        // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[++i]) - 0xDC00);
      }
    }
    // Unpaired surrogates, and values past U+10FFFF where wchar_t is wider, become U+FFFD before
    // encoding.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    // UTF-8 lengths: one byte below 0x80, two below 0x800, three below 0x10000, else four.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The safe-name rule gives valid UTF-8.
std::wstring WideFromUtf8(std::string_view text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    std::int32_t c = DecodeUtf8(text, i);
    // A negative result marks an undecodable byte, which becomes U+FFFD, and one byte is skipped.
    if (c < 0) {
      c = 0xFFFD;
      ++i;
    }
    if constexpr (sizeof(wchar_t) == 2) {
      // Code points above the first 65,536 become a surrogate pair: U+1F600 gives D83D, then DE00.
      if (c >= 0x10000) {
        out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        c = 0xDC00 + ((c - 0x10000) & 0x3FF);
      }
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

}  // namespace

bool IsPathSeparator(wchar_t c) noexcept { return c == L':' || c == L'\\' || c == L'/'; }

std::wstring FileNamePart(std::wstring_view path) {
  const std::size_t sep = LastSeparator(path);
  return std::wstring(sep == std::wstring_view::npos ? path : path.substr(sep + 1));
}

std::wstring DirectoryPart(std::wstring_view path) {
  const std::size_t sep = LastSeparator(path);
  return sep == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, sep + 1));
}

bool HasDirectoryPart(std::wstring_view path) noexcept {
  return LastSeparator(path) != std::wstring_view::npos;
}

bool HasPackageExtension(std::wstring_view path) {
  const std::size_t dot = path.rfind(L'.');
  if (dot == std::wstring_view::npos) return false;
  // Only the text from the last dot is compared, in ASCII upper case, so ".exe" and ".Exe" both
  // match.
  std::wstring ext(path.substr(dot));
  for (wchar_t& c : ext) c = UpperAscii(c);
  return ext == L".EXE";
}

std::wstring WithoutExtension(std::wstring_view path) {
  const std::size_t sep = LastSeparator(path);
  const std::size_t start = sep == std::wstring_view::npos ? 0 : sep + 1;
  const std::size_t dot = path.rfind(L'.');
  // A dot before the last separator belongs to a folder, so "dir.v2\\file" is returned whole.
  if (dot == std::wstring_view::npos || dot < start) return std::wstring(path);
  return std::wstring(path.substr(0, dot));
}

std::wstring JoinPath(std::wstring_view dir, std::wstring_view name) {
  std::wstring out(dir);
  // A backslash is added unless dir already ends in one; "C:" becomes "C:\\name", and an empty dir
  // gives a leading backslash.
  if (out.empty() || out.back() != L'\\') out += L'\\';
  out += name;
  return out;
}

std::wstring SafeFileName(std::wstring_view name, std::wstring_view fallback) {
  const std::string safe = kestrane::SafeFileName(Utf8FromWide(name));
  // When the rule leaves an empty name, the caller's fallback is used instead.
  return safe.empty() ? std::wstring(fallback) : WideFromUtf8(safe);
}

}  // namespace kestrane::frontend
