#pragma once
// The one order in which every front end decrypts: open (frontend/opening.h), check the
// password, choose the destination, decrypt, judge the evidence (package/evidence.h), publish,
// conclude (frontend/conclusion.h).
// The flow runs the result's whole life (engine/result_file.h): it makes it, writes it, flushes
// it and publishes it, decides by one replace policy what happens to a file at the destination,
// and turns every failure into one ending. A front end only asks (where, replace?, go on?) and
// tells (progress, the conclusion); what it decides about the data is decided here.
//
// A stream with a check value has its password checked before anything is asked about the
// destination, so a wrong password never shows a Save dialog nor touches a file chosen for
// replacing; the result is then written beside its destination. A stream without one is
// decrypted into a held place first and the destination is asked for afterwards. A result is
// published only once it is verified; until then it lives where nobody else sees it, and a
// failure removes only what the run itself made.
//
// Implemented by each front end: DecryptionPeer by the tool (cli/decrypt.cpp), the window's job
// (app/win32/decrypt_job.cpp) and the page (app/web/destination.cpp); ResultFiles by the
// platform (the tool, the window) and by the page.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/result_file.h"
#include "engine/stream.h"
#include "frontend/conclusion.h"
#include "frontend/opening.h"
#include "frontend/password.h"
#include "package/pipeline.h"

namespace kestrane::frontend {

// What becomes of a file at the destination when the result is ready, that the person did not
// agree to replace when choosing the destination.
enum class ReplacePolicy {
  Ask,     // the peer asks the person (the window; the tool on a terminal)
  Never,   // it stays, and the result is not saved (the tool without a terminal)
  Always,  // it is replaced (the tool's --force; the page, whose browser asked)
};

struct Destination {
  std::string Path;  // UTF-8: where the result takes its name
  std::string Name;  // how the words name it, when not by Path (the page: the chosen file)
  ReplacePolicy Replacing = ReplacePolicy::Ask;
  // The person agreed, when choosing it, to replace what is at Path (the Save dialog asked).
  bool Agreed = false;
  const std::string& Shown() const noexcept { return Name.empty() ? Path : Name; }
};

// The person's side of a decryption, as each front end asks and tells. Progress reports and
// StopRequested come from the thread that runs the flow; a copy of the result to another volume
// reports through EngineProgress from 0 again.
class DecryptionPeer : public ProgressSink {
 public:
  // Where the result goes, once the password is known to be right (without a check value, once
  // the result is verified); none when the person cancels. again: the person would not replace
  // a file that appeared at the place chosen before; a peer that cannot offer another place
  // answers none, and the file stays.
  virtual std::optional<Destination> Where(bool again) = 0;
  // Something is at destination that the person did not agree to replace; appeared: it came
  // while the file was decrypted. True to replace it.
  virtual bool MayReplace(const Destination& destination, bool appeared) = 0;
};

struct FlowOptions {
  DecryptOptions Decrypt;
  // A result that would grow past this many bytes is stopped (TooLarge, told by LimitText).
  std::int64_t Limit = -1;
  std::string LimitText;
  // How the input changed since it was opened ("4096 bytes, now 8192"), empty when it did not:
  // asked before publishing and after a failure, since a result read from an input that changed
  // is nobody's file.
  std::function<std::string()> InputChange;
};

struct FlowResult {
  EndingFacts Ending;
  DecryptResult Decryption;
  Destination Where;      // where it went, once published
  std::int64_t Size = 0;  // its bytes, once published
  bool Published() const noexcept { return IsPublished(Ending.What); }
};

// Runs the flow on input as Open found it, with the key of the typed password; scratch holds the
// pipeline's temporary files, results the result. Every ending comes back as a FlowResult, a
// failure of any kind included; nothing unpublished remains.
FlowResult RunDecryption(Stream& input, const Opened& opened, const TypedKey& key,
                         DecryptionPeer& peer, FileSystem& scratch, ResultFiles& results,
                         const FlowOptions& options = {});

}  // namespace kestrane::frontend
