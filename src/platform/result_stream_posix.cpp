#include "platform/result_stream_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/errors.h"
#include "platform/posix_io.h"
#include "platform/system_calls.h"

namespace kestrane::platform_detail {
namespace {

#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
// Written data is sent on its way to the disk in steps of this size, and the writer waits for
// the step before the last: little is left to flush at the end, and little waits in memory.
constexpr std::int64_t kWritebackStep = 8 << 20;
#endif
// Every this many bytes written, a flush is started on a thread of its own.
constexpr std::int64_t kEarlyFlushStep = 32 << 20;

}  // namespace

// Flushes a growing file on a thread of its own, at most one flush at a time, while the writer
// goes on. A disk's own cache (a virtual machine's above all) is then emptied as the result
// grows, and the flush before the name waits for the last step only: left to the end, it took a
// fifth of a 300 MiB run. A failure here is only a lost head start: that flush reports it.
class EarlyFlush {
 public:
  explicit EarlyFlush(int fd) : fd_(fd) {}
  ~EarlyFlush() { Stop(); }
  EarlyFlush(const EarlyFlush&) = delete;
  EarlyFlush& operator=(const EarlyFlush&) = delete;

  void Written(std::int64_t position) {
    if (position - asked_ < kEarlyFlushStep) return;
    asked_ = position;
    {
      std::lock_guard lock(mutex_);
      due_ = true;
    }
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        return;  // no thread to spare: the flush before the name does it all
      }
    }
    wake_.notify_one();
  }
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return due_ || stop_; });
      if (stop_) return;
      due_ = false;
      lock.unlock();
      sys::fdatasync(fd_);
      lock.lock();
    }
  }

  int fd_;
  std::int64_t asked_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool due_ = false;
  bool stop_ = false;
  std::thread thread_;
};

ResultProblem ProblemOf(int error, const std::string& folder, std::string text) {
  return ResultProblem{error == ENOSPC || error == EDQUOT,
                       folder.empty() ? FolderText(folder) : folder, std::move(text)};
}

ResultStream::ResultStream(int fd, std::string folder, std::optional<ResultProblem>& problem)
    : fd_(fd),
      folder_(std::move(folder)),
      problem_(problem),
      earlyFlush_(std::make_unique<EarlyFlush>(fd)) {}

ResultStream::~ResultStream() {
  earlyFlush_->Stop();
  sys::close(fd_);
}

std::int64_t ResultStream::Size() const {
  struct stat st;
  if (sys::fstat(fd_, &st) != 0) Fail(errno);
  return std::int64_t(st.st_size);
}

void ResultStream::Seek(std::int64_t position) {
  if (position < 0 || sys::lseek(fd_, off_t(position), SEEK_SET) < 0) Fail(EINVAL);
  position_ = position;
}

std::size_t ResultStream::Read(std::span<std::uint8_t> buffer) {
  const Transfer read = ReadAll(fd_, buffer);
  if (read.Error != 0) throw EReadError("Cannot read the result: " + SystemText(read.Error));
  position_ += std::int64_t(read.Done);
  return read.Done;
}

void ResultStream::Write(std::span<const std::uint8_t> data) {
  const Transfer written = WriteAll(fd_, data);
  position_ += std::int64_t(written.Done);
  if (written.Error != 0) Fail(written.Error);
  StartWriteback();
  earlyFlush_->Written(position_);
}

void ResultStream::Truncate() {
  if (sys::ftruncate(fd_, off_t(position_)) != 0) Fail(errno);
  kicked_ = waited_ = std::min(kicked_, position_);
}

void ResultStream::Sync() {
  earlyFlush_->Stop();
  int result;
  do {
    result = sys::fdatasync(fd_);
  } while (result != 0 && errno == EINTR);
  if (result != 0) Fail(errno);
}

void ResultStream::Fail(int error) const {
  problem_ = ProblemOf(error, folder_, SystemText(error));
  throw EWriteError("Cannot write the result in " + FolderText(folder_) + ": " + SystemText(error));
}

void ResultStream::StartWriteback() {
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
  if (position_ - kicked_ < kWritebackStep) return;
  // Errors here are only a lost head start: the flush at the end reports what matters.
  sys::sync_file_range(fd_, kicked_, position_ - kicked_, SYNC_FILE_RANGE_WRITE);
  if (kicked_ > waited_)
    sys::sync_file_range(
        fd_, waited_, kicked_ - waited_,
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  waited_ = kicked_;
  kicked_ = position_;
#endif
}

}  // namespace kestrane::platform_detail
