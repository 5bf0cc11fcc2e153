#pragma once
// Where results go by default, and header text made fit for a terminal.
#include <string>
#include <string_view>

namespace kestrane::cli {

// The part of a path after its last '/', '\' or ':'.
std::string_view FileNamePart(std::string_view path);
// Everything up to and including the last '/', '\' or ':'; empty when there is none.
std::string_view DirectoryPart(std::string_view path);
// The path without the extension of its file name (from its last '.', when that is not the
// name's first character).
std::string WithoutExtension(std::string_view path);

// The default destination of a package: the safe file name (package/safe_name.h) of its
// SaveName (UTF-8), else that of the input's file name without its extension (never the
// input's own name), in the current directory.
std::string PackageDestination(std::string_view saveName, std::string_view inputPath);
// The default destination of an encrypted file: its path without the extension.
std::string EncryptedFileDestination(std::string_view inputPath);

// Control, format and bidirectional characters, which change how the text around them reads
// (U+202E turns "invoice.pdf.sh" round).
bool IsHiddenCharacter(char32_t c);

// Text made safe to print on a terminal: control characters and bytes that are not UTF-8 are
// shown as "\xNN", format and bidirectional characters as "\uNNNN".
std::string Printable(std::string_view utf8);

}  // namespace kestrane::cli
