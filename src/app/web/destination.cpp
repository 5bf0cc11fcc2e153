#include "app/web/destination.h"

#include <emscripten.h>

#include "engine/errors.h"
#include "frontend/texts.h"
#include "app/web/blob_stream.h"

namespace kestrane::web {
namespace {

// clang-format off
// A blob handle for the result's destination, 0 when the person cancelled the Save dialog, -1
// when the browser refused it.
EM_ASYNC_JS(int, kw_js_choose, (const char* name), {
  return await Module.kwBlobs.choose(UTF8ToString(name));
});
// Puts a verified result in place, from the held blob when held is not 0; 0, or -1.
EM_ASYNC_JS(int, kw_js_publish, (int handle, int held), {
  return (await Module.kwBlobs.publish(handle, held)) ? 0 : -1;
});
// Gives up a destination; a file that was there before stays as it was.
EM_ASYNC_JS(int, kw_js_discard, (int handle), {
  await Module.kwBlobs.discard(handle);
  return 0;
});
// True when the next report should wait for kw_js_stop: a stop, a result past its limit, or
// time the worker has not listened to the page for.
EM_JS(int, kw_js_due, (double size), { return Module.kwBlobs.due(size) ? 1 : 0; });
// Listens to the page; 1 to stop.
EM_ASYNC_JS(int, kw_js_stop, (double size), {
  return (await Module.kwBlobs.stop(size)) ? 1 : 0;
});
// clang-format on

// A result in a blob on the page's side; unpublished, the page never keeps it.
class PageResult final : public frontend::PendingResult {
 public:
  // held: the result this one publishes instead of its own output, when not null.
  PageResult(BlobHandle handle, PageResult* held, std::int64_t& publishedSize)
      : handle_(handle), stream_(handle, 0), held_(held), publishedSize_(publishedSize) {}
  ~PageResult() override {
    if (!published_) {
      stream_.Abandon();
      kw_js_discard(handle_);
    }
    ReleaseBlob(handle_);
  }
  PageResult(const PageResult&) = delete;
  PageResult& operator=(const PageResult&) = delete;

  Stream& Output() override { return stream_; }

  void Publish() override {
    BlobStream& bytes = held_ ? held_->stream_ : stream_;
    bytes.Flush();
    if (kw_js_publish(handle_, held_ ? held_->handle_ : 0) != 0)
      throw EWriteError("The decrypted file could not be written");
    published_ = true;
    publishedSize_ = bytes.Size();
  }

 private:
  BlobHandle handle_;
  BlobStream stream_;
  PageResult* held_;
  std::int64_t& publishedSize_;
  bool published_ = false;
};

void ShowProgress(std::int32_t value) {
  EM_ASM({ Module.kwProgress($0); }, value);
}

}  // namespace

void PagePeer::EngineProgress(std::int32_t value) { ShowProgress(value); }
void PagePeer::InflateProgress(std::int32_t value) { ShowProgress(value); }

bool PagePeer::StopRequested() {
  const double size = output_ ? double(output_->Size()) : 0;
  return kw_js_due(size) != 0 && kw_js_stop(size) != 0;
}

void PagePeer::DecryptionError(DecryptOutcome outcome, std::int32_t engineCode) {
  Message = frontend::DecryptionMessage(frontend::BuiltInTexts(), outcome, engineCode);
}

std::unique_ptr<frontend::PendingResult> PagePeer::ChooseDestination(
    frontend::PendingResult* held) {
  const int handle = kw_js_choose(saveName_.c_str());
  if (handle == 0) return nullptr;
  if (handle < 0) throw EFCreateError("Cannot create file " + saveName_);
  // held is always one of this peer's own (HoldResult).
  auto result = std::make_unique<PageResult>(handle, static_cast<PageResult*>(held), PublishedSize);
  if (!held) output_ = &result->Output();
  return result;
}

std::unique_ptr<frontend::PendingResult> PagePeer::HoldResult() {
  auto result = std::make_unique<PageResult>(CreateBlob(), nullptr, PublishedSize);
  output_ = &result->Output();
  return result;
}

}  // namespace kestrane::web
