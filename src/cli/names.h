#pragma once
// Header text made fit for a terminal.
#include <string>
#include <string_view>

namespace kestrane::cli {

// Header text made safe to print on a terminal: control characters are shown as "\xNN".
std::string Printable(std::string_view utf8);

}  // namespace kestrane::cli
