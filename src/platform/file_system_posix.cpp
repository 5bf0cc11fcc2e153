#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "engine/errors.h"
#include "platform/file_system.h"

namespace kestrane {
namespace {

std::string Describe(const char* what, const std::string& path, int error) {
  return std::string(what) + " \"" + path + "\": " + std::strerror(error);
}

class PosixFileStream : public Stream {
 public:
  PosixFileStream(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~PosixFileStream() override { ::close(fd_); }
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
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::read(fd_, buffer.data() + done, buffer.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw EReadError(Describe("Cannot read", path_, errno));
      }
      if (n == 0) break;
      done += std::size_t(n);
    }
    position_ += std::int64_t(done);
    return done;
  }

  void Write(std::span<const std::uint8_t> data) override {
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        position_ += std::int64_t(done);
        throw EWriteError(Describe("Cannot write to", path_, n < 0 ? errno : ENOSPC));
      }
      done += std::size_t(n);
    }
    position_ += std::int64_t(done);
  }

  void Truncate() override {
    if (::ftruncate(fd_, off_t(position_)) != 0)
      throw EWriteError(Describe("Cannot truncate", path_, errno));
  }

 private:
  int fd_;
  std::string path_;
  std::int64_t position_ = 0;
};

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
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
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
