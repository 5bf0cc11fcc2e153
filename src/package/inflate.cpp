#include "package/inflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kestrane {
namespace {

// A z_stream set up for inflating, ended on every path.
struct Inflater {
  z_stream z;
  Inflater() {
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK) throw EInflateError();
  }
  ~Inflater() { inflateEnd(&z); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // One inflate call; true when the zlib stream has ended. Z_BUF_ERROR only means no progress
  // was possible with the buffers given, which the callers rule out or retry.
  bool Step() {
    const int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) return true;
    if (rc != Z_OK && rc != Z_BUF_ERROR) throw EInflateError();
    return false;
  }
};

}  // namespace

bool IsZlibHeader(std::uint8_t cmf, std::uint8_t flg) noexcept {
  const bool deflate = (cmf & 0x0F) == 8;
  const bool window = (cmf >> 4) <= 7;
  const bool check = ((unsigned(cmf) << 8) | flg) % 31 == 0;
  const bool dictionary = (flg & 0x20) != 0;
  return deflate && window && check && !dictionary;
}

struct InflateReader::State {
  Inflater inflater;
  std::array<std::uint8_t, InflateInputChunk> input;
  bool ended = false;
};

InflateReader::InflateReader(Stream& source, std::function<void()> onChunk)
    : state_(std::make_unique<State>()), source_(source), onChunk_(std::move(onChunk)) {}

InflateReader::~InflateReader() = default;

std::size_t InflateReader::Read(std::span<std::uint8_t> buffer) {
  State& st = *state_;
  z_stream& z = st.inflater.z;
  std::size_t produced = 0;
  while (produced < buffer.size() && !st.ended) {
    if (z.avail_in == 0) {
      const std::size_t n = source_.Read(st.input);
      if (onChunk_) onChunk_();
      // A stream that stops before its end is damaged, not a shorter file.
      if (n == 0) throw EInflateError();
      z.next_in = st.input.data();
      z.avail_in = uInt(n);
    }
    z.next_out = buffer.data() + produced;
    z.avail_out = uInt(buffer.size() - produced);
    st.ended = st.inflater.Step();
    produced = buffer.size() - z.avail_out;
  }
  return produced;
}

struct InflateWriter::State {
  Inflater inflater;
  std::array<std::uint8_t, 32768> output;
  bool ended = false;
};

InflateWriter::InflateWriter(Stream& dest) : state_(std::make_unique<State>()), dest_(dest) {}

InflateWriter::~InflateWriter() = default;

void InflateWriter::Write(std::span<const std::uint8_t> data) {
  State& st = *state_;
  z_stream& z = st.inflater.z;
  constexpr std::size_t kMaxPiece = std::size_t(1) << 30;  // what avail_in can hold
  while (!data.empty() && !st.ended) {
    const std::span<const std::uint8_t> piece = data.first(std::min(data.size(), kMaxPiece));
    data = data.subspan(piece.size());
    z.next_in = const_cast<Bytef*>(piece.data());
    z.avail_in = uInt(piece.size());
    // Run until the input is used up and the output buffer was not filled: then zlib holds
    // nothing back.
    while (!st.ended) {
      z.next_out = st.output.data();
      z.avail_out = uInt(st.output.size());
      st.ended = st.inflater.Step();
      const std::size_t n = st.output.size() - z.avail_out;
      if (n > 0) {
        dest_.Write(std::span<const std::uint8_t>(st.output.data(), n));
        produced_ += std::int64_t(n);
      }
      if (z.avail_in == 0 && z.avail_out > 0) break;
    }
  }
  z.next_in = nullptr;
  z.avail_in = 0;
}

void InflateWriter::Finish() {
  if (!state_->ended) throw EInflateError();
}

const char* InflateBackendName() noexcept { return "zlib"; }

}  // namespace kestrane
