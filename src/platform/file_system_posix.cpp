#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "engine/errors.h"
#include "platform/file_system.h"
#include "platform/posix_io.h"
#include "platform/terminal.h"

namespace kestrane {
namespace {

std::string Describe(const char* what, const std::string& path, int error) {
  return std::string(what) + " \"" + path + "\": " + std::strerror(error);
}

// As ReadAll reads; position advances by what was read.
std::size_t ReadFully(int fd, std::span<std::uint8_t> buffer, std::int64_t offset,
                      const std::string& path, std::int64_t& position) {
  const platform_detail::Transfer read = platform_detail::ReadAll(fd, buffer, offset);
  if (read.Error != 0) throw EReadError(Describe("Cannot read", path, read.Error));
  position += std::int64_t(read.Done);
  return read.Done;
}

// As WriteAll writes; position advances by what was written, also when the write fails part of
// the way.
void WriteFully(int fd, std::span<const std::uint8_t> data, std::int64_t offset,
                const std::string& path, std::int64_t& position) {
  const platform_detail::Transfer written = platform_detail::WriteAll(fd, data, offset);
  position += std::int64_t(written.Done);
  if (written.Error == 0) return;
  const std::string text = Describe("Cannot write to", path, written.Error);
  if (written.Error == ENOSPC || written.Error == EDQUOT) throw EDiskFullError(text);
  throw EWriteError(text);
}

class PosixFileStream : public Stream {
 public:
  PosixFileStream(int fd, std::string path, bool owned = true)
      : fd_(fd), path_(std::move(path)), owned_(owned) {}
  ~PosixFileStream() override {
    if (owned_) ::close(fd_);
  }
  int Descriptor() const noexcept { return fd_; }
  PosixFileStream(const PosixFileStream&) = delete;
  PosixFileStream& operator=(const PosixFileStream&) = delete;

  std::int64_t Position() const override { return position_; }

  std::int64_t Size() const override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) throw EReadError(Describe("Cannot read the size of", path_, errno));
    return std::int64_t(st.st_size);
  }

  void Seek(std::int64_t position) override {
    if (position < 0) throw EReadError("Seek before the start of \"" + path_ + "\"");
    if (::lseek(fd_, off_t(position), SEEK_SET) < 0)
      throw EReadError(Describe("Cannot seek in", path_, errno));
    position_ = position;
  }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    return ReadFully(fd_, buffer, -1, path_, position_);
  }

  void Write(std::span<const std::uint8_t> data) override {
    WriteFully(fd_, data, -1, path_, position_);
  }

  void Truncate() override {
    if (::ftruncate(fd_, off_t(position_)) != 0)
      throw EWriteError(Describe("Cannot truncate", path_, errno));
  }

 private:
  int fd_;
  std::string path_;
  bool owned_;
  std::int64_t position_ = 0;
};

// One open file that several streams read and write at their own positions.
struct SharedDescriptor {
  explicit SharedDescriptor(int fd) : Fd(fd) {}
  ~SharedDescriptor() { ::close(Fd); }
  SharedDescriptor(const SharedDescriptor&) = delete;
  SharedDescriptor& operator=(const SharedDescriptor&) = delete;
  int Fd;
};

class PositionalStream : public Stream {
 public:
  PositionalStream(std::shared_ptr<SharedDescriptor> file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  std::int64_t Position() const override { return position_; }

  std::int64_t Size() const override {
    struct stat st;
    if (::fstat(file_->Fd, &st) != 0)
      throw EReadError(Describe("Cannot read the size of", path_, errno));
    return std::int64_t(st.st_size);
  }

  void Seek(std::int64_t position) override {
    if (position < 0) throw EReadError("Seek before the start of \"" + path_ + "\"");
    position_ = position;
  }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    return ReadFully(file_->Fd, buffer, position_, path_, position_);
  }

  void Write(std::span<const std::uint8_t> data) override {
    WriteFully(file_->Fd, data, position_, path_, position_);
  }

  void Truncate() override {
    if (::ftruncate(file_->Fd, off_t(position_)) != 0)
      throw EWriteError(Describe("Cannot truncate", path_, errno));
  }

 private:
  std::shared_ptr<SharedDescriptor> file_;
  std::string path_;
  std::int64_t position_ = 0;
};

// Holds back the terminating signals, so that a file and the note to remove it on interrupt
// come into being together.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t saved_;
};

class PrivateTempFileSystem : public FileSystem {
 public:
  std::string MakeTempFile(std::string_view prefix) override {
    const std::string folder = TempFolder();
    const int fd = platform_detail::OpenUnnamed(folder);
    if (fd >= 0) {
      const std::lock_guard lock(mutex_);
      // A name for the engine to pass around; nothing by that name exists in the folder.
      std::string name =
          folder + std::string(prefix.substr(0, 3)) + "(unnamed " + std::to_string(++count_) + ")";
      files_[name] = std::make_shared<SharedDescriptor>(fd);
      return name;
    }
    const SignalsHeld held;
    std::string name = SystemFiles().MakeTempFile(prefix);
    RemoveOnInterrupt(name);
    return name;
  }

  std::unique_ptr<Stream> Create(const std::string& path) override {
    if (auto file = Find(path)) {
      if (::ftruncate(file->Fd, 0) != 0)
        throw EFCreateError(Describe("Cannot create file", path, errno));
      return std::make_unique<PositionalStream>(std::move(file), path);
    }
    return OpenFileStream(path, OpenMode::Create);
  }

  std::unique_ptr<Stream> OpenRead(const std::string& path) override {
    if (auto file = Find(path)) return std::make_unique<PositionalStream>(std::move(file), path);
    return OpenFileStream(path, OpenMode::Read);
  }

  bool Remove(const std::string& path) noexcept override {
    {
      const std::lock_guard lock(mutex_);
      // The space goes back when the last stream on it closes.
      if (files_.erase(path) > 0) return true;
    }
    const bool removed = ::unlink(path.c_str()) == 0;
    KeepOnInterrupt(path);
    return removed;
  }

 private:
  std::shared_ptr<SharedDescriptor> Find(const std::string& path) {
    const std::lock_guard lock(mutex_);
    const auto it = files_.find(path);
    return it == files_.end() ? nullptr : it->second;
  }

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SharedDescriptor>> files_;
  unsigned count_ = 0;
};

int DescriptorOf(Stream& file) {
  auto* posix = dynamic_cast<PosixFileStream*>(&file);
  return posix ? posix->Descriptor() : -1;
}

}  // namespace

std::unique_ptr<Stream> OpenFileStream(const std::string& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::Read:
      flags |= O_RDONLY;
      break;
    case OpenMode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case OpenMode::CreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    if (mode == OpenMode::Read) throw EFOpenError(Describe("Cannot open file", path, error));
    throw EFCreateError(Describe("Cannot create file", path, error));
  }
  return std::make_unique<PosixFileStream>(fd, path);
}

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = dir && *dir ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string SystemFileSystem::MakeTempFile(std::string_view prefix) {
  // mkstemp creates the file atomically, readable and writable by the owner only.
  std::string name = TempFolder() + std::string(prefix.substr(0, 3)) + "XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0)
    throw EFCreateError(Describe("Cannot create a temporary file in", TempFolder(), errno));
  ::close(fd);
  return name;
}

std::unique_ptr<Stream> SystemFileSystem::Create(const std::string& path) {
  return OpenFileStream(path, OpenMode::Create);
}

std::unique_ptr<Stream> SystemFileSystem::OpenRead(const std::string& path) {
  return OpenFileStream(path, OpenMode::Read);
}

bool SystemFileSystem::Remove(const std::string& path) noexcept {
  return ::unlink(path.c_str()) == 0;
}

FileSystem& SystemFiles() {
  static SystemFileSystem files;
  return files;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RenameFile(const std::string& from, const std::string& to, bool replace) {
  if (!replace) {
    // A hard link fails when the destination exists, with no window for a race.
    if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
    if (errno == EEXIST) return false;
    // The file system has no hard links: check, then rename.
    if (::access(to.c_str(), F_OK) == 0) return false;
  }
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace kestrane

namespace kestrane {

PathKind KindOfPath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) return PathKind::DanglingLink;
  if (S_ISREG(st.st_mode)) return PathKind::Regular;
  if (S_ISDIR(st.st_mode)) return PathKind::Directory;
  if (S_ISCHR(st.st_mode)) return PathKind::CharDevice;
  if (S_ISFIFO(st.st_mode)) return PathKind::Fifo;
  return PathKind::Other;
}

std::int64_t ModificationTime(Stream& file) {
  const int fd = DescriptorOf(file);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

LinkOwner OwnerOfLink(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return LinkOwner::NotALink;
  return st.st_uid == ::geteuid() ? LinkOwner::User : LinkOwner::Other;
}

std::unique_ptr<Stream> OpenRegularFile(const std::string& path, PathKind& kind) {
  // Non-blocking, so that opening a FIFO does not wait for a writer.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EFOpenError(Describe("Cannot open file", path, errno));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    throw EFOpenError(Describe("Cannot open file", path, error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    kind = S_ISDIR(st.st_mode)    ? PathKind::Directory
           : S_ISCHR(st.st_mode)  ? PathKind::CharDevice
           : S_ISFIFO(st.st_mode) ? PathKind::Fifo
                                  : PathKind::Other;
    return nullptr;
  }
  kind = PathKind::Regular;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return std::make_unique<PosixFileStream>(fd, path);
}

SpecialFile OpenSpecialFile(const std::string& path, bool followLinks) {
  SpecialFile special;
  int fd;
  do {
    fd = ::open(path.c_str(),
                O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    special.Error = errno;
    special.ErrorText = std::strerror(special.Error);
    if (fd >= 0) ::close(fd);
    return special;
  }
  special.Kind = S_ISFIFO(st.st_mode)  ? PathKind::Fifo
                 : S_ISCHR(st.st_mode) ? PathKind::CharDevice
                 : S_ISREG(st.st_mode) ? PathKind::Regular
                 : S_ISDIR(st.st_mode) ? PathKind::Directory
                                       : PathKind::Other;
  special.OwnedByUser = st.st_uid == ::geteuid();
  // Blocking from here on: a full pipe waits for its reader rather than failing.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  special.File = std::make_unique<PosixFileStream>(fd, path);
  return special;
}

std::unique_ptr<Stream> StandardOutputStream() {
  return std::make_unique<PosixFileStream>(STDOUT_FILENO, "standard output", false);
}

std::string FolderRefusesFile(const std::string& folder, std::string_view name) {
  const std::string where = folder.empty() ? "." : folder;
  struct stat info {};
  if (::stat(where.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  if (::access(where.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  const long longest = ::pathconf(where.c_str(), _PC_NAME_MAX);
  if (longest > 0 && name.size() > std::size_t(longest)) return std::strerror(ENAMETOOLONG);
  return {};
}

FileSystem& PrivateTempFiles() {
  static PrivateTempFileSystem files;
  return files;
}

}  // namespace kestrane
