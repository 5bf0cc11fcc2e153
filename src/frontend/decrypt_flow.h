#pragma once
// The one order in which every front end decrypts: open and probe, check the password, choose
// the destination, decrypt, verify, publish. The front ends differ only in how they ask and
// tell (a window, a terminal, a page); what they decide about the data is decided here.
//
// A stream with a check value has its password checked before anything is asked about the
// destination, so a wrong password never shows a Save dialog nor touches a file chosen for
// replacing. A stream without one is decrypted into a private place first and the destination
// is asked for afterwards. A result is published only once it is verified; until then it lives
// where nobody else sees it, and a failure removes only what the run itself made.
#include <cstdint>
#include <memory>

#include "engine/key_material.h"
#include "engine/stream.h"
#include "frontend/probe.h"
#include "package/pipeline.h"

namespace kestrane::frontend {

// A result on its way to its destination: private to this run until Publish (a temporary file,
// an unnamed file, the browser's swap file). Destroyed unpublished, it removes what it wrote
// and leaves any file that was at the destination before as it was.
class PendingResult {
 public:
  virtual ~PendingResult() = default;
  virtual Stream& Output() = 0;
  // Puts the verified result in place. Throws when it cannot; the earlier file then stays.
  virtual void Publish() = 0;
};

// The person's side of a decryption, as each front end asks and tells. Progress reports and
// StopRequested (ProgressSink) come from the thread that runs the flow.
class DecryptionPeer : public ProgressSink, public Notifier {
 public:
  // Where the result goes; null when the person cancels (nothing is written then). held is
  // null when the password is known to be right and nothing is decrypted yet: the result will
  // be written to the returned Output. Otherwise held holds the whole verified result (a stream
  // without a check value), and the returned result's Publish puts held's bytes in place.
  virtual std::unique_ptr<PendingResult> ChooseDestination(PendingResult* held) = 0;
  // A private place for the result of a stream that carries no check value.
  virtual std::unique_ptr<PendingResult> HoldResult() = 0;
};

enum class FlowOutcome {
  Published,      // the verified result is at its destination
  WrongPassword,  // told through the peer's Notifier; nothing asked, nothing written
  Failed,         // Decryption says why (a damaged header, an engine error, damaged data, empty)
  Cancelled,      // the person cancelled the destination question; nothing written
};

struct FlowResult {
  FlowOutcome Outcome = FlowOutcome::Failed;
  DecryptResult Decryption;
};

// Runs the flow on input as probe found it, with the key derived from the password. A stop asked
// through the peer's StopRequested leaves as EDecryptCancelled; I/O failures throw. Either way
// nothing unpublished remains.
FlowResult RunDecryption(Stream& input, const InputProbe& probe, const TKeyMaterial& key,
                         DecryptionPeer& peer, FileSystem& fs, const DecryptOptions& options = {});

}  // namespace kestrane::frontend
