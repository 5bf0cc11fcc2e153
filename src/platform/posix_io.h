#pragma once
// POSIX only, for this layer's own files: the loops under every file stream, which leave the
// wording of a failure to the stream, and the private unnamed file.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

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

// The user's file-creation mask, read once (reading it means setting it).
mode_t CreationMask();

// A new file without a name in folder ("" for the current one), for the owner only; -1 where the
// system or the folder has none.
int OpenUnnamed(const std::string& folder);

}  // namespace kestrane::platform_detail
