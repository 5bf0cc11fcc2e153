// The engine's and the pipeline's temporary files that never outlive the program: unnamed where
// the system allows, else created for the owner only and removed on interrupt.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/errors.h"
#include "platform/file_system.h"
#include "platform/posix_file_stream.h"
#include "platform/posix_io.h"
#include "platform/system_calls.h"
#include "platform/terminal.h"

namespace kestrane {
namespace {

using platform_detail::Describe;

// One open file that several streams read and write at their own positions.
struct SharedDescriptor {
  explicit SharedDescriptor(int fd) : Fd(fd) {}
  ~SharedDescriptor() { sys::close(Fd); }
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
    if (sys::fstat(file_->Fd, &st) != 0)
      throw EReadError(Describe("Cannot read the size of", path_, errno));
    return std::int64_t(st.st_size);
  }

  void Seek(std::int64_t position) override {
    if (position < 0) throw EReadError("Seek before the start of \"" + path_ + "\"");
    position_ = position;
  }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    return platform_detail::ReadFully(file_->Fd, buffer, position_, path_, position_);
  }

  void Write(std::span<const std::uint8_t> data) override {
    platform_detail::WriteFully(file_->Fd, data, position_, path_, position_);
  }

  void Truncate() override {
    if (sys::ftruncate(file_->Fd, off_t(position_)) != 0)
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
      if (sys::ftruncate(file->Fd, 0) != 0)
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
    const bool removed = sys::unlink(path.c_str()) == 0;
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

}  // namespace

FileSystem& PrivateTempFiles() {
  static PrivateTempFileSystem files;
  return files;
}

}  // namespace kestrane
