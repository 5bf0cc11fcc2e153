// The page's entry points: the window's texts, what a chosen file is and how it is shown, and the
// Decrypt command through the core's pipeline. Called from page.js; answers are JSON text.
#include <emscripten.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/secure_wipe.h"
#include "engine/decrypt_stream.h"
#include "engine/errors.h"
#include "engine/key_material.h"
#include "engine/stream_format.h"
#include "frontend/decrypt_flow.h"
#include "frontend/display.h"
#include "frontend/messages.h"
#include "frontend/naming.h"
#include "frontend/probe.h"
#include "frontend/texts.h"
#include "package/codepage.h"
#include "app/web/blob_stream.h"
#include "app/web/destination.h"
#include "app/web/remote_decoding.h"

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
  Json& Add(std::string_view key, std::wstring_view text) {
    return Add(key, frontend::Utf8FromWide(text));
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
std::string HeaderText(const std::string& stored) {
  return CodePageToUtf8(stored, DefaultCodePage);
}

// The result's name by the rule every front end shares.
std::string SaveName(bool isPackage, std::string_view saveName, std::string_view fileName) {
  return frontend::ResultFileName(
      isPackage, saveName, fileName,
      frontend::Utf8FromWide(frontend::BuiltInTexts().Get(IDS_FALLBACK_SAVE_NAME)));
}

// Why a file that is not a package cannot be an encrypted stream either, as the engine would say
// after the password; 0 when it may be one.
std::int32_t NotAStream(Stream& input) {
  input.Seek(0);
  const StreamInfo s = InspectStream(input);
  if (!s.KnownAlgorithm) return kCodeNoSyncSign;
  const std::int64_t least = std::int64_t((s.HasTrailer ? TrailerSize : 0) +
                                          MinimumStreamSize(s.Algorithm, s.Version == 1));
  return s.Version <= 1 && s.Size < least ? kCodeFileTooSmall : 0;
}

// The chosen file, between one kw_open and the next.
struct Chosen {
  BlobHandle Handle = 0;
  std::int64_t Size = 0;
  frontend::InputProbe Probe;
  std::string SaveName;
};
std::optional<Chosen> chosen;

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
      .Add("invalidFile", t.Get(IDS_INVALID_FILE));
  return j.Done();
}

// Reads what the chosen file is (a package is recognised by its trailer and magic, whatever its
// name) and how the window shows it. handle is the file's blob on the page's side.
EMSCRIPTEN_KEEPALIVE const char* kw_open(int handle, double size, const char* fileName) {
  const frontend::BuiltInTexts t;
  Json j;
  const std::string name = fileName;
  try {
    BlobStream input(handle, std::int64_t(size));
    const frontend::InputProbe probe = frontend::ProbeInput(input);
    // Told before the password is asked for.
    if (const std::int32_t code = probe.IsPackage ? 0 : NotAStream(input)) {
      chosen.reset();
      return j.Add("kind", "not-encrypted")
          .Add("title", t.Get(IDS_TITLE_FILE))
          .Add("text", EncryptErrorText(code))
          .Done();
    }
    chosen = Chosen{handle, input.Size(), probe,
                    SaveName(probe.IsPackage, HeaderText(probe.Header.SaveName), name)};
    // An encrypted file's probe holds an empty, readable header.
    const frontend::WindowDisplay d =
        probe.IsPackage ? frontend::PackageDisplay(probe.Flags, t)
                        : frontend::OpenedFileDisplay(frontend::WideFromUtf8(name), t);
    j.Add("kind", probe.IsPackage ? "package" : "file")
        .Add("title", d.Title)
        .Add("prompt", d.Prompt)
        .Add("nameCaption", d.NameCaption)
        .Add("name", HeaderText(probe.Header.Subject))
        .Add("fromVisible", d.FromVisible)
        .Add("sender", HeaderText(probe.Header.Sender))
        .Add("headerReadable", probe.HeaderReadable)
        .Add("saveName", chosen->SaveName);
  } catch (const std::exception& e) {
    chosen.reset();
    j.Add("kind", "error").Add("title", t.Get(IDS_TITLE_FILE)).Add("text", e.what());
  }
  return j.Done();
}

// The Decrypt command on the chosen file, through the flow every front end shares: the page is
// asked where to save only once the password is known to be right, or, for a stream that cannot
// tell, once the whole result is decrypted and verified. password is UTF-8 and is wiped here;
// it is hashed in the sender's code page. inflateBeside: the page's decoder worker is there to
// inflate beside the decryption.
EMSCRIPTEN_KEEPALIVE const char* kw_decrypt(char* password, int inflateBeside) {
  const frontend::BuiltInTexts t;
  Json j;
  std::string typed(password);
  SecureWipe(password, typed.size());
  std::string bytes;
  char32_t unmappable = 0;
  const bool mapped = Utf8ToCodePage(typed, DefaultCodePage, bytes, unmappable);
  SecureWipeString(typed);
  if (!chosen || !mapped) SecureWipeString(bytes);
  if (!chosen) return j.Add("outcome", "error").Add("text", "No file chosen").Done();
  if (!mapped) {
    const frontend::Message m = frontend::DecryptionMessage(t, DecryptOutcome::WrongPassword, 0);
    return j.Add("outcome", "wrong-password").Add("caption", m.Caption).Add("text", m.Text).Done();
  }
  const TKeyMaterial key = DeriveKeyMaterial(bytes);
  SecureWipeString(bytes);
  PagePeer peer(chosen->SaveName);
  try {
    BlobStream input(chosen->Handle, chosen->Size);
    BlobFileSystem temporary;
    WorkerDecoding beside;
    DecryptOptions options;
    if (inflateBeside) options.DecodeElsewhere = &beside;
    const frontend::FlowResult r =
        frontend::RunDecryption(input, chosen->Probe, key, peer, temporary, options);
    switch (r.Outcome) {
      case frontend::FlowOutcome::Published:
        j.Add("outcome", "ok")
            .Add("size", peer.PublishedSize)
            .Add("inflated", r.Decryption.Inflated)
            .Add("memory", std::int64_t(__builtin_wasm_memory_size(0)) * 65536);
        break;
      case frontend::FlowOutcome::Cancelled:
        j.Add("outcome", "cancelled");
        break;
      case frontend::FlowOutcome::WrongPassword:
        j.Add("outcome", "wrong-password");
        break;
      case frontend::FlowOutcome::Failed:
        if (r.Decryption.Outcome == DecryptOutcome::InvalidHeader) {
          j.Add("outcome", "invalid-header").Add("text", t.Get(IDS_INVALID_FILE));
        } else if (r.Decryption.Outcome == DecryptOutcome::Empty) {
          // The program stays silent here; a page that shows nothing would look broken.
          j.Add("outcome", "empty")
              .Add("caption", t.Get(IDS_DECRYPTION_ERROR_CAPTION))
              .Add("text", t.Get(IDS_EMPTY_RESULT));
        } else {
          j.Add("outcome", "error");
        }
        break;
    }
    if (peer.Message) j.Add("caption", peer.Message->Caption).Add("text", peer.Message->Text);
  } catch (const EDecryptCancelled&) {
    j.Add("outcome", "cancelled");
  } catch (const std::exception& e) {
    j.Add("outcome", "error").Add("caption", t.Get(IDS_TITLE_FILE)).Add("text", e.what());
  }
  return j.Done();
}

}  // extern "C"
