#include "package/inflate.h"

#include "package/raw_inflate.h"

namespace kestrane {

bool IsZlibHeader(std::uint8_t cmf, std::uint8_t flg) noexcept {
  const bool deflate = (cmf & 0x0F) == 8;
  const bool window = (cmf >> 4) <= 7;
  const bool check = ((unsigned(cmf) << 8) | flg) % 31 == 0;
  const bool dictionary = (flg & 0x20) != 0;
  return deflate && window && check && !dictionary;
}

ZlibDecoder::ZlibDecoder(Stream& dest, InflateBackend backend)
    : dest_(dest),
      raw_(MakeRawInflater(backend)),
      output_(std::make_unique<std::array<std::uint8_t, 32768>>()) {}

ZlibDecoder::~ZlibDecoder() = default;

void ZlibDecoder::Write(std::span<const std::uint8_t> data) {
  if (!headerRead_) {
    while (heldLength_ < 2 && !data.empty()) {
      held_[heldLength_++] = data.front();
      data = data.subspan(1);
      ++taken_;
    }
    if (heldLength_ < 2) return;
    headerRead_ = true;
    heldLength_ = 0;
    // A preset dictionary or a window over 32 KiB is refused, as zlib's own reader does.
    if (!IsZlibHeader(held_[0], held_[1])) failed_ = true;
  }
  if (failed_ || ended_) return;
  if (!blocksDone_) Inflate(data);
  if (blocksDone_ && !failed_ && !ended_) Trailer(data);
}

void ZlibDecoder::Inflate(std::span<const std::uint8_t>& data) {
  // Run until the input is used up and the output buffer was not filled: then the back end
  // holds nothing back.
  for (;;) {
    std::span<std::uint8_t> out(*output_);
    const std::size_t given = data.size();
    const RawInflater::Result r = raw_->Inflate(data, out);
    taken_ += std::int64_t(given - data.size());
    const std::size_t n = output_->size() - out.size();
    // A back end that neither takes input nor gives output with room for both is stuck.
    const bool stuck =
        r == RawInflater::Result::More && n == 0 && given > 0 && data.size() == given;
    if (n > 0) {
      const std::span<const std::uint8_t> made(output_->data(), n);
      adler_ = raw_->Adler32(adler_, made);
      dest_.Write(made);
      produced_ += std::int64_t(n);
    }
    if (r == RawInflater::Result::Error || stuck) {
      failed_ = true;
      return;
    }
    if (r == RawInflater::Result::End) {
      blocksDone_ = true;
      std::span<const std::uint8_t> ahead = raw_->ReadAhead();
      taken_ -= std::int64_t(ahead.size());
      Trailer(ahead);
      return;
    }
    if (data.empty() && !out.empty()) return;
  }
}

void ZlibDecoder::Trailer(std::span<const std::uint8_t>& data) {
  while (heldLength_ < 4 && !data.empty()) {
    held_[heldLength_++] = data.front();
    data = data.subspan(1);
    ++taken_;
  }
  if (heldLength_ < 4) return;
  const std::uint32_t stored = std::uint32_t(held_[0]) << 24 | std::uint32_t(held_[1]) << 16 |
                               std::uint32_t(held_[2]) << 8 | held_[3];
  if (stored == adler_)
    ended_ = true;
  else
    failed_ = true;
}

}  // namespace kestrane
