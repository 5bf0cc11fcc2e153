#include "platform/win32_io.h"

#include <algorithm>

namespace kestrane::platform_detail {
namespace {

// A call takes a DWORD's count; a round 1 GiB keeps well inside it.
constexpr std::size_t kLargestCall = std::size_t(1) << 30;

}  // namespace

Transfer ReadAll(HANDLE h, std::span<std::uint8_t> buffer) {
  Transfer read;
  while (read.Done < buffer.size()) {
    const DWORD want = DWORD(std::min(buffer.size() - read.Done, kLargestCall));
    DWORD got = 0;
    if (!::ReadFile(h, buffer.data() + read.Done, want, &got, nullptr)) {
      read.Error = ::GetLastError();
      // A failure must not pass for the end of the file.
      if (read.Error == ERROR_SUCCESS) read.Error = ERROR_READ_FAULT;
      break;
    }
    if (got == 0) break;
    read.Done += got;
  }
  return read;
}

Transfer WriteAll(HANDLE h, std::span<const std::uint8_t> data) {
  Transfer written;
  while (written.Done < data.size()) {
    const DWORD want = DWORD(std::min(data.size() - written.Done, kLargestCall));
    DWORD put = 0;
    const BOOL ok = ::WriteFile(h, data.data() + written.Done, want, &put, nullptr);
    if (!ok || put == 0) {
      // A write that succeeds with nothing written leaves a stale code: the disk is full.
      written.Error = ok ? ERROR_DISK_FULL : ::GetLastError();
      if (written.Error == ERROR_SUCCESS) written.Error = ERROR_DISK_FULL;
      break;
    }
    written.Done += put;
  }
  return written;
}

}  // namespace kestrane::platform_detail
