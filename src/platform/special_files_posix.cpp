// Inputs that must be regular files, and the destinations written as they are: a device, a FIFO,
// standard output.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/errors.h"
#include "platform/file_system.h"
#include "platform/posix_file_stream.h"
#include "platform/posix_io.h"
#include "platform/system_calls.h"

namespace kestrane {

using platform_detail::PosixFileStream;

std::unique_ptr<Stream> OpenRegularFile(const std::string& path, PathKind& kind) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  const int fd = platform_detail::Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw EFOpenError(platform_detail::Describe("Cannot open file", path, errno));
  struct stat st;
  if (sys::fstat(fd, &st) != 0) {
    const int error = errno;
    sys::close(fd);
    throw EFOpenError(platform_detail::Describe("Cannot open file", path, error));
  }
  kind = platform_detail::KindOfMode(st.st_mode);
  if (kind != PathKind::Regular) {
    sys::close(fd);
    return nullptr;
  }
  sys::fcntl(fd, F_SETFL, sys::fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
  return std::make_unique<PosixFileStream>(fd, path);
}

SpecialFile OpenSpecialFile(const std::string& path, bool followLinks) {
  SpecialFile special;
  const int fd = platform_detail::Open(
      path, O_WRONLY | O_NONBLOCK | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
  struct stat st;
  if (fd < 0 || sys::fstat(fd, &st) != 0) {
    special.Error = errno;
    special.ErrorText = platform_detail::SystemText(special.Error);
    if (fd >= 0) sys::close(fd);
    return special;
  }
  special.Kind = platform_detail::KindOfMode(st.st_mode);
  special.OwnedByUser = st.st_uid == sys::geteuid();
  special.Terminal = sys::isatty(fd) == 1;
  // Blocking from here on: a full pipe waits for its reader rather than failing.
  sys::fcntl(fd, F_SETFL, sys::fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
  special.File = std::make_unique<PosixFileStream>(fd, path);
  return special;
}

std::unique_ptr<Stream> StandardOutputStream() {
  return std::make_unique<PosixFileStream>(STDOUT_FILENO, "standard output", false);
}

}  // namespace kestrane
