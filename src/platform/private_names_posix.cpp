#include "platform/private_names.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "engine/errors.h"
#include "engine/result_file.h"
#include "platform/posix_io.h"
#include "platform/system_calls.h"
#include "platform/terminal.h"

namespace kestrane::platform_detail {
namespace {

constexpr char kPrefix[] = ".kestrane-";
constexpr char kSuffix[] = ".part";
// Five bits a letter: 60 bits that nobody in the folder can guess.
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz234567";
constexpr std::size_t kRandomLetters = 12;
// A taken name is only ever a chance meeting: a few more tries settle it.
constexpr int kNameTries = 8;

// A lock is not seen on another machine where the network file system keeps locks local (NFS
// with local_lock, CIFS with nobrl): a file counts as left behind only once nobody has written to
// it for this long, as well as being unlocked. A live run writes all the time.
constexpr time_t kStaleAge = 10 * 60;

}  // namespace

std::string PrivateName(const std::string& folder) {
  std::uint8_t bytes[kRandomLetters];
  std::size_t done = 0;
  while (done < sizeof bytes) {
    const ssize_t n = sys::getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EFCreateError("No random numbers for a private name: " + SystemText(errno));
    done += std::size_t(n);
  }
  std::string name = folder + kPrefix;
  for (const std::uint8_t b : bytes) name += kLetters[b % 32];
  return name + kSuffix;
}

int UnderPrivateName(const std::string& folder, const std::function<int(const std::string&)>& make,
                     std::string& name) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameTries && error == EEXIST; ++attempt) {
    std::string candidate = PrivateName(folder);
    // Should it not be noted (too many, too long), an interrupt leaves it behind, and a later
    // run's clean-up removes it.
    RemoveOnInterrupt(candidate);
    const int result = make(candidate);
    if (result >= 0) {
      name = std::move(candidate);
      return result;
    }
    error = errno;
    KeepOnInterrupt(candidate);
  }
  errno = error;
  return -1;
}

bool CanNameLater(int fd) {
  return sys::access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) == 0;
}

int LinkUnnamed(int fd, const std::string& path) {
#ifdef AT_EMPTY_PATH
  if (sys::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM) return -1;
#endif
  // Without the privilege AT_EMPTY_PATH needs, the descriptor's entry in /proc names the file.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return sys::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
}

int CreatePrivateFile(const std::string& folder, std::string& name) {
  const int fd = UnderPrivateName(
      folder, [](const std::string& path) { return Open(path, O_RDWR | O_CREAT | O_EXCL, 0600); },
      name);
  if (fd < 0) {
    const int error = errno;
    throw EResultCreateError({error == ENOSPC || error == EDQUOT,
                              folder.empty() ? FolderText(folder) : folder, SystemText(error)});
  }
  return fd;
}

void RemoveStaleFiles(const std::string& folder, time_t now) {
  DIR* dir = sys::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const std::string_view prefix = kPrefix, suffix = kSuffix;
  while (const dirent* entry = sys::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    const std::string path = folder + std::string(name);
    const int fd = Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st, again;
    // Another user's file is theirs to clean; one that a run holds is in use. What is removed is
    // the file judged: the name still leads to the descriptor's file.
    if (sys::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == sys::geteuid() &&
        now - st.st_mtime > kStaleAge && sys::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        sys::lstat(path.c_str(), &again) == 0 && again.st_dev == st.st_dev &&
        again.st_ino == st.st_ino)
      sys::unlink(path.c_str());
    sys::close(fd);
  }
  sys::closedir(dir);
}

}  // namespace kestrane::platform_detail
