#include "platform/posix_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrane::platform_detail {

Transfer ReadAll(int fd, std::span<std::uint8_t> buffer, std::int64_t offset) {
  Transfer read;
  while (read.Done < buffer.size()) {
    const std::span<std::uint8_t> rest = buffer.subspan(read.Done);
    const ssize_t n =
        offset < 0 ? ::read(fd, rest.data(), rest.size())
                   : ::pread(fd, rest.data(), rest.size(), off_t(offset + std::int64_t(read.Done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.Error = errno;
      break;
    }
    if (n == 0) break;
    read.Done += std::size_t(n);
  }
  return read;
}

Transfer WriteAll(int fd, std::span<const std::uint8_t> data, std::int64_t offset) {
  Transfer written;
  while (written.Done < data.size()) {
    const std::span<const std::uint8_t> rest = data.subspan(written.Done);
    const ssize_t n = offset < 0 ? ::write(fd, rest.data(), rest.size())
                                 : ::pwrite(fd, rest.data(), rest.size(),
                                            off_t(offset + std::int64_t(written.Done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Nothing taken and no code given: the disk is full.
      written.Error = n < 0 ? errno : ENOSPC;
      break;
    }
    written.Done += std::size_t(n);
  }
  return written;
}

mode_t CreationMask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(077);
    ::umask(m);
    return m;
  }();
  return mask;
}

int OpenUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
  CreationMask();
  int fd;
  do {
    fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
#else
  (void)folder;
  return -1;
#endif
}

}  // namespace kestrane::platform_detail
