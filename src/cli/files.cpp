/*
 * File helpers shared by the commands. PendingFile writes a result under a random name starting
 * with '.kestrane-' in the destination's own folder, and Commit moves it onto the destination.
 * Until then, an interrupt or the object's destruction removes it. MayWrite, with SameFile,
 * decides before anything is written whether a destination may be used: never when it is one of
 * the inputs, and over an existing file only with force or a confirmed prompt.
 */
#include "cli/files.h"

#include <filesystem>

#include "cli/cli.h"
#include "cli/names.h"
#include "engine/errors.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/terminal.h"

namespace kestrane::cli {
namespace {

// The bytes are handed over as a u8string, so std::filesystem reads them as UTF-8 rather than in
// the platform's narrow encoding.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// Six random bytes become twelve lower-case hex digits, high nibble first; a byte 0x3f adds '3f'.
std::string RandomSuffix() {
  std::uint8_t bytes[6];
  SecureRandom(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : bytes) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

}  // namespace

std::unique_ptr<Stream> OpenInput(const std::string& path) {
  return OpenFileStream(path, OpenMode::Read);
}

FileSystem& Files() { return SystemFiles(); }

void RandomBytes(std::span<std::uint8_t> bytes) { SecureRandom(bytes); }

PendingFile::PendingFile(std::string destination) : destination_(std::move(destination)) {
  const std::string folder(DirectoryPart(destination_));
  // The temporary file sits in the destination's folder, so Commit only renames within one folder.
  // attempt runs from 0 to 4, so at most five names are tried.
  for (int attempt = 0;; ++attempt) {
    temporary_ = folder + ".kestrane-" + RandomSuffix() + ".part";
    try {
      stream_ = OpenFileStream(temporary_, OpenMode::CreateNew);
      break;
    } catch (const EFCreateError&) {
      // A name taken by chance is tried again; a folder we cannot write to fails every time.
      if (attempt == 4 || !FileExists(temporary_)) {
        temporary_.clear();
        throw;
      }
    }
  }
  RemoveOnInterrupt(temporary_);
}

PendingFile::~PendingFile() {
  // The stream is closed before the temporary file is removed, and the interrupt registration is
  // dropped once the file is gone.
  if (committed_ || temporary_.empty()) return;
  stream_.reset();
  SystemFiles().Remove(temporary_);
  KeepOnInterrupt();
}

void PendingFile::Commit(bool replace) {
  // The stream is closed before the rename. committed_ is set only after a successful rename, so a
  // failed Commit leaves the temporary file for the destructor to remove.
  stream_.reset();
  if (!RenameFile(temporary_, destination_, replace)) {
    // Without replace, an existing destination means a file appeared after the earlier check. Any
    // other rename failure gets the general message.
    if (!replace && FileExists(destination_))
      throw CliError(ExitIo, "'" + destination_ +
                                 "' appeared while decrypting; it was left as it is. Run again "
                                 "with --force to replace it.");
    throw CliError(ExitIo, "cannot move the result to '" + destination_ + "'");
  }
  committed_ = true;
  KeepOnInterrupt();
}

bool IsDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(PathOf(path), error);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  // equivalent reports an error, counted here as not the same file, when either path does not
  // exist, such as a destination not yet written.
  return std::filesystem::equivalent(PathOf(a), PathOf(b), error) && !error;
}

bool MayWrite(const std::string& destination, bool force, const std::string& command,
              std::initializer_list<std::string> inputs) {
  // The input check comes first, so even force cannot write over an input.
  for (const std::string& input : inputs)
    if (SameFile(destination, input))
      throw CliError(ExitUsage,
                     "'" + destination + "' is also an input; choose another name with -o");
  if (!FileExists(destination)) return false;
  if (force) return true;
  // The question is asked only when standard error is a terminal, and only y, Y, yes or Yes
  // accepts. Any other answer, or no terminal, ends in the ExitUsage error below.
  if (IsTerminal(StdStream::Error)) {
    std::string answer;
    if (ReadTerminalLine("'" + destination + "' exists. Replace it? [y/N] ", false, answer, 64) &&
        (answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes"))
      return true;
  }
  throw CliError(ExitUsage, "'" + destination +
                                "' exists and was left as it is.\nAdd --force to "
                                "replace it, or choose another name with -o (see 'kestrane " +
                                command + " --help').");
}

}  // namespace kestrane::cli
