#pragma once
// Windows path text as the front end takes it apart: a path's file name, its directory, its
// extension, and a safe file name from outside input.
#include <string>
#include <string_view>

namespace kestrane::frontend {

// True when a character ends a directory part: ':', '\' or '/'.
bool IsPathSeparator(wchar_t c) noexcept;

// The part after the last ':', '\' or '/'; the whole text when there is none.
std::wstring FileNamePart(std::wstring_view path);

// Everything up to and including the last ':', '\' or '/'; empty when there is none.
std::wstring DirectoryPart(std::wstring_view path);

bool HasDirectoryPart(std::wstring_view path) noexcept;

// A chosen file is read as a package when the text from the last '.' of its path, with the
// letters a to z upper-cased, is ".EXE".
bool HasPackageExtension(std::wstring_view path);

// The path with the extension of its file name (from the file name's last '.') removed.
std::wstring WithoutExtension(std::wstring_view path);

// dir, a backslash unless dir already ends in one, then name.
std::wstring JoinPath(std::wstring_view dir, std::wstring_view name);

// The file name that the one safe-name rule (package/safe_name.h) makes of name, a header's
// SaveName as converted from the code page; fallback when nothing is left.
std::wstring SafeFileName(std::wstring_view name, std::wstring_view fallback);

}  // namespace kestrane::frontend
