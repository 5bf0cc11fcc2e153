// The page's decoder worker: decodes the blocks the core worker decrypts, with the rule the
// pipeline uses, and sends the decoded bytes back (worker.js, decoderRole).
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "app/web/blocks.h"
#include "engine/errors.h"
#include "engine/stream.h"
#include "package/payload_decoder.h"

namespace kestrane::web {
namespace {

// clang-format off
// Sends a decoded block to the core worker, waiting while it has no room, with the bytes of
// decrypted data decoded so far; 0, or -1 when the run was stopped.
EM_ASYNC_JS(int, kw_js_emit, (const std::uint8_t* ptr, int length, double consumed), {
  return (await Module.kwDecoder.emit(ptr, length, consumed)) ? 0 : -1;
});
// clang-format on

// The decoded bytes, sent on in blocks.
class EmitStream final : public ForwardSink {
 public:
  const PayloadDecoder* Decoder = nullptr;  // tells how far it is

  void Flush() {
    if (block_.empty()) return;
    const int r = kw_js_emit(block_.data(), int(block_.size()), double(Decoder->Consumed()));
    block_.clear();
    if (r != 0) throw EWriteError("decoding stopped");
  }

 private:
  void Consume(std::span<const std::uint8_t> data) override {
    if (block_.capacity() < kDecodeBlock) block_.reserve(kDecodeBlock);
    FillBlocks(block_, kDecodeBlock, data, [this] { Flush(); });
  }

  std::vector<std::uint8_t> block_;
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
