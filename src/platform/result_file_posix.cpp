#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "engine/errors.h"
#include "platform/file_system.h"
#include "platform/posix_io.h"
#include "platform/private_names.h"
#include "platform/result_file.h"
#include "platform/result_stream_posix.h"
#include "platform/system_calls.h"
#include "platform/terminal.h"

namespace kestrane {
namespace {

using platform_detail::FolderText;
using platform_detail::SystemText;

constexpr std::size_t kCopyBlock = 1 << 20;

using platform_detail::ProblemOf;
using platform_detail::ResultStream;

std::string Folder(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + '/';
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The modification time of an open file: for one just made, the file system's clock.
time_t TimeOf(int fd) {
  struct stat st;
  return sys::fstat(fd, &st) == 0 ? st.st_mtime : 0;
}

class SystemResultFile final : public ResultFile {
 public:
  explicit SystemResultFile(std::string folder) : folder_(Folder(std::move(folder))) {
    platform_detail::CreationMask();
    int fd = platform_detail::OpenUnnamed(folder_);
    if (fd >= 0 && !platform_detail::CanNameLater(fd)) {
      sys::close(fd);
      fd = -1;
    }
    if (fd < 0) fd = CreateNamed();
    stream_ = std::make_unique<ResultStream>(fd, folder_, problem_);
    // What killed runs left, judged by the clock of the file system that holds it.
    if (const time_t now = TimeOf(fd)) platform_detail::RemoveStaleFiles(folder_, now);
  }

  ~SystemResultFile() override { Discard(); }

  Stream& Output() override { return *stream_; }
  // What writeback left.
  void Flush() override { stream_->Sync(); }
  const std::optional<ResultProblem>& Problem() const noexcept override { return problem_; }

  PublishStatus Publish(const std::string& destination, bool replace,
                        const CopyProgress& progress) override {
    try {
      sys::fchmod(stream_->Descriptor(), ModeFor(destination, replace));
      const PublishStatus status = Name(destination, replace);
      if (status == PublishStatus::Failed && errno == EXDEV)
        return CopyTo(destination, replace, progress);
      if (status != PublishStatus::Published) return status;
      // The name on the disk too: a crash after the answer must not take it back.
      if (const int error = platform_detail::FlushFolderOf(destination))
        return Failed(error,
                      "the result is in place, but its folder could not be flushed to "
                      "the disk: " +
                          SystemText(error));
      return status;
    } catch (const EWriteError&) {
      return PublishStatus::Failed;
    }
  }

 private:
  // The permission bits any new file of the user gets, or those of the file it replaces when the
  // user owns that: another user's bits would hand them the result. Never set-user-ID and the
  // like.
  static mode_t ModeFor(const std::string& destination, bool replace) {
    struct stat st;
    if (replace && sys::lstat(destination.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == sys::geteuid())
      return st.st_mode & 0777;
    return 0666 & ~platform_detail::CreationMask();
  }

  int CreateNamed() {
    const int fd = platform_detail::CreatePrivateFile(folder_, temporary_);
    // Held while it lives, so that no other run removes it as a leftover; a file system without
    // locks gets no hold, and its leftovers are then never removed as stale.
    lock_ = sys::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (lock_ >= 0 && sys::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
      sys::close(lock_);
      lock_ = -1;
    }
    return fd;
  }

  // A link never replaces anything; a rename replaces what the person agreed to replace.
  PublishStatus Name(const std::string& destination, bool replace) {
    if (temporary_.empty()) {
      if (!replace) return Linked(platform_detail::LinkUnnamed(stream_->Descriptor(), destination));
      // Replacing takes a rename, and a rename takes a name: one nobody can have taken before.
      const int fd = stream_->Descriptor();
      if (platform_detail::UnderPrivateName(
              folder_,
              [fd](const std::string& name) { return platform_detail::LinkUnnamed(fd, name); },
              temporary_) < 0)
        return Failed(errno);
    }
    if (!replace) {
      if (sys::link(temporary_.c_str(), destination.c_str()) == 0) {
        Discard();
        return PublishStatus::Published;
      }
      if (errno == EEXIST) return PublishStatus::Exists;
      // No hard links here.
      if (platform_detail::RenameWithoutReplacing(temporary_, destination) != 0)
        return errno == EEXIST ? PublishStatus::Exists : Failed(errno);
    } else if (sys::rename(temporary_.c_str(), destination.c_str()) != 0) {
      return Failed(errno);
    }
    KeepOnInterrupt(temporary_);
    temporary_.clear();
    Discard();
    return PublishStatus::Published;
  }

  PublishStatus Linked(int result) {
    if (result == 0) {
      Discard();
      return PublishStatus::Published;
    }
    if (errno == EEXIST) return PublishStatus::Exists;
    return Failed(errno);
  }

  PublishStatus Failed(int error, std::string text = {}) {
    problem_ = ProblemOf(error, folder_, text.empty() ? SystemText(error) : std::move(text));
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
      sys::unlink(temporary_.c_str());
      KeepOnInterrupt(temporary_);
      temporary_.clear();
    }
    if (lock_ >= 0) sys::close(lock_);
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
  // A result file made there and dropped at once tells the file system's time; where none can be
  // made, nothing can be removed either.
  try {
    MakeResultFile(folder);
  } catch (const Exception&) {
  }
}

}  // namespace kestrane
