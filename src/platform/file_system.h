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
// Opens an existing device or FIFO for writing, as it is: never created, emptied or replaced.
// Throws EFCreateError.
std::unique_ptr<Stream> OpenExistingForWriting(const std::string& path);
// The program's standard output; left open when the stream goes.
std::unique_ptr<Stream> StandardOutputStream();

// A new file only its owner may open (mode 0600 on POSIX), failing when the name exists.
// Throws EFCreateError.
std::unique_ptr<Stream> CreatePrivateFile(const std::string& path);
// A file without a name in folder (Linux: O_TMPFILE), so that nothing is left under a name if the
// program dies; nullptr where the system or the folder's file system has none.
std::unique_ptr<Stream> CreateUnnamedFile(const std::string& folder);
// Gives a file from CreateUnnamedFile a name; false when that fails (as when the name exists).
bool NameUnnamedFile(Stream& file, const std::string& path);
// Gives a file from CreatePrivateFile or CreateUnnamedFile the permissions any new file of the
// user gets (the umask), before it appears under its final name.
void ShareAsNewFile(Stream& file);
// Gives file the permissions of the regular file at path, which it is about to replace; false
// (and nothing changed) when path is no regular file.
bool TakePermissionsOf(Stream& file, const std::string& path);
// Puts what was written to file on the disk before it takes a name. Throws EWriteError.
void SyncToDisk(Stream& file);

// Marks a file as in use for as long as it lives (POSIX: a lock on it), so that RemoveStaleFiles
// in another run leaves the file alone, even once the stream on it is closed.
class InUseMark {
 public:
  virtual ~InUseMark() = default;
};
std::unique_ptr<InUseMark> MarkInUse(Stream& file);
// Removes the files in folder named prefix...suffix that the user owns and that no running
// program marks as in use: what a run that was killed left. Does nothing where marks are unknown.
void RemoveStaleFiles(const std::string& folder, std::string_view prefix, std::string_view suffix);

// Temporary files that never outlive the program: unnamed where the system allows, else created
// for the owner only and removed when the program is interrupted (see RemoveOnInterrupt).
FileSystem& PrivateTempFiles();

}  // namespace kestrane
