/*
 * Passes the producer's bytes to a writer thread through a BlockQueue. Consume fills the current
 * block, and Run pops each block, writes it to the target and releases it. Join pushes the last
 * partial block, closes the queue and waits. A failed write stops the queue and is rethrown by the
 * next Consume or by Drain.
 */
#include "package/write_behind.h"

#include "engine/errors.h"

namespace kestrane {

WriteBehind::WriteBehind(Stream& target) : target_(target) {
  writer_ = std::thread([this] { Run(); });
}

WriteBehind::~WriteBehind() { Join(); }

void WriteBehind::Consume(std::span<const std::uint8_t> data) {
  if (!queue_.Fill(block_, data)) RethrowFailure();
}

void WriteBehind::Drain() {
  Join();
  if (queue_.Failure()) std::rethrow_exception(queue_.Failure());
}

void WriteBehind::Join() noexcept {
  if (!writer_.joinable()) return;
  // An empty block is not pushed. Clearing block_ stops a second Join from pushing it again, and
  // that Join returns early anyway once the thread is joined.
  if (block_ && block_->Length > 0) queue_.Push(block_);
  block_ = nullptr;
  queue_.Close();
  writer_.join();
}

void WriteBehind::Run() noexcept {
  try {
    while (BlockQueue::Block* b = queue_.Pop()) {
      target_.Write(std::span(b->Data.data(), b->Length));
      queue_.Release(b);
    }
  } catch (...) {
    // Stopping the queue with the exception lets Fill on the producer's side fail.
    queue_.Stop(std::current_exception());
  }
}

void WriteBehind::RethrowFailure() {
  if (queue_.Failure()) std::rethrow_exception(queue_.Failure());
  throw EWriteError("writing stopped");
}

}  // namespace kestrane
