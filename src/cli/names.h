#pragma once
// Where results go by default, and how a name taken from a package becomes a safe file name.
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

// A file name for the current directory made from a name chosen by the package's sender
// (UTF-8): only its file-name part, no control characters or characters that file systems
// refuse, no leading dot, no device name, not too long. Empty when nothing usable is left.
std::string SafeFileName(std::string_view name);

// The default destination of a package: SafeFileName of its SaveName, else the input's file
// name without its extension, in the current directory.
std::string PackageDestination(std::string_view saveName, std::string_view inputPath);
// The default destination of an encrypted file: its path without the extension.
std::string EncryptedFileDestination(std::string_view inputPath);

// Header text made safe to print on a terminal: control characters are shown as "\xNN".
std::string Printable(std::string_view utf8);

}  // namespace kestrane::cli
