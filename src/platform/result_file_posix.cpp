#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/errors.h"
#include "platform/file_system.h"
#include "platform/posix_io.h"
#include "platform/result_file.h"
#include "platform/terminal.h"

namespace kestrane {
namespace {

constexpr char kPrefix[] = ".kestrane-";
constexpr char kSuffix[] = ".part";
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
// Written data is sent on its way to the disk in steps of this size, and the writer waits for
// the step before the last: little is left to flush at the end, and little waits in memory.
constexpr std::int64_t kWritebackStep = 8 << 20;
#endif
constexpr std::size_t kCopyBlock = 1 << 20;

std::string SystemText(int error) { return std::strerror(error); }

// The result's descriptor as a stream that starts writeback as it goes and remembers why a
// write failed.
class ResultStream : public Stream {
 public:
  ResultStream(int fd, std::string folder, std::optional<ResultProblem>& problem)
      : fd_(fd), folder_(std::move(folder)), problem_(problem) {}
  ~ResultStream() override { ::close(fd_); }
  ResultStream(const ResultStream&) = delete;
  ResultStream& operator=(const ResultStream&) = delete;
  int Descriptor() const noexcept { return fd_; }

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) Fail(errno);
    return std::int64_t(st.st_size);
  }
  void Seek(std::int64_t position) override {
    if (position < 0 || ::lseek(fd_, off_t(position), SEEK_SET) < 0) Fail(EINVAL);
    position_ = position;
  }
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const platform_detail::Transfer read = platform_detail::ReadAll(fd_, buffer);
    if (read.Error != 0) throw EReadError("Cannot read the result: " + SystemText(read.Error));
    position_ += std::int64_t(read.Done);
    return read.Done;
  }
  void Write(std::span<const std::uint8_t> data) override {
    const platform_detail::Transfer written = platform_detail::WriteAll(fd_, data);
    position_ += std::int64_t(written.Done);
    if (written.Error != 0) Fail(written.Error);
    StartWriteback();
  }
  void Truncate() override {
    if (::ftruncate(fd_, off_t(position_)) != 0) Fail(errno);
    kicked_ = waited_ = std::min(kicked_, position_);
  }

  // The data on the disk: what writeback left.
  void Sync() {
    int result;
    do {
      result = ::fdatasync(fd_);
    } while (result != 0 && errno == EINTR);
    if (result != 0) Fail(errno);
  }

  [[noreturn]] void Fail(int error) const {
    problem_ = ResultProblem{error == ENOSPC || error == EDQUOT, folder_, SystemText(error)};
    throw EWriteError("Cannot write the result in \"" + folder_ + "\": " + SystemText(error));
  }

 private:
  void StartWriteback() {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    if (position_ - kicked_ < kWritebackStep) return;
    // Errors here are only a lost head start: the flush at the end reports what matters.
    ::sync_file_range(fd_, kicked_, position_ - kicked_, SYNC_FILE_RANGE_WRITE);
    if (kicked_ > waited_)
      ::sync_file_range(
          fd_, waited_, kicked_ - waited_,
          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    waited_ = kicked_;
    kicked_ = position_;
#endif
  }

  int fd_;
  std::string folder_;
  std::optional<ResultProblem>& problem_;
  std::int64_t position_ = 0;
  std::int64_t kicked_ = 0;  // writeback started up to here
  std::int64_t waited_ = 0;  // and finished up to here
};

std::string Folder(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + '/';
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A lock is not seen on another machine where the network file system keeps locks local (NFS
// with local_lock, CIFS with nobrl): a file counts as left behind only once nobody has written to
// it for this long, as well as being unlocked. A live run writes all the time.
constexpr std::time_t kStaleAge = 10 * 60;

// Removes the files in folder named prefix...suffix that the user owns, that no running program
// holds (a lock) and that nobody wrote to for a long while.
void RemoveStaleFiles(const std::string& folder, std::string_view prefix, std::string_view suffix) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    const std::string path = folder + std::string(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, now;
    // Another user's file is theirs to clean; one that a run holds is in use. What is removed is
    // the file judged: the name still leads to the descriptor's file.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        std::time(nullptr) - st.st_mtime > kStaleAge && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

class SystemResultFile final : public ResultFile {
 public:
  explicit SystemResultFile(std::string folder) : folder_(Folder(std::move(folder))) {
    RemoveStaleResults(folder_);
    platform_detail::CreationMask();
    int fd = platform_detail::OpenUnnamed(folder_);
    if (fd < 0) fd = CreateNamed();
    stream_ = std::make_unique<ResultStream>(fd, folder_, problem_);
  }

  ~SystemResultFile() override { Discard(); }

  Stream& Output() override { return *stream_; }
  // What writeback left.
  void Flush() override { stream_->Sync(); }
  const std::optional<ResultProblem>& Problem() const noexcept override { return problem_; }

  PublishStatus Publish(const std::string& destination, bool replace,
                        const CopyProgress& progress) override {
    try {
      struct stat st;
      const bool replacing =
          replace && ::lstat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode);
      // The permission bits of the file it replaces, or those any new file of the user gets;
      // never set-user-ID and the like.
      ::fchmod(stream_->Descriptor(),
               replacing ? (st.st_mode & 0777) : (0666 & ~platform_detail::CreationMask()));
      const PublishStatus status = Name(destination, replace);
      if (status == PublishStatus::Failed && errno == EXDEV)
        return CopyTo(destination, replace, progress);
      return status;
    } catch (const EWriteError&) {
      return PublishStatus::Failed;
    }
  }

 private:
  int CreateNamed() {
    for (unsigned attempt = 0;; ++attempt) {
      temporary_ =
          folder_ + kPrefix + std::to_string(::getpid()) + "-" + std::to_string(attempt) + kSuffix;
      // Should it not be noted (too many, too long), an interrupt leaves it behind, and a
      // later run's clean-up removes it.
      RemoveOnInterrupt(temporary_);
      int fd;
      do {
        fd = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      } while (fd < 0 && errno == EINTR);
      if (fd >= 0) {
        // Held while it lives, so that no other run removes it as a leftover; a file system
        // without locks gets no hold, and its leftovers are then never removed as stale.
        lock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
          ::close(lock_);
          lock_ = -1;
        }
        return fd;
      }
      const int error = errno;
      KeepOnInterrupt(temporary_);
      temporary_.clear();
      // A name left by a dead run of the same number is tried again under the next one.
      if (error != EEXIST || attempt == 100)
        throw EResultCreateError({error == ENOSPC || error == EDQUOT, folder_, SystemText(error)});
    }
  }

  // A link never replaces anything; a rename replaces what the person agreed to replace.
  PublishStatus Name(const std::string& destination, bool replace) {
    const int fd = stream_->Descriptor();
    if (temporary_.empty()) {
      if (!replace) return Linked(LinkUnnamed(fd, destination));
      // Replacing takes a rename, and a rename takes a name.
      for (unsigned attempt = 0; temporary_.empty() && attempt < 100; ++attempt) {
        std::string name = folder_ + kPrefix + std::to_string(::getpid()) + "-u" +
                           std::to_string(attempt) + kSuffix;
        RemoveOnInterrupt(name);
        if (LinkUnnamed(fd, name) == 0) {
          temporary_ = std::move(name);
        } else {
          const int error = errno;
          KeepOnInterrupt(name);
          if (error != EEXIST) return Failed(error);
        }
      }
      if (temporary_.empty()) return Failed(EEXIST);
    }
    if (!replace) {
      if (::link(temporary_.c_str(), destination.c_str()) == 0) {
        Discard();
        return PublishStatus::Published;
      }
      if (errno == EEXIST) return PublishStatus::Exists;
      // No hard links here: look, then rename.
      if (::access(destination.c_str(), F_OK) == 0) return PublishStatus::Exists;
    }
    if (std::rename(temporary_.c_str(), destination.c_str()) != 0) return Failed(errno);
    KeepOnInterrupt(temporary_);
    temporary_.clear();
    Discard();
    return PublishStatus::Published;
  }

  static int LinkUnnamed(int fd, const std::string& path) {
#ifdef AT_EMPTY_PATH
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return -1;
#endif
    // Without the privilege AT_EMPTY_PATH needs, the descriptor's entry in /proc names the file.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
  }

  PublishStatus Linked(int result) {
    if (result == 0) {
      Discard();
      return PublishStatus::Published;
    }
    if (errno == EEXIST) return PublishStatus::Exists;
    return Failed(errno);
  }

  PublishStatus Failed(int error) {
    problem_ = ResultProblem{error == ENOSPC || error == EDQUOT, folder_, SystemText(error)};
    errno = error;
    return PublishStatus::Failed;
  }

  // Another volume: a private copy in the destination's folder, published there.
  PublishStatus CopyTo(const std::string& destination, bool replace, const CopyProgress& progress) {
    problem_.reset();
    std::optional<SystemResultFile> copy;
    try {
      copy.emplace(DirectoryOf(destination));
    } catch (const EResultCreateError& e) {
      problem_ = e.Problem;
      return PublishStatus::Failed;
    }
    const std::uint64_t total = std::uint64_t(stream_->Size());
    std::vector<std::uint8_t> block(kCopyBlock);
    stream_->Seek(0);
    try {
      for (std::uint64_t done = 0;;) {
        if (progress && !progress(done, total)) return PublishStatus::Stopped;
        const std::size_t n = stream_->Read(block);
        if (n == 0) break;
        copy->stream_->Write(std::span(block.data(), n));
        done += n;
      }
      copy->Flush();
    } catch (const EWriteError&) {
      problem_ = copy->problem_;
      return PublishStatus::Failed;
    }
    const PublishStatus status = copy->Publish(destination, replace, {});
    if (status == PublishStatus::Failed) problem_ = copy->problem_;
    if (status == PublishStatus::Published) Discard();
    return status;
  }

  void Discard() noexcept {
    stream_.reset();
    if (!temporary_.empty()) {
      ::unlink(temporary_.c_str());
      KeepOnInterrupt(temporary_);
      temporary_.clear();
    }
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
  }

  std::string folder_;
  std::string temporary_;  // empty while the file has no name
  int lock_ = -1;
  std::unique_ptr<ResultStream> stream_;
  std::optional<ResultProblem> problem_;
};

}  // namespace

std::unique_ptr<ResultFile> MakeResultFile(std::string folder) {
  return std::make_unique<SystemResultFile>(std::move(folder));
}

ResultFiles& SystemResultFiles() {
  class Files final : public ResultFiles {
   public:
    std::unique_ptr<ResultFile> Beside(const std::string& destination) override {
      return MakeResultFile(DirectoryOf(destination));
    }
    std::unique_ptr<ResultFile> Held() override { return MakeResultFile(TempFolder()); }
    bool Exists(const std::string& path) override { return FileExists(path); }
  };
  static Files files;
  return files;
}

void RemoveStaleResults(const std::string& folder) {
  RemoveStaleFiles(Folder(folder), kPrefix, kSuffix);
}

}  // namespace kestrane
