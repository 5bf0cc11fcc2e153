#pragma once
// The raw deflate decoder (RFC 1951) behind ZlibDecoder, and the Adler-32 of the same back end.
// zlib is always built; a faster back end is added where the build finds it. The choice of the
// default is made at build time; both give the same bytes and verdicts.
#include <cstdint>
#include <memory>
#include <span>

namespace kestrane {

enum class InflateBackend { Zlib, Isal };

class RawInflater {
 public:
  enum class Result {
    More,   // input used up or output full: call again with more of either
    End,    // the last block has been decoded; in points at the first byte after it
    Error,  // invalid deflate data
  };
  virtual ~RawInflater() = default;
  // Decodes from in into out and advances both past what was consumed and produced. More with
  // in not empty means out is full.
  virtual Result Inflate(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) = 0;
  // After End: bytes past the deflate data that the decoder had already taken from earlier
  // input; they come before in.
  virtual std::span<const std::uint8_t> ReadAhead() const { return {}; }
  virtual std::uint32_t Adler32(std::uint32_t adler, std::span<const std::uint8_t> data) = 0;
};

// The back end this build uses.
InflateBackend DefaultInflateBackend() noexcept;
// Whether this build holds the back end at all.
bool HasInflateBackend(InflateBackend backend) noexcept;
// A new raw inflater of the back end (DefaultInflateBackend() when none is named).
std::unique_ptr<RawInflater> MakeRawInflater(InflateBackend backend);
std::unique_ptr<RawInflater> MakeRawInflater();

std::unique_ptr<RawInflater> MakeZlibRawInflater();
std::unique_ptr<RawInflater> MakeIsalRawInflater();  // only where HasInflateBackend(Isal)

}  // namespace kestrane
