#pragma once
// The seekable byte stream the engine and the pipeline work on, and the file operations they need.
// The platform layer implements both for real files; tests add memory and fault-injecting ones.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kestrane {

class Stream {
 public:
  virtual ~Stream() = default;
  virtual std::int64_t Position() const = 0;
  virtual std::int64_t Size() const = 0;
  // Absolute position; beyond the end is allowed (a later read gives 0 bytes). Throws EReadError
  // for a negative position or an I/O failure.
  virtual void Seek(std::int64_t position) = 0;
  // Reads up to buffer.size() bytes; fewer only at the end. Throws EReadError on an I/O failure.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
  // Writes all of data or throws EWriteError.
  virtual void Write(std::span<const std::uint8_t> data) = 0;
  // Cuts the stream at its current position. Throws EWriteError.
  virtual void Truncate() = 0;
};

// Takes everything written to it and keeps nothing.
class DiscardStream : public Stream {
 public:
  std::int64_t Position() const override { return 0; }
  std::int64_t Size() const override { return 0; }
  void Seek(std::int64_t) override {}
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  void Write(std::span<const std::uint8_t>) override {}
  void Truncate() override {}
};

// A stream written forward only, counting what was written; staying in place is the one seek
// allowed (EWriteError otherwise). Consume takes each write.
class ForwardSink : public Stream {
 public:
  std::int64_t Position() const override { return written_; }
  std::int64_t Size() const override { return written_; }
  void Seek(std::int64_t position) override;
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  void Truncate() override {}
  void Write(std::span<const std::uint8_t> data) override {
    written_ += std::int64_t(data.size());
    Consume(data);
  }

 protected:
  virtual void Consume(std::span<const std::uint8_t> data) = 0;

 private:
  std::int64_t written_ = 0;
};

// Reads exactly buffer.size() bytes or throws EReadError.
void ReadExact(Stream& s, std::span<std::uint8_t> buffer);

// Another stream's bytes last to first, read in blocks from its end and turned round in the
// caller's buffer: a two-pass stream is stored reversed, and this spares a reversed copy of it.
// Read-only. A failure to read the base is EEncryptException(kCodeReverseFailed).
class ReversedStream : public Stream {
 public:
  explicit ReversedStream(Stream& base);

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return size_; }
  void Seek(std::int64_t position) override;
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  void Write(std::span<const std::uint8_t> data) override;
  void Truncate() override;

 private:
  Stream& base_;
  std::int64_t size_;
  std::int64_t position_ = 0;
};

// Copies count bytes from the current position of source to dest (count < 0 is an EReadError,
// and so is a source that ends early), through a fixed buffer.
void CopyBytes(Stream& source, Stream& dest, std::int64_t count);

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A new, empty, uniquely named file in the user's temporary folder whose name starts with the
  // three-character prefix; returns its path. Throws EFCreateError.
  virtual std::string MakeTempFile(std::string_view prefix) = 0;
  // Creates (or empties) a file for reading and writing. Throws EFCreateError.
  virtual std::unique_ptr<Stream> Create(const std::string& path) = 0;
  // Opens an existing file read-only, others allowed to read and write it. Throws EFOpenError.
  virtual std::unique_ptr<Stream> OpenRead(const std::string& path) = 0;
  // Deletes a file; false when it could not be deleted. Never throws.
  virtual bool Remove(const std::string& path) noexcept = 0;
};

// Deletes a temporary file when the scope ends, on every path.
class TempFileGuard {
 public:
  TempFileGuard(FileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
  ~TempFileGuard() {
    if (!path_.empty()) fs_.Remove(path_);
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  const std::string& Path() const noexcept { return path_; }

 private:
  FileSystem& fs_;
  std::string path_;
};

}  // namespace kestrane
