#pragma once
// Texts in the forms the window's controls take: one-line labels, the file dialogs' filters.
#include <string>
#include <string_view>

namespace kestrane::win32 {

// The text on one line, each line break (CR LF, CR or LF) shown as " ¶ ", so that no line
// of it is lost from sight.
std::wstring OneLine(std::wstring_view text);

// A "Name (*.x)|*.x|..." filter in the form the file dialogs take: '|' becomes a 0 character and
// the list ends with two of them.
std::wstring DialogFilter(std::wstring_view barSeparated);

}  // namespace kestrane::win32
