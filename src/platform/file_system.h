#pragma once
// Real files for the engine and the pipeline: POSIX and Win32 implementations of the core's
// Stream and FileSystem interfaces, and the temporary folder (the random source: random.h).
// Paths are UTF-8 on every system.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/stream.h"

namespace kestrane {

enum class OpenMode {
  Read,       // existing file, read-only, others may read, write and rename it (EFOpenError)
  Create,     // create or empty, read and write (EFCreateError)
  CreateNew,  // create, failing when it exists (EFCreateError)
};

std::unique_ptr<Stream> OpenFileStream(const std::string& path, OpenMode mode);

// The user's temporary folder, ending in the path separator.
std::string TempFolder();

// The operating system's file services behind the core's FileSystem interface.
class SystemFileSystem : public FileSystem {
 public:
  std::string MakeTempFile(std::string_view prefix) override;
  std::unique_ptr<Stream> Create(const std::string& path) override;
  std::unique_ptr<Stream> OpenRead(const std::string& path) override;
  bool Remove(const std::string& path) noexcept override;
};
FileSystem& SystemFiles();

// True when path names something other than a folder; a link counts as itself, wherever it leads.
bool FileExists(const std::string& path);
// Renames, replacing an existing destination when replace is true; false on failure.
bool RenameFile(const std::string& from, const std::string& to, bool replace);

// What a path names, links followed; DanglingLink for a link that leads nowhere.
enum class PathKind { Missing, Regular, Directory, CharDevice, Fifo, Other, DanglingLink };
PathKind KindOfPath(const std::string& path);

// When the open file was last modified, in nanoseconds of the system's clock; -1 when unknown.
std::int64_t ModificationTime(Stream& file);

// Who owns path when it is a symbolic link (the link itself, not what it leads to).
enum class LinkOwner { NotALink, User, Other };
LinkOwner OwnerOfLink(const std::string& path);

// Why a new file named name cannot be made in folder ("" for the current one), in the system's
// words: the folder is missing, is no folder, may not be written to, or the name is too long.
// Empty when nothing stands in the way that can be seen before trying.
std::string FolderRefusesFile(const std::string& folder, std::string_view name);

// Opens an existing regular file for reading. Anything else gives nullptr and its kind, without
// waiting (a FIFO that no one writes to does not block the open). Throws EFOpenError.
std::unique_ptr<Stream> OpenRegularFile(const std::string& path, PathKind& kind);
// An existing FIFO or device opened for writing before anything is decrypted, so that what is
// written to later is what was checked here: never created, emptied or replaced, a link at path
// followed only when followLinks, and a FIFO no program reads from refused at once (Error
// ENXIO) instead of waited for. What was opened is told from the descriptor, not the path.
struct SpecialFile {
  std::unique_ptr<Stream> File;  // null when it could not be opened (Error)
  PathKind Kind = PathKind::Missing;
  bool OwnedByUser = false;
  bool Terminal = false;
  int Error = 0;
  std::string ErrorText;
};
SpecialFile OpenSpecialFile(const std::string& path, bool followLinks);
// The program's standard output; left open when the stream goes.
std::unique_ptr<Stream> StandardOutputStream();

// Temporary files that never outlive the program: unnamed where the system allows, else created
// for the owner only and removed when the program is interrupted (see RemoveOnInterrupt).
FileSystem& PrivateTempFiles();

}  // namespace kestrane
