#include "app/cli/output_gate.h"

#include <algorithm>

#include "engine/errors.h"

namespace kestrane::cli {

namespace {

// A result that fails its check (a wrong digest, a damaged stream) within this much output never
// reaches a destination that cannot take it back.
constexpr std::size_t kHoldBack = std::size_t(8) << 20;

}  // namespace

OutputGate::OutputGate(Stream& target, bool forwardOnly)
    : target_(target), forwardOnly_(forwardOnly) {}

void OutputGate::Seek(std::int64_t position) {
  if (!forwardOnly_) {
    target_.Seek(position);
    position_ = position;
    return;
  }
  if (position == position_) return;
  if (position != 0) throw EWriteError("the result cannot be rewound at its destination");
  // Only the pipeline's emptying of the output goes back, and only to the start.
  position_ = 0;
}

void OutputGate::Truncate() {
  if (!forwardOnly_) {
    target_.Truncate();
    size_ = position_;
    bytesWritten_ = size_;
    return;
  }
  if (position_ >= size_) return;
  held_.clear();
  size_ = position_;
  bytesWritten_ = size_;
}

void OutputGate::Write(std::span<const std::uint8_t> data) {
  const std::int64_t end = position_ + std::int64_t(data.size());
  if (!forwardOnly_) {
    target_.Write(data);
  } else {
    if (position_ != size_) throw EWriteError("the result cannot be rewound at its destination");
    if (released_ == 0 && held_.size() + data.size() <= kHoldBack) {
      held_.insert(held_.end(), data.begin(), data.end());
    } else {
      Flush();
      Release(data);
    }
  }
  position_ = end;
  size_ = std::max(size_, position_);
  bytesWritten_ = size_;
}

void OutputGate::Flush() {
  if (held_.empty()) return;
  Release(held_);
  held_.clear();
}

void OutputGate::Release(std::span<const std::uint8_t> data) {
  // Counted first: a write that fails half-way has still sent something.
  released_ += std::int64_t(data.size());
  try {
    target_.Write(data);
  } catch (const EWriteError& e) {
    // Kept for the ending: the engine, which sees the failure first, words it as its own.
    targetFailure_ = e.what();
    throw;
  }
}

}  // namespace kestrane::cli
