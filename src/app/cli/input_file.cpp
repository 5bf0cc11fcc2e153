/*
 * Opens a command's input and tells whether it changed while it was read. OpenInput refuses
 * anything but a regular file, naming what the path is instead. StampOf records the input's size
 * and modification time, and InputChange compares a later reading with that record.
 */
#include "app/cli/input_file.h"

#include "app/cli/cli.h"
#include "platform/file_system.h"

namespace kestrane::cli {

std::unique_ptr<Stream> OpenInput(const std::string& path) {
  PathKind kind = PathKind::Regular;
  std::unique_ptr<Stream> file = OpenRegularFile(path, kind);
  if (file) return file;
  const char* what = kind == PathKind::Directory    ? "a folder"
                     : kind == PathKind::Fifo       ? "a pipe (FIFO)"
                     : kind == PathKind::CharDevice ? "a device"
                                                    : "not a regular file";
  throw CliError(ExitUsage, "'" + path + "' is " + what +
                                "; kestrane reads regular files only. Save the data to a file "
                                "first.");
}

InputStamp StampOf(Stream& input) { return {input.Size(), ModificationTime(input)}; }

std::string InputChange(Stream& input, const InputStamp& before) {
  std::int64_t now = -1;
  try {
    now = input.Size();
  } catch (const std::exception&) {
  }
  // A size that cannot be read stays -1 and is reported as unreadable; the time is compared only
  // when the sizes agree.
  if (now != before.Size)
    return std::to_string(before.Size) + " bytes, now " +
           (now < 0 ? std::string("unreadable") : std::to_string(now));
  if (ModificationTime(input) != before.Modified) return "modified, at the same size";
  return "";
}

}  // namespace kestrane::cli
