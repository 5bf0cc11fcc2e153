#pragma once
// Decoding in the page's second worker: the engine's output goes there in blocks and the decoded
// bytes come back into the result's blob, so decrypting and inflating run side by side, as the
// tool runs them on two threads (worker.js, Decoding).
#include <cstdint>
#include <span>
#include <vector>

#include "app/web/blob_stream.h"
#include "package/pipeline.h"

namespace kestrane::web {

class WorkerDecoding final : public DecodingHost {
 public:
  // output must be one of the page's blobs.
  void Start(Stream& output) override;
  void Write(std::span<const std::uint8_t> data) override;
  Decoded Finish() override;
  void Abandon() noexcept override;

 private:
  void Send();
  // The blob grew to size on the page's side.
  void Settle(double size) noexcept;

  BlobStream* output_ = nullptr;
  std::vector<std::uint8_t> block_;
};

}  // namespace kestrane::web
