/*
 * Low-level loops and helpers under this layer's file streams, each calling the system only
 * through the sys wrappers. ReadAll and WriteAll retry interrupted calls and partial transfers,
 * report the bytes moved with the errno, and leave the wording to the caller. Open adds
 * close-on-exec. OpenUnnamed, RenameWithoutReplacing and FlushFolderOf serve creating and
 * publishing files, and the rest map modes and errors to the kinds and words that messages use.
 */
#include "platform/posix_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/system_calls.h"

#ifndef RENAME_NOREPLACE
// Supplies the flag's value for renameat2 where the headers lack it.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace kestrane::platform_detail {

Transfer ReadAll(int fd, std::span<std::uint8_t> buffer, std::int64_t offset) {
  Transfer read;
  while (read.Done < buffer.size()) {
    const std::span<std::uint8_t> rest = buffer.subspan(read.Done);
    // A non-negative offset uses pread at offset plus what is already done, so the descriptor's
    // own position is left untouched.
    const ssize_t n = offset < 0 ? sys::read(fd, rest.data(), rest.size())
                                 : sys::pread(fd, rest.data(), rest.size(),
                                              off_t(offset + std::int64_t(read.Done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      read.Error = errno;
      break;
    }
    // Zero bytes means end of file: Done is then less than the buffer and Error stays 0.
    if (n == 0) break;
    read.Done += std::size_t(n);
  }
  return read;
}

Transfer WriteAll(int fd, std::span<const std::uint8_t> data, std::int64_t offset) {
  Transfer written;
  while (written.Done < data.size()) {
    const std::span<const std::uint8_t> rest = data.subspan(written.Done);
    const ssize_t n = offset < 0 ? sys::write(fd, rest.data(), rest.size())
                                 : sys::pwrite(fd, rest.data(), rest.size(),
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

int Open(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = sys::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

mode_t CreationMask() {
  static const mode_t mask = [] {
    // umask can only be read by setting it, so a restrictive mask is set and the old one restored
    // at once; the static makes this happen once per process.
    const mode_t m = sys::umask(077);
    sys::umask(m);
    return m;
  }();
  return mask;
}

int OpenUnnamed(const std::string& folder) {
#ifdef O_TMPFILE
  CreationMask();
  return Open(folder.empty() ? "." : folder, O_TMPFILE | O_RDWR, 0600);
#else
  (void)folder;
  return -1;
#endif
}

int RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (sys::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors mean the call or its flag is unsupported; any other failure, EEXIST
  // included, is returned as it is.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st;
  // lstat, so a dangling link at to still counts as an existing file.
  if (sys::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return sys::rename(from.c_str(), to.c_str());
}

int FlushFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // Keeps the trailing slash: "a/b" gives "a/", "/x" gives "/".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = Open(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  int result;
  do {
    result = sys::fsync(fd);
  } while (result != 0 && errno == EINTR);
  // errno is captured here, before close can overwrite it.
  const int error = result == 0 || errno == EINVAL || errno == EROFS ? 0 : errno;
  sys::close(fd);
  return error;
}

PathKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return PathKind::Regular;
  if (S_ISDIR(mode)) return PathKind::Directory;
  if (S_ISCHR(mode)) return PathKind::CharDevice;
  if (S_ISFIFO(mode)) return PathKind::Fifo;
  return PathKind::Other;
}

std::string SystemText(int error) { return std::strerror(error); }

std::string FolderText(const std::string& folder) {
  // "", "." and "./" all name the current folder.
  if (folder.empty() || folder == "./" || folder == ".") return "the current folder";
  return "\"" + folder + "\"";
}

}  // namespace kestrane::platform_detail
