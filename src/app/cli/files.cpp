/*
 * Decides, before any work, whether a command may write its result over a path. An input named as
 * the destination, or a file only another user may replace, ends the command. Otherwise an
 * existing file is replaced with --force, asked about when standard error is a terminal, or kept.
 * MayWrite joins CheckReplacing and AskYes, and turns a kept file into a usage error that points
 * to the command's help.
 */
#include "app/cli/files.h"

#include "app/cli/cli.h"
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

Replacing CheckReplacing(const std::string& destination, bool force,
                         std::initializer_list<std::string> inputs) {
  // Inputs are checked before existence and force, so naming an input as the output is refused
  // even with --force.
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
  // Standard error is used as the sign that someone can answer; where it is not a terminal, the
  // existing file is kept rather than asked about.
  return IsTerminal(StdStream::Error) ? Replacing::Ask : Replacing::Kept;
}

bool AskYes(const std::string& question) {
  std::string answer;
  // Only y, Y, yes and Yes count as yes; a failed read or any other answer, the empty one
  // included, keeps the file.
  return ReadTerminalLine(question + " [y/N] ", false, answer, 64) &&
         (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes");
}

bool MayWrite(const std::string& destination, bool force, const std::string& command,
              std::initializer_list<std::string> inputs) {
  const Replacing replacing = CheckReplacing(destination, force, inputs);
  if (replacing == Replacing::Kept ||
      (replacing == Replacing::Ask && !AskYes("'" + destination + "' exists. Replace it?")))
    throw KeptError(destination, command);
  // NoFile gives false and Replace or a yes gives true; pack passes this on to Publish as whether
  // an existing file may be replaced.
  return replacing != Replacing::NoFile;
}

}  // namespace kestrane::cli
