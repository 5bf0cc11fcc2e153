/*
 * Converts text between the window's UTF-16, the shared layer's UTF-8 and the ANSI code page,
 * derives the password key and loads string-table texts. KeyOfTyped feeds UTF-8 to the shared rule
 * where it knows the code page, otherwise SystemBytes, which checks its conversion by converting
 * back.
 */
#include "app/win32/win32_text.h"

#include <climits>
#include <vector>

#include "base/secure_wipe.h"

namespace kestrane::win32 {

std::string Utf8FromAnsi(std::string_view text) {
  // The conversion calls take an int length, so longer text, like empty text, gives an empty
  // result.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), n);
  return Utf8FromWide(wide);
}

namespace {

// The bytes the system types for text in the ANSI code page; exact is false when a character
// had none of its own.
void SystemBytes(std::wstring_view text, std::string& out, bool& exact) {
  exact = true;
  if (text.empty() || text.size() > INT_MAX / 2) return;
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return;
  out.reserve(static_cast<std::size_t>(n));
  out.resize(static_cast<std::size_t>(n));
  BOOL usedDefault = FALSE;
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, out.data(), n, nullptr, &usedDefault);
  // A best fit uses no default character: only the way back tells it.
  std::vector<wchar_t> back(text.size() + 1);
  const int m = MultiByteToWideChar(CP_ACP, 0, out.data(), n, back.data(), size + 1);
  // Exact only when no default character was used and the way back gives the same characters in
  // the same count; the bytes are kept either way.
  exact = !usedDefault && m == size && std::wstring_view(back.data(), text.size()) == text;
  SecureWipe(back.data(), back.size() * sizeof(wchar_t));
}

}  // namespace

frontend::TypedKey KeyOfTyped(std::wstring_view typed) {
  const UINT codePage = GetACP();
  SecretString bytes;
  if (codePage == static_cast<UINT>(CodePage::Windows1252) ||
      codePage == static_cast<UINT>(CodePage::Latin1)) {
    // Three bytes per UTF-16 unit covers any UTF-8 encoding, so the secret string is not
    // reallocated and leaves no unwiped copy behind.
    bytes.Value.reserve(typed.size() * 3);
    AppendUtf8(typed, bytes.Value);
    return frontend::KeyFromTyped(bytes.Value, static_cast<CodePage>(codePage));
  }
  bool exact = true;
  SystemBytes(typed, bytes.Value, exact);
  // The second value marks a key whose bytes did not come back as typed.
  return {DeriveKeyMaterial(bytes.Value), !exact};
}

std::string ResourceTexts::Get(unsigned id) const { return Utf8FromWide(Wide(id)); }

std::wstring ResourceTexts::Wide(unsigned id) const {
  const wchar_t* text = nullptr;
  // With a buffer size of 0, LoadStringW points text at the read-only resource string itself,
  // which has no terminator, and returns its length.
  const int n = LoadStringW(instance_, id, reinterpret_cast<LPWSTR>(&text), 0);
  if (n <= 0 || text == nullptr) return {};
  return std::wstring(text, static_cast<std::size_t>(n));
}

std::wstring ResourceTexts::Format(unsigned id,
                                   std::initializer_list<std::wstring_view> args) const {
  std::vector<std::string> utf8;
  for (std::wstring_view arg : args) utf8.push_back(Utf8FromWide(arg));
  const std::vector<std::string_view> views(utf8.begin(), utf8.end());
  return WideFromUtf8(frontend::FormatText(Get(id), views));
}

std::wstring WindowText(HWND window) {
  const int n = GetWindowTextLengthW(window);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n) + 1, L'\0');
  const int got = GetWindowTextW(window, out.data(), n + 1);
  out.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return out;
}

}  // namespace kestrane::win32
