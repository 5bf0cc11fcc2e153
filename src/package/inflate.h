#pragma once
// zlib streams (RFC 1950): a push-style decoder that inflates what is written to it into another
// stream. The header and the Adler-32 trailer are read here; the deflate data goes to a raw
// inflating back end.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "engine/errors.h"
#include "engine/stream.h"
#include "package/raw_inflate.h"

namespace kestrane {

// The inflater could not be set up (no memory). Damaged data is no exception: the decoder says
// so through Failed(), and the front ends word it from their texts.
class EInflateError : public Exception {
 public:
  EInflateError() : Exception("the inflater could not be set up") {}
};

// True when the two bytes open a zlib stream this system can inflate: deflate, a window of at
// most 32 KiB, a valid header check, and no preset dictionary.
bool IsZlibHeader(std::uint8_t cmf, std::uint8_t flg) noexcept;

// The inflate back end this build uses, with its version ("ISA-L 2.30.0", "zlib 1.2.13").
const char* InflateBackendName() noexcept;

// Inflates the zlib stream written to it into dest. Never throws for damaged data: it stops and
// says so through Failed(); dest's write errors pass through. Bytes after the stream's end are
// ignored.
class ZlibDecoder {
 public:
  explicit ZlibDecoder(Stream& dest, InflateBackend backend = DefaultInflateBackend());
  ~ZlibDecoder();
  ZlibDecoder(const ZlibDecoder&) = delete;
  ZlibDecoder& operator=(const ZlibDecoder&) = delete;

  void Write(std::span<const std::uint8_t> data);

  bool Failed() const noexcept { return failed_; }
  // The Adler-32 matched: the stream is complete.
  bool Ended() const noexcept { return ended_; }
  // The last deflate block has been decoded (what is left is the Adler-32 trailer).
  bool LastBlockDecoded() const noexcept { return blocksDone_; }
  std::int64_t Produced() const noexcept { return produced_; }
  // Bytes of input taken so far: header, deflate data and trailer; not what follows the end.
  std::int64_t Taken() const noexcept { return taken_; }

 private:
  void Inflate(std::span<const std::uint8_t>& data);
  void Trailer(std::span<const std::uint8_t>& data);

  Stream& dest_;
  std::unique_ptr<RawInflater> raw_;
  std::unique_ptr<std::array<std::uint8_t, 32768>> output_;
  std::array<std::uint8_t, 4> held_{};  // header, then trailer bytes collected so far
  std::size_t heldLength_ = 0;
  bool headerRead_ = false;
  bool blocksDone_ = false;
  bool ended_ = false;
  bool failed_ = false;
  std::uint32_t adler_ = 1;
  std::int64_t produced_ = 0;
  std::int64_t taken_ = 0;
};

}  // namespace kestrane
