#include "app/web/destination.h"

#include <emscripten.h>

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

// The name of the file the result goes to: the one picked in the Save dialog, else the one
// proposed.
EM_JS(void, kw_js_target, (char* name, int size), {
  stringToUTF8(Module.kwBlobs.target(), name, size);
});
// The browser's words when it refused the Save dialog's file during this run; 0 when it refused
// nothing.
EM_JS(int, kw_js_refusal, (char* words, int size), {
  const r = Module.kwBlobs.refusal();
  if (!r) return 0;
  stringToUTF8(r.text, words, size);
  return 1;
});
// clang-format on

constexpr char kBlob[] = "blob:";

// The browser's words for why it refused the Save dialog's file; empty when it gave none.
std::string BrowserRefusal() {
  char words[1024] = {};
  if (!kw_js_refusal(words, int(sizeof words))) return {};
  return words;
}

BlobHandle HandleOf(const std::string& destination) {
  return destination.starts_with(kBlob) ? std::stoi(destination.substr(sizeof kBlob - 1)) : -1;
}

// A result in a blob of the worker's; unpublished, the page never keeps it. It is written either
// straight into its destination (the password was checked first) or into a blob of its own,
// which Publish copies to the destination placed afterwards.
class PageResultFile final : public ResultFile {
 public:
  PageResultFile(BlobHandle handle, std::int64_t size, bool ownDestination)
      : handle_(handle), destination_(ownDestination ? handle : 0), stream_(handle, size) {}
  ~PageResultFile() override {
    if (!published_) {
      stream_.Abandon();
      if (destination_) kw_js_discard(destination_);
    }
    if (destination_ && destination_ != handle_) ReleaseBlob(destination_);
    ReleaseBlob(handle_);
  }
  PageResultFile(const PageResultFile&) = delete;
  PageResultFile& operator=(const PageResultFile&) = delete;

  Stream& Output() override { return stream_; }
  void Flush() override { stream_.Flush(); }

  PublishStatus Publish(const std::string& destination, bool, const CopyProgress&) override {
    // The page answers once: there is no other destination to try.
    const BlobHandle to = HandleOf(destination);
    if (to > 0) destination_ = to;
    if (to <= 0 || kw_js_publish(to, to == handle_ ? 0 : handle_) != 0) {
      publishFailed_ = true;
      return PublishStatus::Failed;
    }
    published_ = true;
    return PublishStatus::Published;
  }

  // Whatever refused the bytes, the browser's words say why when it gave any.
  const std::optional<ResultProblem>& Problem() const noexcept override {
    if (!problem_ && (publishFailed_ || stream_.Refused())) {
      problem_ = ResultProblem{false, "", BrowserRefusal()};
    }
    return problem_;
  }

 private:
  BlobHandle handle_;
  BlobHandle destination_;
  BlobStream stream_;
  bool published_ = false;
  bool publishFailed_ = false;
  mutable std::optional<ResultProblem> problem_;
};

void ShowProgress(std::int32_t value) {
  EM_ASM({ Module.kwProgress($0); }, value);
}

}  // namespace

std::unique_ptr<ResultFile> PageResults::Beside(const std::string& destination) {
  const BlobHandle handle = HandleOf(destination);
  if (handle < 0) {
    throw EResultCreateError({false, "", BrowserRefusal()});
  }
  auto result = std::make_unique<PageResultFile>(handle, 0, true);
  output_ = &result->Output();
  return result;
}

std::unique_ptr<ResultFile> PageResults::Held() {
  held_ = kw_js_hold();
  auto result = std::make_unique<PageResultFile>(held_, 0, false);
  output_ = &result->Output();
  return result;
}

std::unique_ptr<ResultFile> KeptResult(BlobHandle held, std::int64_t size) {
  return std::make_unique<PageResultFile>(held, size, false);
}

void PagePeer::EngineProgress(std::int32_t value) { ShowProgress(value); }
void PagePeer::InflateProgress(std::int32_t value) { ShowProgress(value); }

bool PagePeer::StopRequested() {
  const double size = results_.Output() ? double(results_.Output()->Size()) : 0;
  return kw_js_due(size) != 0 && kw_js_stop(size) != 0;
}

std::optional<frontend::Destination> PagePeer::Where(bool again) {
  // The browser replaced what the Save dialog chose: no file there is ever refused.
  if (again) return std::nullopt;
  const int handle = kw_js_choose(saveName_.c_str(), results_.HeldHandle());
  if (handle == 0) return std::nullopt;
  frontend::Destination to;
  to.Path = kBlob + std::to_string(handle);
  to.Replacing = frontend::ReplacePolicy::Always;
  char name[1024] = {};
  kw_js_target(name, int(sizeof name));
  to.Name = name[0] ? name : saveName_;
  return to;
}

}  // namespace kestrane::web
