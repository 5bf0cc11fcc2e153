#pragma once
// Windows path text as the window takes it apart: a path's directory, a name joined to it.
#include <string>
#include <string_view>

namespace kestrane::win32 {

// Everything up to and including the last ':', '\' or '/'; empty when there is none.
std::wstring DirectoryPart(std::wstring_view path);

bool HasDirectoryPart(std::wstring_view path) noexcept;

// dir, a backslash unless dir is empty or already ends in one, then name.
std::wstring JoinPath(std::wstring_view dir, std::wstring_view name);

}  // namespace kestrane::win32
