/*
 * Passes a fixed set of buffers from one producer to one consumer, under one mutex and one
 * condition variable that every change of state notifies. A block moves from free_ through Acquire
 * and Fill into filled_ by Push, then through Pop and Release back to free_. Close lets the
 * consumer drain filled_, while Stop ends both sides at once.
 */
#include "package/block_queue.h"

#include <algorithm>

namespace kestrane {

// blocks_ is sized once and never grows, so the pointers held in free_ and filled_ stay valid.
BlockQueue::BlockQueue(std::size_t count, std::size_t size) : blocks_(count) {
  for (Block& b : blocks_) {
    b.Data.resize(size);
    free_.push_back(&b);
  }
}

BlockQueue::Block* BlockQueue::Acquire() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || !free_.empty(); });
  if (stopped_) return nullptr;
  Block* b = free_.back();
  free_.pop_back();
  b->Length = 0;
  return b;
}

void BlockQueue::Push(Block* block) {
  {
    std::lock_guard lock(mutex_);
    filled_.push_back(block);
  }
  changed_.notify_all();
}

// For example, with 8-byte blocks, current holding 6 bytes and 5 bytes given: 2 bytes fill current
// and it is pushed, then 3 go into a new block that is left as current. When this returns false,
// part of data may already have been copied.
bool BlockQueue::Fill(Block*& current, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    if (!current && !(current = Acquire())) return false;
    const std::size_t n = std::min(data.size(), current->Data.size() - current->Length);
    std::copy_n(data.begin(), n, current->Data.data() + current->Length);
    current->Length += n;
    data = data.subspan(n);
    if (current->Length == current->Data.size()) {
      Push(current);
      current = nullptr;
    }
  }
  return true;
}

void BlockQueue::Close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

BlockQueue::Block* BlockQueue::Pop() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || closed_ || !filled_.empty(); });
  // After Stop, blocks still in filled_ are never handed out. After Close, they are handed out
  // until none is left.
  if (stopped_ || filled_.empty()) return nullptr;
  Block* b = filled_.front();
  filled_.pop_front();
  return b;
}

void BlockQueue::Release(Block* block) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(block);
  }
  changed_.notify_all();
}

void BlockQueue::Stop(std::exception_ptr failure) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = failure;
    stopped_ = true;
  }
  changed_.notify_all();
}

std::exception_ptr BlockQueue::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace kestrane
