#pragma once
// The tool's files: inputs, results that appear at their destination only when complete, and
// the checks before anything is written. The commands reach the platform layer only through here.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/stream.h"

namespace kestrane::cli {

// Opens an existing file for reading (EFOpenError when it cannot).
std::unique_ptr<Stream> OpenInput(const std::string& path);
// The system's files, for the pipeline's and the engine's temporary files.
FileSystem& Files();
// Fills bytes from the system's secure random source.
void RandomBytes(std::span<std::uint8_t> bytes);

// Written beside its destination under a temporary name, then renamed; anything else removes
// the temporary file.
class PendingFile {
 public:
  explicit PendingFile(std::string destination);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  Stream& Output() { return *stream_; }
  // Closes the file and renames it to the destination, replacing an existing file only when
  // replace is true. Throws CliError when the rename fails.
  void Commit(bool replace);

 private:
  std::string destination_;
  std::string temporary_;
  std::unique_ptr<Stream> stream_;
  bool committed_ = false;
};

bool IsDirectory(const std::string& path);

// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// Decides whether destination may be written: true to replace an existing file, false when
// there is none. --force replaces; else a terminal is asked; else the command ends with
// CliError. Also refuses to write over any of the inputs.
bool MayWrite(const std::string& destination, bool force, const std::string& command,
              std::initializer_list<std::string> inputs);

}  // namespace kestrane::cli
