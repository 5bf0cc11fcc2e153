#pragma once
// The file a command reads: a regular file only, and stamped so that a change while it is read
// is told.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/stream.h"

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

}  // namespace kestrane::cli
