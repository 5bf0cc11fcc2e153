#pragma once
// The one order in which every front end decrypts: open (frontend/opening.h), check the
// password, choose the destination, decrypt, verify, publish, conclude (frontend/conclusion.h).
// The front ends differ only in how they ask and tell (a window, a terminal, a page); what they
// decide about the data is decided here.
//
// A stream with a check value has its password checked before anything is asked about the
// destination, so a wrong password never shows a Save dialog nor touches a file chosen for
// replacing. A stream without one is decrypted into a private place first and the destination
// is asked for afterwards. A result is published only once it is verified; until then it lives
// where nobody else sees it, and a failure removes only what the run itself made.
//
// Implemented by each front end: DecryptionPeer by the tool (cli/decrypt.cpp), the window's job
// (app/win32/decrypt_job.cpp) and the page (app/web/destination.cpp); PendingResult by the
// platform's result file (the tool, the window) and by the page's held result.
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/key_material.h"
#include "engine/stream.h"
#include "frontend/conclusion.h"
#include "frontend/opening.h"
#include "package/pipeline.h"

namespace kestrane::frontend {

// A result on its way to its destination: private to this run until Publish (an unnamed or
// hidden file, the page's held file). Destroyed unpublished, it removes what it wrote and leaves
// any file that was at the destination before as it was.
class PendingResult {
 public:
  virtual ~PendingResult() = default;
  virtual Stream& Output() = 0;
  // Puts the verified result in place. Throws when it cannot; the earlier file then stays.
  virtual void Publish() = 0;
  // Once writing or publishing failed: how to tell it (WriteFailed, DiskFull, TooLarge); none
  // when the failure was not the result's.
  virtual std::optional<EndingFacts> Failure() const { return std::nullopt; }
};

// The person's side of a decryption, as each front end asks and tells. Progress reports and
// StopRequested come from the thread that runs the flow.
class DecryptionPeer : public ProgressSink {
 public:
  // Where the result goes, once the password is known to be right and nothing is decrypted yet;
  // null when the person cancels (nothing is written then).
  virtual std::unique_ptr<PendingResult> ChooseDestination() = 0;
  // A stream without a check value: a private place for the whole result first...
  virtual std::unique_ptr<PendingResult> HoldResult() = 0;
  // ...then, once it is verified, where it goes: false when the person cancels. The flow then
  // publishes the held result itself.
  virtual bool PlaceHeldResult() = 0;
};

struct FlowResult {
  EndingFacts Ending;
  DecryptResult Decryption;
  bool Published() const noexcept { return IsPublished(Ending.What); }
};

// Runs the flow on input as Open found it, with the key derived from the password. Every ending
// comes back as a FlowResult (a stop asked through StopRequested as Cancelled, a failure to
// write as the result's Failure); other I/O failures throw. Either way nothing unpublished
// remains.
FlowResult RunDecryption(Stream& input, const Opened& opened, const TKeyMaterial& key,
                         DecryptionPeer& peer, FileSystem& fs, const DecryptOptions& options = {});

}  // namespace kestrane::frontend
