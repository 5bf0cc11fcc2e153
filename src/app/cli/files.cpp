#include "app/cli/files.h"

#include "app/cli/cli.h"
#include "frontend/naming.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/terminal.h"

namespace kestrane::cli {
namespace {

CliError KeptError(const std::string& destination, const std::string& command) {
  return CliError(ExitUsage, "'" + destination +
                                 "' exists and was left as it is.\nAdd --force to replace it, "
                                 "or choose another name with -o (see 'kestrane " +
                                 command + " --help').");
}

}  // namespace

FileSystem& Files() { return PrivateTempFiles(); }

void RandomBytes(std::span<std::uint8_t> bytes) { SecureRandom(bytes); }

PendingFile::PendingFile(std::string destination)
    : destination_(std::move(destination)),
      file_(std::string(frontend::DirectoryPart(destination_))) {}

void PendingFile::Commit(bool replace) {
  switch (file_.Publish(destination_, replace)) {
    case PublishStatus::Published:
      return;
    case PublishStatus::Exists:
      throw CliError(ExitUsage, "'" + destination_ +
                                    "' appeared while decrypting; it was left as it is. Run again "
                                    "with --force to replace it.");
    case PublishStatus::Failed:
    case PublishStatus::Stopped:
      break;
  }
  throw CliError(ExitIo, "cannot move the result to '" + destination_ + "': " +
                             (file_.Problem() ? file_.Problem()->SystemText : "unknown error"));
}

Replacing CheckReplacing(const std::string& destination, bool force, const std::string& command,
                         std::initializer_list<std::string> inputs) {
  for (const std::string& input : inputs)
    if (SameFile(destination, input))
      throw CliError(ExitUsage,
                     "'" + destination + "' is also an input; choose another name with -o");
  if (!FileExists(destination)) return Replacing::NoFile;
  // Found now rather than after all the work, when the rename would fail.
  if (!SystemLetsReplace(destination))
    throw CliError(ExitUsage, "'" + destination +
                                  "' belongs to another user, and in its folder only they may "
                                  "replace it; it was left as it is. Choose another name with -o.");
  if (force) return Replacing::Replace;
  if (IsTerminal(StdStream::Error)) return Replacing::Ask;
  throw KeptError(destination, command);
}

void ConfirmReplacing(const std::string& destination, const std::string& command) {
  std::string answer;
  if (ReadTerminalLine("'" + destination + "' exists. Replace it? [y/N] ", false, answer, 64) &&
      (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes"))
    return;
  throw KeptError(destination, command);
}

bool MayWrite(const std::string& destination, bool force, const std::string& command,
              std::initializer_list<std::string> inputs) {
  const Replacing replacing = CheckReplacing(destination, force, command, inputs);
  if (replacing == Replacing::Ask) ConfirmReplacing(destination, command);
  return replacing != Replacing::NoFile;
}

}  // namespace kestrane::cli
