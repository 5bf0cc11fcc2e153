#pragma once
// Streams over the core worker's blobs: the chosen file (read in slices, never whole), the result
// and the temporary files a two-pass stream needs. The bytes stay on the JavaScript side; the
// module holds one read window and one write buffer per stream, so its memory stays flat.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/stream.h"

namespace kestrane::web {

// A JavaScript-side handle (see worker.js, kwBlobs).
using BlobHandle = int;

// A new empty blob on the page's side, kept until released.
BlobHandle CreateBlob();
void ReleaseBlob(BlobHandle handle) noexcept;

class BlobStream : public Stream {
 public:
  // size: the blob's current size (the chosen file's, or 0 for a new one).
  BlobStream(BlobHandle handle, std::int64_t size);
  ~BlobStream() override;
  BlobStream(const BlobStream&) = delete;
  BlobStream& operator=(const BlobStream&) = delete;

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return size_; }
  void Seek(std::int64_t position) override;
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  // Appends only: a blob grows at its end (the pipeline and the engine never write elsewhere).
  void Write(std::span<const std::uint8_t> data) override;
  // Cuts at 0 only: the pipeline empties a result it will not deliver.
  void Truncate() override;
  // Hands the buffered bytes to the worker; throws EWriteError when it refuses them.
  void Flush();
  // The worker refused bytes: the result's destination failed, not the input.
  bool Refused() const noexcept { return refused_; }
  // Forgets the buffered bytes: the blob is being thrown away.
  void Abandon() noexcept { pending_.clear(); }
  // The worker appended to the blob until it holds size bytes (nothing is buffered here).
  void AppendedElsewhere(std::int64_t size) noexcept { size_ = flushed_ = position_ = size; }
  BlobHandle Handle() const noexcept { return handle_; }

 private:
  BlobHandle handle_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::vector<std::uint8_t> window_;  // bytes [windowStart_, windowStart_ + windowLength_)
  std::int64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
  std::vector<std::uint8_t> pending_;  // written, not yet handed over
  std::int64_t flushed_ = 0;           // size of the blob in the worker
  bool refused_ = false;
};

// Temporary files as blobs in the worker, named "blob:N".
class BlobFileSystem : public FileSystem {
 public:
  ~BlobFileSystem() override;
  std::string MakeTempFile(std::string_view prefix) override;
  std::unique_ptr<Stream> Create(const std::string& path) override;
  std::unique_ptr<Stream> OpenRead(const std::string& path) override;
  bool Remove(const std::string& path) noexcept override;

 private:
  BlobHandle HandleOf(const std::string& path, const char* what) const;
  std::map<std::string, BlobHandle> files_;
};

}  // namespace kestrane::web
