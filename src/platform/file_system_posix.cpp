// Files by name: streams, the temporary folder, renames, and what a path names.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/errors.h"
#include "platform/file_system.h"
#include "platform/posix_file_stream.h"
#include "platform/posix_io.h"
#include "platform/system_calls.h"

namespace kestrane {

using platform_detail::Describe;

// Read opens without creating. Create truncates or creates. CreateNew fails with EEXIST when the
// path already exists.
std::unique_ptr<Stream> OpenFileStream(const std::string& path, OpenMode mode) {
  int flags = 0;
  switch (mode) {
    case OpenMode::Read:
      flags = O_RDONLY;
      break;
    case OpenMode::Create:
      flags = O_RDWR | O_CREAT | O_TRUNC;
      break;
    case OpenMode::CreateNew:
      flags = O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  // The mode 0666 is reduced by the process umask.
  const int fd = platform_detail::Open(path, flags, 0666);
  if (fd < 0) {
    // errno is saved at once, before building the message can change it.
    const int error = errno;
    if (mode == OpenMode::Read) throw EFOpenError(Describe("Cannot open file", path, error));
    throw EFCreateError(Describe("Cannot create file", path, error));
  }
  return std::make_unique<platform_detail::PosixFileStream>(fd, path);
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR gives "/tmp/". A trailing '/' is added only when it is missing.
  std::string folder = dir && *dir ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string SystemFileSystem::MakeTempFile(std::string_view prefix) {
  // Created at once, readable and writable by the owner only.
  std::string name = TempFolder() + std::string(prefix.substr(0, 3)) + "XXXXXX";
  const int fd = sys::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    throw EFCreateError(Describe("Cannot create a temporary file in", TempFolder(), errno));
  // Only the name is returned. The file stays on disk empty, for the caller to open again, for
  // example through Create.
  sys::close(fd);
  return name;
}

std::unique_ptr<Stream> SystemFileSystem::Create(const std::string& path) {
  return OpenFileStream(path, OpenMode::Create);
}

std::unique_ptr<Stream> SystemFileSystem::OpenRead(const std::string& path) {
  return OpenFileStream(path, OpenMode::Read);
}

bool SystemFileSystem::Remove(const std::string& path) noexcept {
  return sys::unlink(path.c_str()) == 0;
}

FileSystem& SystemFiles() {
  static SystemFileSystem files;
  return files;
}

bool FileExists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link counts as existing even when its target is missing.
  return sys::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RenameFile(const std::string& from, const std::string& to, bool replace) {
  // rename replaces an existing destination in one step.
  if (replace) return sys::rename(from.c_str(), to.c_str()) == 0;
  // A hard link fails when the destination exists, with no window for a race.
  if (sys::link(from.c_str(), to.c_str()) == 0) return sys::unlink(from.c_str()) == 0;
  // EEXIST means the destination is there. Any other link failure falls back to
  // RenameWithoutReplacing.
  if (errno == EEXIST) return false;
  return platform_detail::RenameWithoutReplacing(from, to) == 0;
}

PathKind KindOfPath(const std::string& path) {
  struct stat st;
  if (sys::lstat(path.c_str(), &st) != 0) return PathKind::Missing;
  // A link is described by its target: stat overwrites st, and a target that cannot be reached
  // makes the link DanglingLink.
  if (S_ISLNK(st.st_mode) && sys::stat(path.c_str(), &st) != 0) return PathKind::DanglingLink;
  return platform_detail::KindOfMode(st.st_mode);
}

std::int64_t ModificationTime(Stream& file) {
  const int fd = platform_detail::DescriptorOf(file);
  struct stat st;
  if (fd < 0 || sys::fstat(fd, &st) != 0) return -1;
  // Seconds and nanoseconds are combined. For example, 1 s and 500000000 ns give 1500000000.
  return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

LinkOwner OwnerOfLink(const std::string& path) {
  struct stat st;
  if (sys::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return LinkOwner::NotALink;
  return st.st_uid == sys::geteuid() ? LinkOwner::User : LinkOwner::Other;
}

std::string FolderRefusesFile(const std::string& folder, std::string_view name) {
  const std::string where = folder.empty() ? "." : folder;
  struct stat info {};
  // stat follows links, so a link to a folder is accepted as that folder.
  if (sys::stat(where.c_str(), &info) != 0) return platform_detail::SystemText(errno);
  if (!S_ISDIR(info.st_mode)) return platform_detail::SystemText(ENOTDIR);
  // Adding an entry needs both write and search permission on the folder.
  if (sys::access(where.c_str(), W_OK | X_OK) != 0) return platform_detail::SystemText(errno);
  // pathconf returns -1 when there is no limit or it cannot tell, and the length check is then
  // skipped. The name is measured in bytes.
  const long longest = sys::pathconf(where.c_str(), _PC_NAME_MAX);
  if (longest > 0 && name.size() > std::size_t(longest))
    return platform_detail::SystemText(ENAMETOOLONG);
  return {};
}

}  // namespace kestrane
