#include "app/web/page_result.h"

#include <emscripten.h>

#include "engine/errors.h"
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
// What the browser said when it refused the result's destination during this run: the file's
// name, and its words; none when it refused nothing.
EM_JS(int, kw_js_refusal, (char* name, char* words, int size), {
  const r = Module.kwBlobs.refusal();
  if (!r) return 0;
  stringToUTF8(r.name, name, size);
  stringToUTF8(r.text, words, size);
  return 1;
});
// clang-format on

constexpr int kSaveFailed = -3;

}  // namespace

BlobHandle ChooseHolder(const std::string& saveName, BlobHandle held) {
  return kw_js_choose(saveName.c_str(), held);
}

BlobHandle HoldingHolder() { return kw_js_hold(); }

std::optional<frontend::EndingFacts> Refusal(const std::string& saveName) {
  char name[1024] = {};
  char words[1024] = {};
  if (!kw_js_refusal(name, words, int(sizeof name))) return std::nullopt;
  return frontend::WriteFailedAt(name[0] ? name : saveName, words);
}

PageResult::~PageResult() {
  if (!published_) {
    stream_.Abandon();
    if (destination_) kw_js_discard(destination_);
  }
  if (destination_ && destination_ != handle_) ReleaseBlob(destination_);
  ReleaseBlob(handle_);
}

void PageResult::Publish() {
  stream_.Flush();
  for (;;) {
    const int r = kw_js_publish(destination_, destination_ == handle_ ? 0 : handle_);
    if (r == 0) break;
    if (r == kSaveFailed) {
      const auto refusal = Refusal(saveName_);
      const frontend::EndingFacts facts =
          refusal ? *refusal : frontend::WriteFailedAt(saveName_, "");
      const frontend::Conclusion c = frontend::Conclude(facts, frontend::BuiltInTexts());
      kw_js_save_failed(frontend::Utf8FromWide(c.Text).c_str());
      continue;
    }
    publishFailed_ = true;
    throw EWriteError("The decrypted file could not be written");
  }
  published_ = true;
  publishedSize_ = stream_.Size();
}

std::optional<frontend::EndingFacts> PageResult::Failure() const {
  if (auto refusal = Refusal(saveName_)) return refusal;
  if (publishFailed_ || stream_.Refused()) return frontend::WriteFailedAt(saveName_, "");
  return std::nullopt;
}

}  // namespace kestrane::web
