/*
 * Implements Stream and FileSystem over shared byte vectors. Each MemoryStream reads and writes
 * through a shared_ptr, and MemoryFileSystem hands out streams that point at the same vectors it
 * keeps in its map. A test can therefore look through Files() at what was written to a path after
 * the stream is gone, and see whether a path was removed.
 */
#pragma once
// In-memory streams and a file system over them, so that the pipeline's temporary files can be
// watched without touching the disk.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/stream.h"

namespace kestrane::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

class MemoryStream : public Stream {
 public:
  MemoryStream() : data_(std::make_shared<Bytes>()) {}
  explicit MemoryStream(Bytes bytes) : data_(std::make_shared<Bytes>(std::move(bytes))) {}
  // Shares data with every other holder of the pointer. MemoryFileSystem uses this so that its
  // streams write into its map.
  explicit MemoryStream(std::shared_ptr<Bytes> data) : data_(std::move(data)) {}

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return std::int64_t(data_->size()); }
  // Seeking past the end is allowed. A later Read then returns 0, and a Write zero-fills the gap
  // before its bytes.
  void Seek(std::int64_t position) override {
    if (position < 0) throw EReadError();
    position_ = position;
  }
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    if (position_ >= Size()) return 0;
    const std::size_t n = std::min(buffer.size(), std::size_t(Size() - position_));
    std::copy_n(data_->begin() + position_, n, buffer.begin());
    position_ += std::int64_t(n);
    return n;
  }
  void Write(std::span<const std::uint8_t> data) override {
    if (std::size_t(position_) + data.size() > data_->size())
      data_->resize(std::size_t(position_) + data.size());
    std::copy(data.begin(), data.end(), data_->begin() + position_);
    position_ += std::int64_t(data.size());
  }
  // Drops every byte from the current position on.
  void Truncate() override { data_->resize(std::size_t(position_)); }

  const Bytes& Data() const { return *data_; }

 private:
  std::shared_ptr<Bytes> data_;
  std::int64_t position_ = 0;
};

class MemoryFileSystem : public FileSystem {
 public:
  std::string MakeTempFile(std::string_view prefix) override {
    // The counter only grows, so each call gives a new path, even after a Remove. The new file
    // starts empty.
    std::string path = std::string(prefix) + std::to_string(++counter_) + ".tmp";
    files_[path] = std::make_shared<Bytes>();
    return path;
  }
  // Replaces any entry at path with a fresh empty vector. Streams opened earlier on that path keep
  // the old bytes.
  std::unique_ptr<Stream> Create(const std::string& path) override {
    auto data = std::make_shared<Bytes>();
    files_[path] = data;
    return std::make_unique<MemoryStream>(data);
  }
  std::unique_ptr<Stream> OpenRead(const std::string& path) override {
    const auto it = files_.find(path);
    // A missing path throws EFOpenError with the path in its message.
    if (it == files_.end()) throw EFOpenError("no such file: " + path);
    return std::make_unique<MemoryStream>(it->second);
  }
  // Returns whether a file was there. A stream still open on it keeps its bytes alive after
  // removal.
  bool Remove(const std::string& path) noexcept override { return files_.erase(path) > 0; }

  const std::map<std::string, std::shared_ptr<Bytes>>& Files() const { return files_; }

 private:
  std::map<std::string, std::shared_ptr<Bytes>> files_;
  int counter_ = 0;
};

}  // namespace kestrane::test
