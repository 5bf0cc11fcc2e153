#pragma once
// The platform layer's files for the window, by wide path.
#include <memory>
#include <string>

#include "engine/stream.h"

namespace kestrane::win32 {

// Read-only, others allowed to read, write and rename it. Throws EFOpenError.
std::unique_ptr<Stream> OpenReadOnly(const std::wstring& path);

// The system's file services: temporary files and file streams.
FileSystem& Files();

}  // namespace kestrane::win32
