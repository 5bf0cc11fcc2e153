#pragma once
// The tool's files: inputs, results that appear at their destination only when complete, and
// the checks before anything is written. The commands reach the platform's files through here
// (and its standard output and terminal through platform/terminal.h).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/stream.h"
#include "platform/result_file.h"

namespace kestrane::cli {

// Opens an existing regular file for reading (EFOpenError when it cannot). Anything else (a
// folder, a FIFO, a device) ends the command with a plain message, without waiting on it.
std::unique_ptr<Stream> OpenInput(const std::string& path);
// What tells an input that changed while it was read: its size and its modification time.
struct InputStamp {
  std::int64_t Size = 0;
  std::int64_t Modified = -1;
};
InputStamp StampOf(Stream& input);
// How the input changed since before ("4096 bytes, now 8192 bytes"); empty when it did not.
std::string InputChange(Stream& input, const InputStamp& before);

// The temporary files of the pipeline and the engine: unnamed where the system allows, removed
// on interrupt otherwise.
FileSystem& Files();
// Fills bytes from the system's secure random source.
void RandomBytes(std::span<std::uint8_t> bytes);

// A result written privately beside its destination (platform/result_file.h) and given its name
// by Commit; anything else, an interrupt included, leaves nothing behind.
class PendingFile {
 public:
  explicit PendingFile(std::string destination);

  Stream& Output() { return file_.Output(); }
  const std::optional<ResultProblem>& Problem() const noexcept { return file_.Problem(); }
  // Renames it to the destination, replacing an existing file (and keeping its permissions) only
  // when replace is true. Throws CliError when that fails; the file there is then as it was.
  void Commit(bool replace);

 private:
  std::string destination_;
  ResultFile file_;
};

// Where a result goes. Direct destinations (standard output, a device, a FIFO) are written as
// they are, never replaced: what reaches them cannot be taken back. A device or FIFO is opened
// when it is resolved, before the password, and written through that descriptor only.
struct Destination {
  std::string Path;  // a link to a regular file stands for that file
  bool Direct = false;
  bool StandardOutput = false;
  std::shared_ptr<Stream> Special;  // the device or FIFO, opened
};

// "-" is standard output; an existing device or FIFO, or a link to one, is direct. Throws
// CliError, before anything is decrypted, for a dangling link, a folder, a link another user owns,
// a FIFO another user owns or no program reads from, a socket or anything else that cannot take a
// file, and for standard output when it is closed or, without force, a terminal. A name the
// package chose (nameFromPackage) only ever takes a regular file: a link there is never
// followed but replaced itself, like a file, and a device or FIFO there is refused.
Destination ResolveDestination(const std::string& path, bool nameFromPackage, bool force);
// Whether a package's result goes under the name it chose: no -o, or -o naming a folder.
bool NameFromPackage(bool isPackage, const std::optional<std::string>& output);

bool IsDirectory(const std::string& path);

// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);

// What writing destination takes. An input is never written over, and without --force and a
// terminal to ask an existing file is kept: both end the command with CliError, before
// anything is read or decrypted.
enum class Replacing { NoFile, Replace, Ask };
Replacing CheckReplacing(const std::string& destination, bool force, const std::string& command,
                         std::initializer_list<std::string> inputs);
// Asks on the terminal whether to replace destination (Replacing::Ask); ends the command with
// CliError when the answer is no.
void ConfirmReplacing(const std::string& destination, const std::string& command);

// Both at once: true to replace an existing file, false when there is none.
bool MayWrite(const std::string& destination, bool force, const std::string& command,
              std::initializer_list<std::string> inputs);

// "standard output" or the quoted path, for messages.
std::string Where(const Destination& to);

// Ends the command (CliError) when the input changed since it was stamped: a result read from
// it is nobody's file.
void RefuseChangedInput(Stream& input, const InputStamp& stamp, const std::string& path);

// The stream the pipeline writes the result into: counts the bytes for the progress line, stops
// at --max-size, and for a destination that cannot be rewound (standard output, a device, a
// FIFO) holds back the start of the result, which a failure found early then never releases.
class OutputGate : public Stream {
 public:
  // forwardOnly: target cannot seek; limit < 0: none.
  OutputGate(Stream& target, bool forwardOnly, std::int64_t limit);

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return size_; }
  void Seek(std::int64_t position) override;
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  void Write(std::span<const std::uint8_t> data) override;
  void Truncate() override;

  // The result's size so far; the pipeline may write from another thread than the one that
  // shows progress.
  const std::atomic<std::int64_t>& BytesWritten() const noexcept { return bytesWritten_; }
  // Sends what is held back (forward-only targets).
  void Flush();
  // True once a write would have passed the limit.
  bool LimitPassed() const noexcept { return limitPassed_; }
  // Bytes that reached a forward-only target and cannot be taken back.
  std::int64_t Released() const noexcept { return released_; }

 private:
  void Release(std::span<const std::uint8_t> data);

  Stream& target_;
  bool forwardOnly_;
  std::int64_t limit_;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  std::int64_t released_ = 0;
  std::atomic<std::int64_t> bytesWritten_ = 0;
  std::vector<std::uint8_t> held_;
  bool limitPassed_ = false;
};

}  // namespace kestrane::cli
