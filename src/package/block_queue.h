#pragma once
// A small set of fixed buffers passed from one producing thread to one consuming thread: the
// producer fills free buffers and hands them on in order, the consumer takes them and gives
// them back. Memory is the buffers, whatever flows through.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <vector>

namespace kestrane {

class BlockQueue {
 public:
  struct Block {
    std::vector<std::uint8_t> Data;  // fixed capacity
    std::size_t Length = 0;
  };

  BlockQueue(std::size_t count, std::size_t size);
  BlockQueue(const BlockQueue&) = delete;
  BlockQueue& operator=(const BlockQueue&) = delete;

  // Producer: a free block, waiting while all are in use; null once the queue was stopped.
  Block* Acquire();
  // Producer: hands a filled block on.
  void Push(Block* block);
  // Producer: copies data into current (the block being filled, null for none), taking free
  // blocks and handing full ones on; false once the queue was stopped.
  bool Fill(Block*& current, std::span<const std::uint8_t> data);
  // Producer: nothing more will come.
  void Close();

  // Consumer: the next filled block, waiting for it; null once closed and drained, or stopped.
  Block* Pop();
  // Consumer: gives a block back for filling.
  void Release(Block* block);

  // Either side: ends the exchange, keeping the first failure given (may be null).
  void Stop(std::exception_ptr failure);
  std::exception_ptr Failure() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Block> blocks_;
  std::vector<Block*> free_;
  std::deque<Block*> filled_;
  bool closed_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

}  // namespace kestrane
