#include "app/frontend/paths.h"

#include <array>

namespace kestrane::frontend {
namespace {

std::size_t LastSeparator(std::wstring_view path) noexcept {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::wstring_view::npos;
}

wchar_t UpperAscii(wchar_t c) noexcept {
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool ForbiddenInFileName(wchar_t c) noexcept {
  if (c < 0x20) return true;
  return std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos;
}

// Names that open a device instead of a file, in any directory and with any extension.
bool IsDeviceName(std::wstring_view name) {
  std::wstring stem(name.substr(0, name.find(L'.')));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  for (wchar_t& c : stem) c = UpperAscii(c);
  static constexpr std::array<std::wstring_view, 6> kFixed = {L"CON", L"PRN",   L"AUX",
                                                              L"NUL", L"CONIN$", L"CONOUT$"};
  for (std::wstring_view d : kFixed) {
    if (stem == d) return true;
  }
  if (stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT"))) {
    const wchar_t digit = stem[3];
    return (digit >= L'0' && digit <= L'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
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
  std::wstring ext(path.substr(dot));
  for (wchar_t& c : ext) c = UpperAscii(c);
  return ext == L".EXE";
}

std::wstring WithoutExtension(std::wstring_view path) {
  const std::size_t sep = LastSeparator(path);
  const std::size_t start = sep == std::wstring_view::npos ? 0 : sep + 1;
  const std::size_t dot = path.rfind(L'.');
  if (dot == std::wstring_view::npos || dot < start) return std::wstring(path);
  return std::wstring(path.substr(0, dot));
}

std::wstring JoinPath(std::wstring_view dir, std::wstring_view name) {
  std::wstring out(dir);
  if (out.empty() || out.back() != L'\\') out += L'\\';
  out += name;
  return out;
}

std::wstring SafeFileName(std::wstring_view name, std::wstring_view fallback) {
  std::wstring out = FileNamePart(name);
  for (wchar_t& c : out) {
    if (ForbiddenInFileName(c)) c = L'_';
  }
  // Windows drops these when it opens the file; a name of only dots would name a directory.
  while (!out.empty() && (out.back() == L'.' || out.back() == L' ')) out.pop_back();
  if (out.empty()) return std::wstring(fallback);
  if (IsDeviceName(out)) out.insert(out.begin(), L'_');
  return out;
}

}  // namespace kestrane::frontend
