#pragma once
// Header text and names made fit for a terminal.
#include <string>
#include <string_view>

namespace kestrane::cli {

// Text made safe to print on a terminal: control characters and bytes that are not UTF-8 are
// shown as "\xNN", the other invisible characters (IsInvisibleCharacter) as "\uNNNN".
std::string Printable(std::string_view utf8);

}  // namespace kestrane::cli
