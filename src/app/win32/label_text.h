#pragma once
// What a one-line label shows of a text that may hold line breaks.
#include <string>
#include <string_view>

namespace kestrane::win32 {

// The text on one line, each line break (CR LF, CR or LF) shown as " ¶ ", so that no line
// of it is lost from sight.
std::wstring OneLine(std::wstring_view text);

}  // namespace kestrane::win32
