#include "app/web/destination.h"

#include <emscripten.h>

#include "app/web/blob_stream.h"
#include "engine/errors.h"

namespace kestrane::web {
namespace {

// clang-format off
// A blob handle for the result's destination, 0 when the person cancelled the Save dialog, -1
// when the browser refused it. held: the result already decrypted, 0 when none; where it is
// private to the page, it is its own destination (offered once the run ends).
EM_ASYNC_JS(int, kw_js_choose, (const char* name, int held), {
  return await Module.kwBlobs.choose(UTF8ToString(name), held);
});
// A blob handle for a result held until verified: a file private to the page's origin where the
// browser has one with room, else a blob.
EM_ASYNC_JS(int, kw_js_hold, (), { return await Module.kwBlobs.hold(); });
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

// What the browser said when it refused the Save dialog's file during this run: the file's
// name, and its words; none when it refused nothing.
EM_JS(int, kw_js_refusal, (char* name, char* words, int size), {
  const r = Module.kwBlobs.refusal();
  if (!r) return 0;
  stringToUTF8(r.name, name, size);
  stringToUTF8(r.text, words, size);
  return 1;
});
// clang-format on

std::optional<frontend::EndingFacts> Refusal(const std::string& saveName) {
  char name[1024] = {};
  char words[1024] = {};
  if (!kw_js_refusal(name, words, int(sizeof name))) return std::nullopt;
  return frontend::WriteFailedAt(name[0] ? name : saveName, words);
}

}  // namespace

// A result in a blob of the worker's; unpublished, the page never keeps it. It is written either
// straight into its destination (the password was checked first) or into a blob of its own,
// which Publish copies to the destination placed afterwards.
class PageResult final : public frontend::PendingResult {
 public:
  // destination: handle itself, or 0 until PlaceAt.
  PageResult(BlobHandle handle, BlobHandle destination, const std::string& saveName,
             std::int64_t& publishedSize)
      : handle_(handle),
        destination_(destination),
        stream_(handle, 0),
        saveName_(saveName),
        publishedSize_(publishedSize) {}
  ~PageResult() override {
    if (!published_) {
      stream_.Abandon();
      if (destination_) kw_js_discard(destination_);
    }
    if (destination_ && destination_ != handle_) ReleaseBlob(destination_);
    ReleaseBlob(handle_);
  }
  PageResult(const PageResult&) = delete;
  PageResult& operator=(const PageResult&) = delete;

  void PlaceAt(BlobHandle destination) { destination_ = destination; }
  BlobHandle Handle() const noexcept { return handle_; }

  Stream& Output() override { return stream_; }

  void Publish() override {
    stream_.Flush();
    if (kw_js_publish(destination_, destination_ == handle_ ? 0 : handle_) != 0) {
      publishFailed_ = true;
      throw EWriteError("The decrypted file could not be written");
    }
    published_ = true;
    publishedSize_ = stream_.Size();
  }

  // Whatever refused the bytes, the browser's words say why when it gave any.
  std::optional<frontend::EndingFacts> Failure() const override {
    if (auto refusal = Refusal(saveName_)) return refusal;
    if (publishFailed_ || stream_.Refused()) return frontend::WriteFailedAt(saveName_, "");
    return std::nullopt;
  }

 private:
  BlobHandle handle_;
  BlobHandle destination_;
  BlobStream stream_;
  const std::string& saveName_;
  std::int64_t& publishedSize_;
  bool published_ = false;
  bool publishFailed_ = false;
};

namespace {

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

std::unique_ptr<frontend::PendingResult> PagePeer::ChooseDestination() {
  const int handle = kw_js_choose(saveName_.c_str(), 0);
  if (handle == 0) return nullptr;
  if (handle < 0) {
    refused_ = true;
    throw EFCreateError("Cannot create file " + saveName_);
  }
  auto result = std::make_unique<PageResult>(handle, handle, saveName_, PublishedSize);
  output_ = &result->Output();
  return result;
}

std::unique_ptr<frontend::PendingResult> PagePeer::HoldResult() {
  auto result = std::make_unique<PageResult>(kw_js_hold(), 0, saveName_, PublishedSize);
  output_ = &result->Output();
  held_ = result.get();
  return result;
}

bool PagePeer::PlaceHeldResult() {
  const int handle = kw_js_choose(saveName_.c_str(), held_->Handle());
  if (handle == 0) return false;
  if (handle < 0) {
    refused_ = true;
    throw EFCreateError("Cannot create file " + saveName_);
  }
  held_->PlaceAt(handle);
  return true;
}

std::optional<frontend::EndingFacts> PagePeer::Failure() const {
  if (!refused_) return std::nullopt;
  if (auto refusal = Refusal(saveName_)) return refusal;
  return frontend::WriteFailedAt(saveName_, "");
}

}  // namespace kestrane::web
