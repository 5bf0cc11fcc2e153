#pragma once
// Writing on a thread of its own: the thread that produces the bytes hands them over in a few
// fixed blocks and goes on, while this one waits on the system (its copy into the file cache,
// and the disk when writeback holds it back).
#include <optional>
#include <thread>

#include "engine/stream.h"
#include "package/block_queue.h"

namespace kestrane {

class WriteBehind final : public ForwardSink {
 public:
  explicit WriteBehind(Stream& target);
  ~WriteBehind() override;
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Waits until everything written is in the target; throws what stopped a write there. What
  // reaches the target is what was written, whatever happens elsewhere meanwhile, as if it had
  // been written on the caller's thread.
  void Drain();

 private:
  void Consume(std::span<const std::uint8_t> data) override;
  void Run() noexcept;
  void Join() noexcept;
  [[noreturn]] void RethrowFailure();

  static constexpr std::size_t kBlocks = 4;
  static constexpr std::size_t kBlockSize = 256 << 10;

  Stream& target_;
  BlockQueue queue_{kBlocks, kBlockSize};
  BlockQueue::Block* block_ = nullptr;
  std::thread writer_;
};

}  // namespace kestrane
