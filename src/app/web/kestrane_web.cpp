// The page's entry points: the window's texts, what a chosen file is and how it is shown, and the
// Decrypt command through the shared flow. Called from the core worker (worker.js), which passes
// the answers, JSON text, on to page.js.
#include <emscripten.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/web/blob_stream.h"
#include "app/web/destination.h"
#include "app/web/remote_decoding.h"
#include "base/secure_wipe.h"
#include "engine/key_material.h"
#include "frontend/conclusion.h"
#include "frontend/decrypt_flow.h"
#include "frontend/file_types.h"
#include "frontend/opening.h"
#include "frontend/password.h"
#include "frontend/texts.h"
#include "package/codepage.h"

namespace kestrane::web {
namespace {

// A JSON object built member by member; text is valid UTF-8.
class Json {
 public:
  Json& Add(std::string_view key, std::string_view text) {
    Key(key);
    out_ += '"';
    for (char ch : text) {
      const auto c = std::uint8_t(ch);
      if (c == '"' || c == '\\') {
        out_ += '\\';
        out_ += ch;
      } else if (c < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 15];
      } else {
        out_ += ch;
      }
    }
    out_ += '"';
    return *this;
  }
  Json& Add(std::string_view key, const char* text) { return Add(key, std::string_view(text)); }
  Json& Add(std::string_view key, bool value) {
    Key(key);
    out_ += value ? "true" : "false";
    return *this;
  }
  Json& Add(std::string_view key, std::int64_t value) {
    Key(key);
    out_ += std::to_string(value);
    return *this;
  }
  const char* Done() {
    out_ += '}';
    answer_ = std::move(out_);
    out_ = "{";
    return answer_.c_str();
  }

 private:
  void Key(std::string_view key) {
    if (out_.size() > 1) out_ += ',';
    Add0(key);
  }
  void Add0(std::string_view key) {
    out_ += '"';
    out_ += key;
    out_ += "\":";
  }
  std::string out_ = "{";
  static inline std::string answer_;  // stays valid until the next answer
};

// Header texts are 8-bit text in the sender's code page.
std::string HeaderText(std::string_view stored) { return CodePageToUtf8(stored, DefaultCodePage); }

// The names page.js knows each ending and each class by.
const char* EndingName(frontend::Ending e) {
  using frontend::Ending;
  switch (e) {
    case Ending::Published:
      return "published";
    case Ending::PublishedDespiteDamage:
      return "published-despite-damage";
    case Ending::PublishedUnverified:
      return "published-unverified";
    case Ending::PublishedUnproven:
      return "published-unproven";
    case Ending::WrongPassword:
      return "wrong-password";
    case Ending::DigestMismatch:
      return "digest-mismatch";
    case Ending::Incomplete:
      return "incomplete";
    case Ending::DamagedData:
      return "damaged-data";
    case Ending::DamagedCompression:
      return "damaged-compression";
    case Ending::InvalidHeader:
      return "invalid-header";
    case Ending::NotEncrypted:
      return "not-encrypted";
    case Ending::Empty:
      return "empty";
    case Ending::Kept:
      return "kept";
    case Ending::WriteFailed:
      return "write-failed";
    case Ending::FolderFailed:
      return "folder-failed";
    case Ending::DiskFull:
      return "disk-full";
    case Ending::TooLarge:
      return "too-large";
    case Ending::ReadFailed:
      return "read-failed";
    case Ending::InputChanged:
      return "input-changed";
    case Ending::Failed:
      return "failed";
    case Ending::Cancelled:
      return "cancelled";
  }
  return "error";
}

const char* ClassName(frontend::EndingClass c) {
  using frontend::EndingClass;
  switch (c) {
    case EndingClass::Success:
      return "success";
    case EndingClass::Warning:
      return "warning";
    case EndingClass::WrongPassword:
      return "wrong-password";
    case EndingClass::BadInput:
      return "bad-input";
    case EndingClass::Kept:
      return "kept";
    case EndingClass::InputOutput:
      return "input-output";
    case EndingClass::Cancelled:
      return "cancelled";
  }
  return "input-output";
}

// An ending in the words every front end uses: the one shape page.js reads, at open (a refusal)
// and after a decryption.
Json& AddEnding(Json& j, const frontend::EndingFacts& facts, const frontend::Texts& texts) {
  const frontend::Conclusion c = frontend::Conclude(facts, texts);
  return j.Add("ending", EndingName(facts.What))
      .Add("class", ClassName(c.Class))
      .Add("caption", c.Caption)
      .Add("text", c.Text);
}

// The chosen file, between one kw_open and the next.
struct Chosen {
  BlobHandle Handle = 0;
  std::int64_t Size = 0;
  frontend::Opened Opened;
};
std::optional<Chosen> chosen;

// An ending in the answer's shape, with what a published result adds.
const char* Told(Json& j, const frontend::FlowResult& r, const frontend::Texts& texts) {
  AddEnding(j, r.Ending, texts);
  if (r.Published())
    j.Add("size", r.Size)
        .Add("inflated", r.Decryption.Inflated())
        .Add("memory", std::int64_t(__builtin_wasm_memory_size(0)) * 65536);
  return j.Done();
}

}  // namespace
}  // namespace kestrane::web

using namespace kestrane;
using namespace kestrane::web;

extern "C" {

// The window's fixed texts, by the names page.js uses.
EMSCRIPTEN_KEEPALIVE const char* kw_texts() {
  const frontend::BuiltInTexts t;
  Json j;
  j.Add("title", t.Get(IDS_TITLE_FILE))
      .Add("openDialog", t.Get(IDS_OPEN_DIALOG_TITLE))
      .Add("openFilter", t.Get(IDS_OPEN_FILTER))
      .Add("enterPassword", t.Get(IDS_ENTER_PASSWORD))
      .Add("from", t.Get(IDS_FROM))
      .Add("hideTyping", t.Get(IDS_HIDE_TYPING))
      .Add("decrypt", t.Get(IDS_DECRYPT))
      .Add("cancel", t.Get(IDS_CANCEL))
      .Add("savedAs", t.Get(IDS_SAVED_AS))
      .Add("errorCaption", t.Get(IDS_DECRYPTION_ERROR_CAPTION))
      .Add("saveFailed", t.Get(IDS_SAVE_FAILED));
  return j.Done();
}

// Everything decided about the chosen file before the password, by the rules every front end
// shares: what it is (by its contents, whatever its name), how the window shows it, the name the
// result is offered under, and any refusal, in the ending's shape. handle is the file's blob in
// the worker.
EMSCRIPTEN_KEEPALIVE const char* kw_open(int handle, double size, const char* fileName) {
  const frontend::BuiltInTexts t;
  Json j;
  chosen.reset();
  try {
    BlobStream input(handle, std::int64_t(size));
    frontend::Opened o = frontend::OpenInput(input, fileName, HeaderText, t);
    j.Add("kind", o.Probe.IsPackage ? "package" : "file")
        .Add("title", o.Display.Title)
        .Add("prompt", o.Display.Prompt)
        .Add("promptDetail", o.Display.PromptDetail)
        .Add("nameCaption", o.Display.NameCaption)
        .Add("name", o.Subject)
        .Add("fromVisible", o.ShowsSender)
        .Add("sender", o.Sender)
        .Add("saveName", o.DefaultName)
        .Add("payloadSize", o.Probe.PayloadSize);
    if (o.Refusal) AddEnding(j, *o.Refusal, t);
    chosen = Chosen{handle, input.Size(), std::move(o)};
  } catch (...) {
    j.Add("kind", "error").Add("title", t.Get(IDS_TITLE_FILE));
    AddEnding(j, frontend::EndingOfException(std::current_exception(), fileName), t);
  }
  return j.Done();
}

// The Decrypt command on the chosen file, through the flow every front end shares: the page is
// asked where to save only once the password is known to be right, or, for a stream that cannot
// tell, once the whole result is decrypted and verified. password: length bytes of UTF-8, wiped
// here, turned into the key by the rule every front end shares. inflateBeside: the page's decoder
// worker is there to inflate beside the decryption. Every ending is answered in the shape
// AddEnding gives it.
EMSCRIPTEN_KEEPALIVE const char* kw_decrypt(char* password, int length, int inflateBeside) {
  const frontend::BuiltInTexts t;
  Json j;
  frontend::TypedKey key;
  {
    SecretString typed;
    typed.Value.assign(password, std::size_t(length));
    SecureWipe(password, std::size_t(length));
    key = frontend::KeyFromTyped(typed.Value, DefaultCodePage);
  }
  if (!chosen) return j.Add("ending", "error").Add("text", "No file chosen").Done();
  BlobStream input(chosen->Handle, chosen->Size);
  BlobFileSystem temporary;
  WorkerDecoding beside;
  PageResults results;
  PagePeer peer(chosen->Opened.DefaultName, results);
  frontend::FlowOptions options;
  if (inflateBeside) options.Decrypt.DecodeElsewhere = &beside;
  const frontend::FlowResult r =
      frontend::RunDecryption(input, chosen->Opened, key, peer, temporary, results, options);
  return Told(j, r, t);
}

// The type of fileName (UTF-8) when opening it runs something, by the list every front end uses;
// empty when it does not.
EMSCRIPTEN_KEEPALIVE const char* kw_runs_something(const char* fileName) {
  static std::string type;
  type = frontend::TypeOf(fileName);
  return type.c_str();
}

}  // extern "C"
