#pragma once
// The tool's files: the temporary ones, and the checks before a result replaces a file. The
// commands reach the platform's files through here and the modules beside it (input_file.h,
// destination.h, results.h; standard output and the terminal through platform/terminal.h).
#include <initializer_list>
#include <span>
#include <string>

#include "engine/stream.h"

namespace kestrane::cli {

// The temporary files of the pipeline and the engine: unnamed where the system allows, removed
// on interrupt otherwise.
FileSystem& Files();
// Fills bytes from the system's secure random source.
void RandomBytes(std::span<std::uint8_t> bytes);

// What writing destination takes, before anything is read or decrypted. An input is never
// written over, and another user's file is not replaced where the system lets only them do it
// (CliError); without --force an existing file is asked about on the terminal, or kept where
// there is none to ask on.
enum class Replacing { NoFile, Replace, Ask, Kept };
Replacing CheckReplacing(const std::string& destination, bool force,
                         std::initializer_list<std::string> inputs);
// Asks question on the terminal: true for yes.
bool AskYes(const std::string& question);

// Both at once: true to replace an existing file, false when there is none; ends the command
// with CliError when it is kept.
bool MayWrite(const std::string& destination, bool force, const std::string& command,
              std::initializer_list<std::string> inputs);

}  // namespace kestrane::cli
