/*
 * Converts text between UTF-8 and UTF-16 in two Win32 calls each: one measures the result, the
 * second fills a buffer of exactly that size. Widen serves both UTF-8 entry points, which differ
 * only in the flag they pass. AppendUtf8 does the narrowing, and Utf8FromWide wraps it around a
 * fresh string.
 */
#include "platform/utf16_win32.h"

#include <windows.h>

#include <climits>

namespace kestrane {
namespace {

std::wstring Widen(std::string_view text, DWORD flags) {
  // The API takes an int length, so an empty input or one past INT_MAX gives an empty result. With
  // an explicit length, the count includes no terminator.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, flags, text.data(), size, out.data(), n);
  return out;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view text) { return Widen(text, 0); }

std::wstring WideFromUtf8Exact(std::string_view text) { return Widen(text, MB_ERR_INVALID_CHARS); }

void AppendUtf8(std::wstring_view text, std::string& out) {
  if (text.empty() || text.size() > INT_MAX) return;
  const int size = static_cast<int>(text.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return;
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data() + at, n, nullptr, nullptr);
}

std::string Utf8FromWide(std::wstring_view text) {
  std::string out;
  AppendUtf8(text, out);
  return out;
}

}  // namespace kestrane
