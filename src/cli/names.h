#pragma once
// Where results go by default, and header text made fit for a terminal.
#include <string>
#include <string_view>

namespace kestrane::cli {

// Control, format and bidirectional characters, which change how the text around them reads
// (U+202E turns "invoice.pdf.sh" round).
bool IsHiddenCharacter(char32_t c);

// Text made safe to print on a terminal: control characters and bytes that are not UTF-8 are
// shown as "\xNN", format and bidirectional characters as "\uNNNN".
std::string Printable(std::string_view utf8);

}  // namespace kestrane::cli
