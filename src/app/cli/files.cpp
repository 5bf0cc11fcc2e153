#include "app/cli/files.h"

#include <errno.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/cli/cli.h"
#include "app/cli/names.h"
#include "engine/errors.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/terminal.h"

namespace kestrane::cli {
namespace {

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

CliError KeptError(const std::string& destination, const std::string& command) {
  return CliError(ExitUsage, "'" + destination +
                                 "' exists and was left as it is.\nAdd --force to replace it, "
                                 "or choose another name with -o (see 'kestrane " +
                                 command + " --help').");
}

}  // namespace

std::unique_ptr<Stream> OpenInput(const std::string& path) {
  PathKind kind = PathKind::Regular;
  std::unique_ptr<Stream> file = OpenRegularFile(path, kind);
  if (file) return file;
  const char* what = kind == PathKind::Directory    ? "a folder"
                     : kind == PathKind::Fifo       ? "a pipe (FIFO)"
                     : kind == PathKind::CharDevice ? "a device"
                                                    : "not a regular file";
  throw CliError(ExitUsage, "'" + path + "' is " + what +
                                "; kestrane reads regular files only. Save the data to a file "
                                "first.");
}

InputStamp StampOf(Stream& input) { return {input.Size(), ModificationTime(input)}; }

std::string InputChange(Stream& input, const InputStamp& before) {
  std::int64_t now = -1;
  try {
    now = input.Size();
  } catch (const std::exception&) {
  }
  if (now != before.Size)
    return std::to_string(before.Size) + " bytes, now " +
           (now < 0 ? std::string("unreadable") : std::to_string(now));
  if (ModificationTime(input) != before.Modified) return "modified, at the same size";
  return "";
}

FileSystem& Files() { return PrivateTempFiles(); }

void RandomBytes(std::span<std::uint8_t> bytes) { SecureRandom(bytes); }

namespace {

// Opens a device or FIFO found at path, and checks on the descriptor what was opened.
Destination OpenSpecial(const std::string& path, bool followLinks, bool given,
                        const std::function<CliError(const std::string&)>& reason) {
  SpecialFile special = OpenSpecialFile(path, followLinks);
  if (!special.File) {
    if (special.Error == ENXIO)
      throw reason("is a pipe (FIFO) that no program reads from; nothing was written to it");
    throw CliError(ExitIo,
                   "cannot open '" + path + "': " + special.ErrorText + "; nothing was decrypted");
  }
  // A descriptor the program was given is the caller's business, whatever it leads to.
  if (!given) {
    if (special.Kind == PathKind::Fifo && !special.OwnedByUser)
      throw reason("is a pipe (FIFO) that another user owns; nothing was written to it");
    if (special.Kind != PathKind::Fifo && special.Kind != PathKind::CharDevice)
      throw reason("changed while it was looked at; nothing was written to it");
  }
  return {path, true, false, std::move(special.File)};
}

}  // namespace

Destination ResolveDestination(const std::string& path, bool nameFromPackage, bool force) {
  if (path == "-" || path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1") {
    if (WasClosed(StdStream::Output))
      throw CliError(ExitIo, "standard output is closed; nothing was decrypted");
    // Binary data on a terminal can set its title, or worse.
    if (IsTerminal(StdStream::Output) && !force)
      throw CliError(ExitUsage,
                     "standard output is a terminal; nothing was decrypted. Redirect it to a "
                     "file or a pipe, or add --force to write the result there anyway.");
    return {path, true, true, nullptr};
  }
  const auto reason = [&](const std::string& why) {
    return CliError(ExitUsage, "'" + path + "' " + why +
                                   "; nothing was decrypted. Choose another name with -o.");
  };
  // A descriptor the program was given, whatever it leads to, is written to as it is.
  for (const char* given : {"/dev/std", "/dev/fd/", "/proc/self/fd/"})
    if (path.starts_with(given)) return OpenSpecial(path, true, true, reason);
  // A link someone else planted where the result goes (a shared folder) is not followed: that
  // would write where they chose, past the system's own guard for such links.
  bool ownLink = false;
  switch (OwnerOfLink(path)) {
    case LinkOwner::Other:
      throw reason("is a link that another user owns; it was neither followed nor replaced");
    case LinkOwner::User:
      // A name the package chose never leads elsewhere: the link itself is what gets replaced.
      if (nameFromPackage) return {path, false, false, nullptr};
      ownLink = true;
      break;
    case LinkOwner::NotALink:
      break;
  }
  switch (KindOfPath(path)) {
    case PathKind::Missing:
      return {path, false, false, nullptr};
    case PathKind::CharDevice:
    case PathKind::Fifo:
      // Only a person names a device or a pipe on purpose; a package's name never does.
      if (nameFromPackage)
        throw reason("is a device or a pipe (FIFO), and a package's result only goes to a file");
      return OpenSpecial(path, ownLink, false, reason);
    case PathKind::DanglingLink: {
      std::error_code error;
      const std::filesystem::path target = std::filesystem::read_symlink(PathOf(path), error);
      const std::u8string t = target.u8string();
      throw reason("is a link to '" + std::string(t.begin(), t.end()) +
                   "', which does not exist (or cannot be reached)");
    }
    case PathKind::Directory:
      throw reason("is a folder");
    case PathKind::Other:
      throw reason("exists and is neither a file, a character device nor a FIFO");
    case PathKind::Regular:
      break;
  }
  // A link to a file: the file is replaced, the link stays.
  if (!ownLink) return {path, false, false, nullptr};
  std::error_code error;
  const std::u8string target = std::filesystem::canonical(PathOf(path), error).u8string();
  if (error) throw reason("is a link that cannot be followed");
  return {std::string(target.begin(), target.end()), false, false, nullptr};
}

bool NameFromPackage(bool isPackage, const std::optional<std::string>& output) {
  return isPackage && (!output || (*output != "-" && IsDirectory(*output)));
}

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(PathOf(path), error);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(PathOf(a), PathOf(b), error) && !error;
}

Replacing CheckReplacing(const std::string& destination, bool force,
                         std::initializer_list<std::string> inputs) {
  for (const std::string& input : inputs)
    if (SameFile(destination, input))
      throw CliError(ExitUsage,
                     "'" + destination + "' is also an input; choose another name with -o");
  if (!FileExists(destination)) return Replacing::NoFile;
  if (force) return Replacing::Replace;
  return IsTerminal(StdStream::Error) ? Replacing::Ask : Replacing::Kept;
}

bool AskYes(const std::string& question) {
  std::string answer;
  return ReadTerminalLine(question + " [y/N] ", false, answer, 64) &&
         (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes");
}

bool MayWrite(const std::string& destination, bool force, const std::string& command,
              std::initializer_list<std::string> inputs) {
  const Replacing replacing = CheckReplacing(destination, force, inputs);
  if (replacing == Replacing::Kept ||
      (replacing == Replacing::Ask && !AskYes("'" + destination + "' exists. Replace it?")))
    throw KeptError(destination, command);
  return replacing != Replacing::NoFile;
}

std::string Where(const Destination& to) {
  if (to.StandardOutput) return "standard output";
  std::string where = "'";
  where += Printable(to.Path);
  where += '\'';
  return where;
}

}  // namespace kestrane::cli
