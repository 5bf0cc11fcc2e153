/*
 * Splits and joins Windows path text by finding the last ':', '\' or '/'. DirectoryPart and
 * HasDirectoryPart share LastSeparator, and JoinPath adds a backslash only when one is needed. For
 * example, DirectoryPart of "C:file.txt" is "C:", and JoinPath("C:\dir", "a.txt") gives
 * "C:\dir\a.txt".
 */
#include "app/win32/paths.h"

#include <string>

namespace kestrane::win32 {
namespace {

bool IsPathSeparator(wchar_t c) noexcept { return c == L':' || c == L'\\' || c == L'/'; }

std::size_t LastSeparator(std::wstring_view path) noexcept {
  // Scans from the end and gives npos when there is no separator.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsPathSeparator(path[i - 1])) return i - 1;
  }
  return std::wstring_view::npos;
}

}  // namespace

std::wstring DirectoryPart(std::wstring_view path) {
  const std::size_t sep = LastSeparator(path);
  return sep == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, sep + 1));
}

bool HasDirectoryPart(std::wstring_view path) noexcept {
  return LastSeparator(path) != std::wstring_view::npos;
}

std::wstring JoinPath(std::wstring_view dir, std::wstring_view name) {
  std::wstring out(dir);
  // No folder is no root: the name stays relative.
  if (!out.empty() && out.back() != L'\\') out += L'\\';
  out += name;
  return out;
}

}  // namespace kestrane::win32
