#include "app/win32/win32_text.h"

#include <climits>

namespace kestrane::win32 {
namespace {

std::wstring ToWide(UINT codePage, DWORD flags, std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int n =
      MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string FromWide(UINT codePage, std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out;
  // Reserved once, so that a password leaves no copy behind in a reallocated buffer.
  out.reserve(static_cast<std::size_t>(n));
  out.resize(static_cast<std::size_t>(n));
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring WideFromAnsi(std::string_view text) { return ToWide(CP_ACP, 0, text); }
std::string AnsiFromWide(std::wstring_view text) { return FromWide(CP_ACP, text); }

std::wstring ResourceTexts::Get(unsigned id) const {
  const wchar_t* text = nullptr;
  const int n = LoadStringW(instance_, id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || text == nullptr) return {};
  return std::wstring(text, static_cast<std::size_t>(n));
}

std::string Utf8FromAnsi(std::string_view text) { return Utf8FromWide(WideFromAnsi(text)); }

std::wstring WindowText(HWND window) {
  const int n = GetWindowTextLengthW(window);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(window, out.data(), n + 1);
  out.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return out;
}

std::wstring SystemErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::wstring out;
  if (n > 0 && buffer != nullptr) out.assign(buffer, n);
  if (buffer != nullptr) LocalFree(buffer);
  while (!out.empty() && (out.back() == L'\n' || out.back() == L'\r' || out.back() == L' ')) {
    out.pop_back();
  }
  if (out.empty()) out = L"Error " + std::to_wstring(error);
  return out;
}

}  // namespace kestrane::win32
