#pragma once
// Where a result goes, judged before the password is asked for.
#include <memory>
#include <optional>
#include <string>

#include "engine/stream.h"

namespace kestrane::cli {

// Direct destinations (standard output, a device, a FIFO) are written as they are, never
// replaced: what reaches them cannot be taken back. A device or FIFO is opened when it is
// resolved, before the password, and written through that descriptor only.
struct Destination {
  std::string Path;  // a link to a regular file stands for that file
  bool Direct = false;
  bool StandardOutput = false;
  std::shared_ptr<Stream> Special;  // the device or FIFO, opened
};

// "-" is standard output, and so is any name of its descriptor (/dev/stdout, /dev/fd/1, ...);
// the name of another descriptor of the program stands for what that descriptor leads to. An
// existing device or FIFO, or a link to one, is direct. Throws CliError, before anything is
// decrypted, for a dangling link, a folder, a link another user owns, a FIFO another user owns
// or no program reads from, a socket or anything else that cannot take a file, for a terminal
// by any name without force, and for standard output when it is closed. A name the package
// chose (nameFromPackage) only ever takes a regular file: a link there is never followed but
// replaced itself, like a file, and a device or FIFO there is refused.
Destination ResolveDestination(const std::string& path, bool nameFromPackage, bool force);
// Whether a package's result goes under the name it chose: no -o, or -o naming a folder.
bool NameFromPackage(bool isPackage, const std::optional<std::string>& output);

bool IsDirectory(const std::string& path);

// "standard output" or the quoted path, for messages.
std::string Where(const Destination& to);

}  // namespace kestrane::cli
