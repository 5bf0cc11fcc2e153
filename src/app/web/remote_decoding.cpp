#include "app/web/remote_decoding.h"

#include <emscripten.h>

#include "app/web/blocks.h"
#include "engine/errors.h"

namespace kestrane::web {
namespace {

// clang-format off
// Starts a run whose decoded bytes go to the blob; 0, or -1 when the decoder is gone.
EM_JS(int, kw_js_decode_start, (int handle), {
  return Module.kwDecoding.start(handle) ? 0 : -1;
});
// Hands a block to the decoder, waiting while it is behind; the bytes decoded so far, -1 when
// decoding failed (the result could not be written), -2 when the run was stopped.
EM_ASYNC_JS(double, kw_js_decode, (const std::uint8_t* ptr, int length), {
  return await Module.kwDecoding.write(HEAPU8.subarray(ptr, ptr + length));
});
// Waits for the rest; the decoder's verdict (a Decoded), or -1 or -2 as above.
EM_ASYNC_JS(int, kw_js_decode_finish, (), {
  return await Module.kwDecoding.finish();
});
EM_JS(double, kw_js_decode_total, (), { return Module.kwDecoding.total(); });
// Stops the run where it is; the bytes handed to the blob, which takes no more of them.
EM_JS(double, kw_js_decode_abandon, (), { return Module.kwDecoding.abandon(); });
// clang-format on

[[noreturn]] void Unwritten() { throw EWriteError("The decrypted file could not be written"); }

}  // namespace

void WorkerDecoding::Start(Stream& output) {
  output_ = dynamic_cast<BlobStream*>(&output);
  if (!output_ || kw_js_decode_start(output_->Handle()) != 0) Unwritten();
  block_.reserve(kDecodeBlock);
}

void WorkerDecoding::Write(std::span<const std::uint8_t> data) {
  FillBlocks(block_, kDecodeBlock, data, [this] { Send(); });
}

void WorkerDecoding::Send() {
  const double r = kw_js_decode(block_.data(), int(block_.size()));
  block_.clear();
  if (r == -1) Unwritten();
  // Stopped: the engine hears of it at its next report.
  if (r >= 0) Settle(r);
}

Decoded WorkerDecoding::Finish() {
  if (!block_.empty()) Send();
  const int code = kw_js_decode_finish();
  Settle(kw_js_decode_total());
  if (code == -2) throw EDecryptCancelled();
  if (code < 0) Unwritten();
  return Decoded(code);
}

void WorkerDecoding::Abandon() noexcept {
  block_.clear();
  if (output_) Settle(kw_js_decode_abandon());
}

void WorkerDecoding::Settle(double size) noexcept {
  output_->AppendedElsewhere(std::int64_t(size));
}

}  // namespace kestrane::web
