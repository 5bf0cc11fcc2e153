// The integrity digest on a thread of its own: the engine hands each piece of its data over in a
// few fixed blocks and goes on decrypting, while this thread absorbs them.
#include <optional>
#include <thread>

#include "package/block_queue.h"
#include "package/pipeline.h"

namespace kestrane {
namespace {

class ThreadedDigest final : public DigestSink {
 public:
  ~ThreadedDigest() override { Stop(); }

  void Begin() override {
    Stop();
    DigestInit(*state_);
    queue_.emplace(kBlocks, kBlockSize);
    block_ = nullptr;
    worker_ = std::thread([this] { Run(); });
  }

  void Absorb(std::span<const std::uint8_t> data) override {
    // Only this thread stops the queue, and not while data comes.
    queue_->Fill(block_, data);
  }

  TDigest End(const TKeyMaterial& key) override {
    if (block_) queue_->Push(block_);
    block_ = nullptr;
    queue_->Close();
    worker_.join();
    DigestAddKey(*state_, key);
    return DigestFinal(*state_);
  }

 private:
  static constexpr std::size_t kBlocks = 4;
  static constexpr std::size_t kBlockSize = 256 << 10;

  void Run() noexcept {
    while (BlockQueue::Block* b = queue_->Pop()) {
      DigestUpdate(*state_, std::span(b->Data.data(), b->Length));
      queue_->Release(b);
    }
  }

  // A pass that stopped leaves its blocks unabsorbed.
  void Stop() noexcept {
    if (!worker_.joinable()) return;
    queue_->Stop(nullptr);
    worker_.join();
  }

  // Wiped when it ends: its words follow the key material.
  std::unique_ptr<TDigestState> state_ = std::make_unique<TDigestState>();
  std::optional<BlockQueue> queue_;
  BlockQueue::Block* block_ = nullptr;
  std::thread worker_;
};

}  // namespace

std::unique_ptr<DigestSink> SecondThreadDigest() { return std::make_unique<ThreadedDigest>(); }

}  // namespace kestrane
