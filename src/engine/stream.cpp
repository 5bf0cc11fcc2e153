/*
 * Implements the sink's one allowed seek, exact reads, a reversed read-only view and a bounded
 * copy. ReversedStream keeps its own position and seeks its base on every read, leaving the base
 * wherever the last read ended.
 */
#include "engine/stream.h"

#include <algorithm>
#include <array>

#include "engine/errors.h"

namespace kestrane {

void ForwardSink::Seek(std::int64_t position) {
  if (position != written_) throw EWriteError("the output cannot be rewound");
}

void ReadExact(Stream& s, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::size_t n = s.Read(buffer.subspan(done));
    if (n == 0) throw EReadError();
    done += n;
  }
}

// The size is taken once; growth of the base afterwards is not seen.
ReversedStream::ReversedStream(Stream& base) : base_(base), size_(base.Size()) {}

void ReversedStream::Seek(std::int64_t position) {
  if (position < 0) throw EReadError();
  position_ = position;
}

std::size_t ReversedStream::Read(std::span<std::uint8_t> buffer) {
  if (position_ >= size_) return 0;
  const std::size_t n =
      std::size_t(std::min<std::int64_t>(size_ - position_, std::int64_t(buffer.size())));
  const std::span<std::uint8_t> block = buffer.first(n);
  try {
    // With size 100, position 0 and a 40-byte buffer, this reads base bytes 60..99; after
    // reversal, base byte 99 comes first.
    base_.Seek(size_ - position_ - std::int64_t(n));
    ReadExact(base_, block);
  } catch (const std::exception&) {
    // A failed read leaves position_ unchanged.
    throw EEncryptException(kCodeReverseFailed);
  }
  std::reverse(block.begin(), block.end());
  position_ += std::int64_t(n);
  return n;
}

void ReversedStream::Write(std::span<const std::uint8_t>) { throw EWriteError("read-only stream"); }

void ReversedStream::Truncate() { throw EWriteError("read-only stream"); }

void CopyBytes(Stream& source, Stream& dest, std::int64_t count) {
  if (count < 0) throw EReadError();
  std::array<std::uint8_t, 61440> buffer;
  while (count > 0) {
    const std::size_t want =
        count < std::int64_t(buffer.size()) ? std::size_t(count) : buffer.size();
    const std::size_t n = source.Read(std::span(buffer.data(), want));
    // A source that ends early is a read error, not a short copy; count 0 copies nothing.
    if (n == 0) throw EReadError();
    dest.Write(std::span<const std::uint8_t>(buffer.data(), n));
    count -= std::int64_t(n);
  }
}

}  // namespace kestrane
