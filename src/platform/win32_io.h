#pragma once
// Windows only, for this layer's own files: the loops under every file stream, which leave the
// wording of a failure to the stream.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrane::platform_detail {

struct Transfer {
  std::size_t Done = 0;         // bytes moved, also when a failure stopped it part of the way
  DWORD Error = ERROR_SUCCESS;  // the system's code of the failure, if any
};

// Reads at the handle's position until buffer is full or the file ends.
Transfer ReadAll(HANDLE h, std::span<std::uint8_t> buffer);
// Writes all of data at the handle's position.
Transfer WriteAll(HANDLE h, std::span<const std::uint8_t> data);

}  // namespace kestrane::platform_detail
