// The page's decoder worker: decodes the blocks the core worker decrypts, with the rule the
// pipeline uses, and sends the decoded bytes back (worker.js, decoderRole).
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/errors.h"
#include "engine/stream.h"
#include "package/payload_decoder.h"

namespace kestrane::web {
namespace {

// As the blocks it is sent (web/remote_decoding.cpp).
constexpr std::size_t kBlockSize = 1 << 20;

// clang-format off
// Sends a decoded block to the core worker, waiting while it has no room, with the bytes of
// decrypted data decoded so far; 0, or -1 when the run was stopped.
EM_ASYNC_JS(int, kw_js_emit, (const std::uint8_t* ptr, int length, double consumed), {
  return (await Module.kwDecoder.emit(HEAPU8.slice(ptr, ptr + length), consumed)) ? 0 : -1;
});
// clang-format on

// The decoded bytes, sent on in blocks.
class EmitStream final : public Stream {
 public:
  const PayloadDecoder* Decoder = nullptr;  // tells how far it is

  std::int64_t Position() const override { return size_; }
  std::int64_t Size() const override { return size_; }
  void Seek(std::int64_t position) override {
    if (position != size_) throw EWriteError("Stream seek error");
  }
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  void Truncate() override {}
  void Write(std::span<const std::uint8_t> data) override {
    while (!data.empty()) {
      const std::size_t n = std::min(data.size(), kBlockSize - block_.size());
      block_.insert(block_.end(), data.begin(), data.begin() + std::ptrdiff_t(n));
      data = data.subspan(n);
      size_ += std::int64_t(n);
      if (block_.size() == kBlockSize) Flush();
    }
  }
  void Flush() {
    if (block_.empty()) return;
    const int r = kw_js_emit(block_.data(), int(block_.size()), double(Decoder->Consumed()));
    block_.clear();
    if (r != 0) throw EWriteError("decoding stopped");
  }

 private:
  std::vector<std::uint8_t> block_ = [] {
    std::vector<std::uint8_t> v;
    v.reserve(kBlockSize);
    return v;
  }();
  std::int64_t size_ = 0;
};

struct Run {
  Run() { Output.Decoder = &Decoder; }
  EmitStream Output;
  PayloadDecoder Decoder{Output};
};
std::unique_ptr<Run> run;
std::vector<std::uint8_t> input;

}  // namespace
}  // namespace kestrane::web

using namespace kestrane;
using namespace kestrane::web;

extern "C" {

EMSCRIPTEN_KEEPALIVE void kw_decoder_begin() { run = std::make_unique<Run>(); }

// Where the next block of decrypted bytes goes.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kw_decoder_buffer(int size) {
  input.resize(std::size_t(size));
  return input.data();
}

// Decodes the block; 0, or -1 when the run stopped or decoding failed.
EMSCRIPTEN_KEEPALIVE int kw_decoder_write(int size) {
  if (!run) return -1;
  try {
    run->Decoder.Write(std::span(input.data(), std::size_t(size)));
    return 0;
  } catch (const std::exception&) {
    run.reset();
    return -1;
  }
}

// After the last block: the verdict (a Decoded) once every byte was sent, or -1.
EMSCRIPTEN_KEEPALIVE int kw_decoder_finish() {
  if (!run) return -1;
  try {
    const Decoded decoded = run->Decoder.Finish();
    run->Output.Flush();
    run.reset();
    return int(decoded);
  } catch (const std::exception&) {
    run.reset();
    return -1;
  }
}

}  // extern "C"
