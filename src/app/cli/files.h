#pragma once
// The tool's files: inputs, where results go (cli/results.h writes them), and the checks before
// anything is written. The commands reach the platform's files through here
// (and its standard output and terminal through platform/terminal.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/stream.h"

namespace kestrane::cli {

// Opens an existing regular file for reading (EFOpenError when it cannot). Anything else (a
// folder, a FIFO, a device) ends the command with a plain message, without waiting on it.
std::unique_ptr<Stream> OpenInput(const std::string& path);
// What tells an input that changed while it was read: its size and its modification time.
struct InputStamp {
  std::int64_t Size = 0;
  std::int64_t Modified = -1;
};
InputStamp StampOf(Stream& input);
// How the input changed since before ("4096 bytes, now 8192 bytes"); empty when it did not.
std::string InputChange(Stream& input, const InputStamp& before);

// The temporary files of the pipeline and the engine: unnamed where the system allows, removed
// on interrupt otherwise.
FileSystem& Files();
// Fills bytes from the system's secure random source.
void RandomBytes(std::span<std::uint8_t> bytes);

// Where a result goes. Direct destinations (standard output, a device, a FIFO) are written as
// they are, never replaced: what reaches them cannot be taken back. A device or FIFO is opened
// when it is resolved, before the password, and written through that descriptor only.
struct Destination {
  std::string Path;  // a link to a regular file stands for that file
  bool Direct = false;
  bool StandardOutput = false;
  std::shared_ptr<Stream> Special;  // the device or FIFO, opened
};

// "-" is standard output; an existing device or FIFO, or a link to one, is direct. Throws
// CliError, before anything is decrypted, for a dangling link, a folder, a link another user owns,
// a FIFO another user owns or no program reads from, a socket or anything else that cannot take a
// file, and for standard output when it is closed or, without force, a terminal. A name the
// package chose (nameFromPackage) only ever takes a regular file: a link there is never
// followed but replaced itself, like a file, and a device or FIFO there is refused.
Destination ResolveDestination(const std::string& path, bool nameFromPackage, bool force);
// Whether a package's result goes under the name it chose: no -o, or -o naming a folder.
bool NameFromPackage(bool isPackage, const std::optional<std::string>& output);

bool IsDirectory(const std::string& path);

// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// What writing destination takes, before anything is read or decrypted. An input is never
// written over (CliError); without --force an existing file is asked about on the terminal, or
// kept where there is none to ask on.
enum class Replacing { NoFile, Replace, Ask, Kept };
Replacing CheckReplacing(const std::string& destination, bool force,
                         std::initializer_list<std::string> inputs);
// Asks question on the terminal: true for yes.
bool AskYes(const std::string& question);

// Both at once: true to replace an existing file, false when there is none; ends the command
// with CliError when it is kept.
bool MayWrite(const std::string& destination, bool force, const std::string& command,
              std::initializer_list<std::string> inputs);

// "standard output" or the quoted path, for messages.
std::string Where(const Destination& to);

}  // namespace kestrane::cli
