#pragma once
// zlib inflating over the system's streams: a pull-style reader over a decrypted file, and a
// push-style writer that inflates what is written to it into another stream.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "engine/errors.h"
#include "engine/stream.h"

namespace kestrane {

// Any failure to inflate: a damaged stream, a wrong Adler-32, or a stream that ends early.
class EInflateError : public Exception {
 public:
  EInflateError() : Exception("Compression/Decompression error") {}
};

// True when the two bytes open a zlib stream this system can inflate: deflate, a window of at
// most 32 KiB, a valid header check, and no preset dictionary.
bool IsZlibHeader(std::uint8_t cmf, std::uint8_t flg) noexcept;

// The library that inflates, for version reports.
const char* InflateBackendName() noexcept;

inline constexpr std::size_t InflateInputChunk = 8192;

// Reads the inflated bytes of the zlib stream that starts at the source's current position.
// Compressed input is read in chunks of InflateInputChunk bytes; onChunk runs after each one.
class InflateReader {
 public:
  InflateReader(Stream& source, std::function<void()> onChunk);
  ~InflateReader();
  InflateReader(const InflateReader&) = delete;
  InflateReader& operator=(const InflateReader&) = delete;

  // Fills buffer as far as the stream allows; 0 once the zlib stream has ended (data after it
  // is ignored). Throws EInflateError, also when the source ends before the zlib stream does.
  std::size_t Read(std::span<std::uint8_t> buffer);

 private:
  struct State;
  std::unique_ptr<State> state_;
  Stream& source_;
  std::function<void()> onChunk_;
};

// Inflates the compressed bytes handed to Write into dest.
class InflateWriter {
 public:
  explicit InflateWriter(Stream& dest);
  ~InflateWriter();
  InflateWriter(const InflateWriter&) = delete;
  InflateWriter& operator=(const InflateWriter&) = delete;

  // Throws EInflateError; bytes after the end of the zlib stream are ignored.
  void Write(std::span<const std::uint8_t> data);
  // Throws EInflateError when the zlib stream has not ended.
  void Finish();
  std::int64_t Produced() const noexcept { return produced_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  Stream& dest_;
  std::int64_t produced_ = 0;
};

}  // namespace kestrane
