#pragma once
// Windows only: a file stream over a handle the caller opened with attributes of its own, and
// the system's code of a stream's last failure (a full disk is told apart from other failures).
#include <windows.h>

#include <memory>
#include <string>

#include "engine/stream.h"

namespace kestrane {

// Takes over handle: the stream closes it. name appears in error messages.
std::unique_ptr<Stream> AdoptFileHandle(HANDLE handle, std::string name);

// The system's code of the last failed read, write or seek on a file stream of this layer
// (ERROR_DISK_FULL for a write the system cut short); 0 when none failed.
DWORD LastFailureOf(const Stream& file) noexcept;

}  // namespace kestrane
