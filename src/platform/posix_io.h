#pragma once
// POSIX only, for this layer's own files: the loops under every file stream, which leave the
// wording of a failure to the stream, opening, the private unnamed file, and the words for a
// failure. Every call goes through platform/system_calls.h.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/file_system.h"

namespace kestrane::platform_detail {

struct Transfer {
  std::size_t Done = 0;  // bytes moved, also when a failure stopped it part of the way
  int Error = 0;         // errno of the failure, if any
};

// Reads until buffer is full or the file ends, at offset, or at the descriptor's own position
// when offset is negative.
Transfer ReadAll(int fd, std::span<std::uint8_t> buffer, std::int64_t offset = -1);
// Writes all of data, at offset as ReadAll reads.
Transfer WriteAll(int fd, std::span<const std::uint8_t> data, std::int64_t offset = -1);

// open(2), close-on-exec, tried again when interrupted.
int Open(const std::string& path, int flags, mode_t mode = 0);

// The user's file-creation mask, read once (reading it means setting it).
mode_t CreationMask();

// A new file without a name in folder ("" for the current one), for the owner only; -1 where the
// system or the folder has none.
int OpenUnnamed(const std::string& folder);

// Renames without replacing a file at to: -1 with EEXIST when there is one. Where the file system
// cannot promise that, it looks first, then renames.
int RenameWithoutReplacing(const std::string& from, const std::string& to);

// The folder of path, flushed to the disk so that a name just given or taken there lasts: 0, or
// the errno of the failure. A file system that cannot flush a folder counts as done.
int FlushFolderOf(const std::string& path);

// A path's kind by its mode.
PathKind KindOfMode(mode_t mode);

// The system's words for errno error.
std::string SystemText(int error);
// A folder as messages name it: quoted, or "the current folder" for "".
std::string FolderText(const std::string& folder);

}  // namespace kestrane::platform_detail
