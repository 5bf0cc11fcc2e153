#include "app/cli/destination.h"

#include <errno.h>

#include <functional>

#include "app/cli/cli.h"
#include "app/cli/names.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/terminal.h"

namespace kestrane::cli {
namespace {

using Refusal = std::function<CliError(const std::string&)>;

// Binary data on a terminal can set its title, or worse.
constexpr char kOnATerminal[] =
    "is a terminal; nothing was decrypted. Choose another name with -o, or add --force to write "
    "the result there anyway";

Destination StandardOutput(const std::string& path, bool force) {
  if (WasClosed(StdStream::Output))
    throw CliError(ExitIo, "standard output is closed; nothing was decrypted");
  if (IsTerminal(StdStream::Output) && !force)
    throw CliError(ExitUsage,
                   "standard output is a terminal; nothing was decrypted. Redirect it to a "
                   "file or a pipe, or add --force to write the result there anyway.");
  return {path, true, true, nullptr};
}

// Opens a device or FIFO found at path, and checks on the descriptor what was opened.
Destination OpenSpecial(const std::string& path, bool followLinks, bool given, bool force,
                        const Refusal& refuse) {
  SpecialFile special = OpenSpecialFile(path, followLinks);
  if (!special.File) {
    if (special.Error == ENXIO)
      throw refuse("is a pipe (FIFO) that no program reads from; nothing was written to it");
    throw CliError(ExitIo,
                   "cannot open '" + path + "': " + special.ErrorText + "; nothing was decrypted");
  }
  if (special.Terminal && !force) throw refuse(kOnATerminal);
  // A descriptor the program was given is the caller's business, whatever it leads to.
  if (!given) {
    if (special.Kind == PathKind::Fifo && !special.OwnedByUser)
      throw refuse("is a pipe (FIFO) that another user owns; nothing was written to it");
    if (special.Kind != PathKind::Fifo && special.Kind != PathKind::CharDevice)
      throw refuse("changed while it was looked at; nothing was written to it");
  }
  return {path, true, false, std::move(special.File)};
}

// A name of one of the program's descriptors: standard output, or what the descriptor leads to,
// judged as that.
Destination OfDescriptor(const std::string& path, const NamedDescriptor& named, bool force,
                         const Refusal& refuse) {
  if (!named.Open) throw refuse("names no open file of the program");
  if (named.Fd == 1) return StandardOutput(path, force);
  switch (named.Kind) {
    case PathKind::Regular:
      if (named.FilePath.empty()) throw refuse("names a file that is in no folder any more");
      return ResolveDestination(named.FilePath, false, force);
    case PathKind::Fifo:
    case PathKind::CharDevice:
      if (named.Terminal && !force) throw refuse(kOnATerminal);
      return OpenSpecial(path, true, true, force, refuse);
    case PathKind::Directory:
      throw refuse("is a folder");
    default:
      throw refuse("is neither a file, a character device nor a FIFO");
  }
}

}  // namespace

Destination ResolveDestination(const std::string& path, bool nameFromPackage, bool force) {
  if (path == "-") return StandardOutput(path, force);
  const Refusal refuse = [&](const std::string& why) {
    return CliError(ExitUsage, "'" + path + "' " + why +
                                   "; nothing was decrypted. Choose another name with -o.");
  };
  // A name the package chose is a plain name, whatever a link there leads to.
  if (!nameFromPackage)
    if (const NamedDescriptor named = DescriptorNamedBy(path); named.Fd >= 0)
      return OfDescriptor(path, named, force, refuse);
  // A link someone else planted where the result goes (a shared folder) is not followed: that
  // would write where they chose, past the system's own guard for such links.
  bool ownLink = false;
  switch (OwnerOfLink(path)) {
    case LinkOwner::Other:
      throw refuse("is a link that another user owns; it was neither followed nor replaced");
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
        throw refuse("is a device or a pipe (FIFO), and a package's result only goes to a file");
      return OpenSpecial(path, ownLink, false, force, refuse);
    case PathKind::DanglingLink:
      throw refuse("is a link to '" + LinkTarget(path) +
                   "', which does not exist (or cannot be reached)");
    case PathKind::Directory:
      throw refuse("is a folder");
    case PathKind::Other:
      throw refuse("exists and is neither a file, a character device nor a FIFO");
    case PathKind::Regular:
      break;
  }
  // A link to a file: the file is replaced, the link stays.
  if (!ownLink) return {path, false, false, nullptr};
  const std::string target = ResolvedPath(path);
  if (target.empty()) throw refuse("is a link that cannot be followed");
  return {target, false, false, nullptr};
}

bool NameFromPackage(bool isPackage, const std::optional<std::string>& output) {
  return isPackage && (!output || (*output != "-" && IsDirectory(*output)));
}

bool IsDirectory(const std::string& path) { return KindOfPath(path) == PathKind::Directory; }

std::string Where(const Destination& to) {
  if (to.StandardOutput) return "standard output";
  std::string where = "'";
  where += Printable(to.Path);
  where += '\'';
  return where;
}

}  // namespace kestrane::cli
