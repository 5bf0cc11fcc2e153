#pragma once
// Windows path text as the window takes it apart: a path's directory, whether it names a
// package.
#include <string>
#include <string_view>

namespace kestrane::win32 {

// Everything up to and including the last ':', '\' or '/'; empty when there is none.
std::wstring DirectoryPart(std::wstring_view path);

bool HasDirectoryPart(std::wstring_view path) noexcept;

// A chosen file is read as a package when the text from the last '.' of its path, with the
// letters a to z upper-cased, is ".EXE".
bool HasPackageExtension(std::wstring_view path);

// dir, a backslash unless dir already ends in one, then name.
std::wstring JoinPath(std::wstring_view dir, std::wstring_view name);

}  // namespace kestrane::win32
