#pragma once
// The tool's files: results that appear at their destination only when complete, and the checks
// before one replaces a file. The commands reach the platform's files through here and the
// modules beside it (input_file.h, destination.h, output_gate.h; standard output and the
// terminal through platform/terminal.h).
#include <initializer_list>
#include <optional>
#include <span>
#include <string>

#include "engine/stream.h"
#include "platform/result_file.h"

namespace kestrane::cli {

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
  // Renames it to the destination, replacing an existing file only when replace is true (the
  // result then keeps the replaced file's permissions when the user owns it). Throws CliError
  // when that fails; the file there is then as it was.
  void Commit(bool replace);

 private:
  std::string destination_;
  ResultFile file_;
};

// What writing destination takes. An input is never written over, another user's file is not
// replaced where the system lets only them do it, and without --force and a terminal to ask an
// existing file is kept: each ends the command with CliError, before anything is read or
// decrypted.
enum class Replacing { NoFile, Replace, Ask };
Replacing CheckReplacing(const std::string& destination, bool force, const std::string& command,
                         std::initializer_list<std::string> inputs);
// Asks on the terminal whether to replace destination (Replacing::Ask); ends the command with
// CliError when the answer is no.
void ConfirmReplacing(const std::string& destination, const std::string& command);

// Both at once: true to replace an existing file, false when there is none.
bool MayWrite(const std::string& destination, bool force, const std::string& command,
              std::initializer_list<std::string> inputs);

}  // namespace kestrane::cli
