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
  Read,       // existing file, read-only, others may read and write it (EFOpenError)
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

bool FileExists(const std::string& path);
// Renames, replacing an existing destination when replace is true; false on failure.
bool RenameFile(const std::string& from, const std::string& to, bool replace);

}  // namespace kestrane
