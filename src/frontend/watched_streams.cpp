/*
 * Wraps the file system and the output stream that the decryption pipeline writes through, so that
 * a failed write keeps its cause. Each WatchedStream that WatchedFiles creates holds a reference
 * to the failure_ of that WatchedFiles, so the WatchedFiles must outlive its streams. Failure()
 * turns the recorded failure into ending facts, and LimitedOutput flags a write that would pass
 * its limit.
 */
#include "frontend/watched_streams.h"

#include "engine/errors.h"

namespace kestrane::frontend {
namespace {

std::string FolderOf(const std::string& path) {
  // Keeps the trailing separator: "C:\tmp\a.bin" gives "C:\tmp\", "C:a" gives "C:", and a bare
  // name gives an empty folder.
  const std::size_t end = path.find_last_of("/\\:");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// A scratch file's stream that notes where and why a write failed.
class WatchedStream : public Stream {
 public:
  WatchedStream(std::unique_ptr<Stream> inner, std::string folder,
                std::optional<ScratchFailure>& failure)
      : inner_(std::move(inner)), folder_(std::move(folder)), failure_(failure) {}
  std::int64_t Position() const override { return inner_->Position(); }
  std::int64_t Size() const override { return inner_->Size(); }
  void Seek(std::int64_t position) override { inner_->Seek(position); }
  std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_->Read(buffer); }
  void Write(std::span<const std::uint8_t> data) override {
    try {
      inner_->Write(data);
    } catch (const EWriteError& e) {
      const bool full = dynamic_cast<const EDiskFullError*>(&e) != nullptr;
      // A later failure replaces an earlier one; the rethrow leaves the caller's own error
      // handling unchanged.
      failure_ = ScratchFailure{folder_, e.what(), full};
      throw;
    }
  }
  void Truncate() override { inner_->Truncate(); }

 private:
  std::unique_ptr<Stream> inner_;
  std::string folder_;
  std::optional<ScratchFailure>& failure_;
};

}  // namespace

std::unique_ptr<Stream> WatchedFiles::Create(const std::string& path) {
  return std::make_unique<WatchedStream>(fs_.Create(path), FolderOf(path), failure_);
}

std::optional<EndingFacts> WatchedFiles::Failure() const {
  if (!failure_) return std::nullopt;
  if (failure_->Full) return DiskFullIn(failure_->Folder);
  return FolderFailedIn(failure_->Folder, failure_->Text);
}

void LimitedOutput::Write(std::span<const std::uint8_t> data) {
  // The check comes before the write, so none of a refused write reaches inner. With a limit of
  // 100 at position 90, 10 bytes pass and 11 throw.
  if (inner_.Position() + std::int64_t(data.size()) > limit_) {
    passed_ = true;
    throw EWriteError("the result would grow past its limit");
  }
  inner_.Write(data);
}

}  // namespace kestrane::frontend
