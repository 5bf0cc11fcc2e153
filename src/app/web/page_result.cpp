#include "app/web/page_result.h"

#include <emscripten.h>

#include "frontend/conclusion.h"
#include "frontend/texts.h"

namespace kestrane::web {
namespace {

// clang-format off
EM_ASYNC_JS(int, kw_js_choose, (const char* name, int held), {
  return await Module.kwBlobs.choose(UTF8ToString(name), held);
});
EM_ASYNC_JS(int, kw_js_hold, (), { return await Module.kwBlobs.hold(); });
// Puts a verified result in place, from the held holder when held is not 0: 0; -1 when it
// could not; -2 when the person gave a private result up; -3 when a Save of a private result
// failed and it waits for another.
EM_ASYNC_JS(int, kw_js_publish, (int handle, int held), {
  return await Module.kwBlobs.publish(handle, held);
});
// Gives up a destination; a file that was there before stays as it was.
EM_ASYNC_JS(int, kw_js_discard, (int handle), {
  await Module.kwBlobs.discard(handle);
  return 0;
});
// Tells the page why a Save failed, in the words every front end uses.
EM_JS(void, kw_js_save_failed, (const char* text), {
  Module.kwBlobs.saveFailed(UTF8ToString(text));
});
EM_JS(void, kw_js_target, (char* name, int size), {
  stringToUTF8(Module.kwBlobs.target(), name, size);
});
// What the browser said when it refused the result's destination during this run: the file's
// name, and its words; 0 when it refused nothing.
EM_JS(int, kw_js_refusal, (char* name, char* words, int size), {
  const r = Module.kwBlobs.refusal();
  if (!r) return 0;
  stringToUTF8(r.name, name, size);
  stringToUTF8(r.text, words, size);
  return 1;
});
// clang-format on

constexpr char kBlob[] = "blob:";
constexpr int kGivenUp = -2;
constexpr int kSaveFailed = -3;

}  // namespace

std::string PathOf(BlobHandle handle) { return kBlob + std::to_string(handle); }

BlobHandle HandleOf(const std::string& path) {
  return path.starts_with(kBlob) ? std::stoi(path.substr(sizeof kBlob - 1)) : -1;
}

BlobHandle ChooseHolder(const std::string& saveName, BlobHandle held) {
  return kw_js_choose(saveName.c_str(), held);
}

BlobHandle HoldingHolder() { return kw_js_hold(); }

std::string TargetName() {
  char name[1024] = {};
  kw_js_target(name, int(sizeof name));
  return name;
}

std::string BrowserRefusal() {
  char name[1024] = {};
  char words[1024] = {};
  if (!kw_js_refusal(name, words, int(sizeof name))) return {};
  return words;
}

PageResult::~PageResult() {
  if (!published_) {
    stream_.Abandon();
    if (destination_) kw_js_discard(destination_);
  }
  if (destination_ && destination_ != handle_) ReleaseBlob(destination_);
  ReleaseBlob(handle_);
}

PublishStatus PageResult::Publish(const std::string& destination, bool, const CopyProgress&) {
  const BlobHandle to = HandleOf(destination);
  if (to <= 0) {
    publishFailed_ = true;
    return PublishStatus::Failed;
  }
  destination_ = to;
  for (;;) {
    const int r = kw_js_publish(to, to == handle_ ? 0 : handle_);
    if (r == 0) break;
    if (r == kGivenUp) return PublishStatus::Stopped;
    if (r != kSaveFailed) {
      publishFailed_ = true;
      return PublishStatus::Failed;
    }
    const std::string name = TargetName();
    const frontend::Conclusion c = frontend::Conclude(
        frontend::WriteFailedAt(name, BrowserRefusal()), frontend::BuiltInTexts{});
    kw_js_save_failed(c.Text.c_str());
  }
  published_ = true;
  return PublishStatus::Published;
}

const std::optional<ResultProblem>& PageResult::Problem() const noexcept {
  if (!problem_ && (publishFailed_ || stream_.Refused()))
    problem_ = ResultProblem{false, "", BrowserRefusal()};
  return problem_;
}

}  // namespace kestrane::web
