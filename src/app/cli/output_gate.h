#pragma once
// The stream the pipeline writes a result into.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/stream.h"

namespace kestrane::cli {

// Counts the bytes for the progress line, and for a destination that cannot be rewound (standard
// output, a device, a FIFO) holds back the start of the result, which a failure found early then
// never releases.
class OutputGate : public Stream {
 public:
  // forwardOnly: target cannot seek.
  OutputGate(Stream& target, bool forwardOnly);

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return size_; }
  void Seek(std::int64_t position) override;
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  void Write(std::span<const std::uint8_t> data) override;
  void Truncate() override;

  // The result's size so far; the pipeline may write from another thread than the one that
  // shows progress.
  const std::atomic<std::int64_t>& BytesWritten() const noexcept { return bytesWritten_; }
  // Sends what is held back (forward-only targets).
  void Flush();
  // Bytes that reached a forward-only target and cannot be taken back.
  std::int64_t Released() const noexcept { return released_; }
  // Why a forward-only target took no more (its reader went away, ...); empty while it did.
  const std::string& TargetFailure() const noexcept { return targetFailure_; }

 private:
  void Release(std::span<const std::uint8_t> data);

  Stream& target_;
  bool forwardOnly_;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  std::int64_t released_ = 0;
  std::atomic<std::int64_t> bytesWritten_ = 0;
  std::vector<std::uint8_t> held_;
  std::string targetFailure_;
};

}  // namespace kestrane::cli
