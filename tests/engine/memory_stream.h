/*
 * Provides Stream and FileSystem implementations backed by byte vectors in memory, with fault
 * settings that tests switch on to reach the engine's error paths. StreamFaults changes how a
 * single MemoryStream reads, writes and reports its size. FileSystemFaults counts down how many
 * temporary files and read opens succeed. MemoryFileSystem stores each file as a shared byte
 * vector and hands out MemoryStreams over that same vector. Anything a stream writes is therefore
 * visible through Files() and later OpenRead calls, and it stays after the stream is destroyed.
 */
#pragma once
// In-memory streams and files for engine tests, with knobs to make them fail: short reads,
// writes that stop storing after a budget, a size that lies, temporary files that cannot be
// made or opened.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"
#include "engine/stream.h"

namespace kestrane::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A default-constructed value has no faults; each factory sets exactly one of them.
struct StreamFaults {
  std::size_t MaxReadChunk = 0;              // 0: no limit; else reads return at most this
  // Counts down across writes; once it is spent, each further Write stores nothing and throws.
  std::optional<std::int64_t> WriteBudget;   // bytes that may still be written
  // Only Size() is affected; Read still stops at the real end of the data, so a stream can claim
  // more or fewer bytes than it yields.
  std::optional<std::int64_t> ReportedSize;  // Size() answers this instead of the real size

  static StreamFaults ShortReads(std::size_t chunk) {
    StreamFaults f;
    f.MaxReadChunk = chunk;
    return f;
  }
  static StreamFaults StoreAtMost(std::int64_t bytes) {
    StreamFaults f;
    f.WriteBudget = bytes;
    return f;
  }
  static StreamFaults ClaimSize(std::int64_t size) {
    StreamFaults f;
    f.ReportedSize = size;
    return f;
  }
};

class MemoryStream : public Stream {
 public:
  MemoryStream() : data_(std::make_shared<Bytes>()) {}
  explicit MemoryStream(Bytes bytes, StreamFaults faults = {})
      : data_(std::make_shared<Bytes>(std::move(bytes))), faults_(faults) {}
  // Shares the given vector instead of copying it, which keeps MemoryFileSystem's files and their
  // streams in step.
  explicit MemoryStream(std::shared_ptr<Bytes> data, StreamFaults faults = {})
      : data_(std::move(data)), faults_(faults) {}

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override {
    return faults_.ReportedSize ? *faults_.ReportedSize : std::int64_t(data_->size());
  }
  // Seeking past the end is allowed: a later Read returns 0, and a Write fills the gap with zero
  // bytes.
  void Seek(std::int64_t position) override {
    if (position < 0) throw EReadError();
    position_ = position;
  }
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const auto real = std::int64_t(data_->size());
    if (position_ >= real) return 0;
    std::size_t n = std::min(buffer.size(), std::size_t(real - position_));
    // With MaxReadChunk set to 3, a request for 10 bytes returns 3, so callers must loop on Read.
    if (faults_.MaxReadChunk != 0) n = std::min(n, faults_.MaxReadChunk);
    std::copy_n(data_->begin() + position_, n, buffer.begin());
    position_ += std::int64_t(n);
    return n;
  }
  // With a budget of 10, writing 16 bytes stores the first 10, leaves the budget at 0 and then
  // throws; the stored part and the advanced position remain.
  void Write(std::span<const std::uint8_t> data) override {
    std::size_t n = data.size();
    if (faults_.WriteBudget) {
      n = std::size_t(std::min<std::int64_t>(std::int64_t(n), *faults_.WriteBudget));
      *faults_.WriteBudget -= std::int64_t(n);
    }
    if (std::size_t(position_) + n > data_->size()) data_->resize(std::size_t(position_) + n);
    std::copy_n(data.begin(), n, data_->begin() + position_);
    position_ += std::int64_t(n);
    if (n < data.size()) throw EWriteError("disk full");
  }
  // Drops every byte from the current position on, so a Seek followed by Truncate shortens the
  // data to that point.
  void Truncate() override { data_->resize(std::size_t(position_)); }

  const Bytes& Data() const { return *data_; }

 private:
  std::shared_ptr<Bytes> data_;
  StreamFaults faults_;
  std::int64_t position_ = 0;
};

struct FileSystemFaults {
  // Positive counts drop by one on each success, 0 fails every call, and -1 is never changed.
  int TempFilesAllowed = -1;  // MakeTempFile calls that succeed before EFCreateError; -1: all
  int OpenReadsAllowed = -1;  // OpenRead calls that succeed before EFOpenError; -1: all
  bool FailCreate = false;    // Create throws EFCreateError

  // The create flag is inverted into FailCreate, so by default Create keeps working.
  static FileSystemFaults Allow(int tempFiles, int openReads, bool create = true) {
    FileSystemFaults f;
    f.TempFilesAllowed = tempFiles;
    f.OpenReadsAllowed = openReads;
    f.FailCreate = !create;
    return f;
  }
};

class MemoryFileSystem : public FileSystem {
 public:
  FileSystemFaults Faults;

  std::string MakeTempFile(std::string_view prefix) override {
    if (Faults.TempFilesAllowed == 0) throw EFCreateError("no temporary file");
    if (Faults.TempFilesAllowed > 0) --Faults.TempFilesAllowed;
    // Names are the prefix, a running number from 1 and ".tmp", for example "_rv1.tmp"; each gets
    // an empty file at once, so OpenRead finds it.
    std::string path = std::string(prefix) + std::to_string(++counter_) + ".tmp";
    files_[path] = std::make_shared<Bytes>();
    made_.push_back(path);
    return path;
  }
  // Replaces any existing entry with a fresh empty vector; streams opened earlier keep the old
  // bytes.
  std::unique_ptr<Stream> Create(const std::string& path) override {
    if (Faults.FailCreate) throw EFCreateError("cannot create " + path);
    auto data = std::make_shared<Bytes>();
    files_[path] = data;
    return std::make_unique<MemoryStream>(data);
  }
  std::unique_ptr<Stream> OpenRead(const std::string& path) override {
    const auto it = files_.find(path);
    // A missing file throws the same error as a spent count, and neither case uses up an
    // allowance.
    if (Faults.OpenReadsAllowed == 0 || it == files_.end())
      throw EFOpenError("cannot open " + path);
    if (Faults.OpenReadsAllowed > 0) --Faults.OpenReadsAllowed;
    return std::make_unique<MemoryStream>(it->second);
  }
  // Returns false when no such file existed.
  bool Remove(const std::string& path) noexcept override { return files_.erase(path) > 0; }

  void Put(const std::string& path, Bytes data) {
    files_[path] = std::make_shared<Bytes>(std::move(data));
  }
  const std::map<std::string, std::shared_ptr<Bytes>>& Files() const { return files_; }
  // Every name MakeTempFile has handed out, in order.
  const std::vector<std::string>& TempFilesMade() const { return made_; }

 private:
  std::map<std::string, std::shared_ptr<Bytes>> files_;
  std::vector<std::string> made_;
  int counter_ = 0;
};

}  // namespace kestrane::testing
