/*
 * Reads one fixed extent of a shared base stream as a stream of its own. Each Read seeks the base
 * to offset plus the window's position and clamps the count to what remains. Writes and truncation
 * always throw.
 */
#include "package/stream_window.h"

#include <algorithm>

#include "engine/errors.h"

namespace kestrane {

StreamWindow::StreamWindow(Stream& base, std::int64_t offset, std::int64_t length)
    : base_(base), offset_(offset), length_(length) {
  if (offset < 0 || length < 0) throw EReadError();
}

void StreamWindow::Seek(std::int64_t position) {
  if (position < 0) throw EReadError();
  position_ = position;
}

std::size_t StreamWindow::Read(std::span<std::uint8_t> buffer) {
  // Seek may move past the end, and that position reads as end of data. For example, length 100,
  // position 90 and a 32-byte buffer give want 10.
  if (position_ >= length_) return 0;
  const std::int64_t left = length_ - position_;
  const std::size_t want = std::size_t(std::min<std::int64_t>(left, std::int64_t(buffer.size())));
  try {
    // The base is shared with whoever else reads it; seek every time rather than trust it.
    base_.Seek(offset_ + position_);
    const std::size_t n = base_.Read(buffer.first(want));
    position_ += std::int64_t(n);
    return n;
  } catch (const std::exception& e) {
    // Only the first message is kept, and the exception itself still reaches the caller.
    if (!baseFailure_) baseFailure_ = e.what();
    throw;
  }
}

void StreamWindow::Write(std::span<const std::uint8_t>) { throw EWriteError("read-only stream"); }

void StreamWindow::Truncate() { throw EWriteError("read-only stream"); }

}  // namespace kestrane
