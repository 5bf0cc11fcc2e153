#pragma once
// The last step of every run (frontend/decrypt_flow.h): where the verified result goes, the
// person's word on a file already there under the one replace policy, and the publishing.
#include <variant>

#include "engine/result_file.h"
#include "frontend/decrypt_flow.h"

namespace kestrane::frontend {

inline FlowResult Ended(EndingFacts ending, DecryptResult decryption = {}) {
  FlowResult f;
  f.Ending = std::move(ending);
  f.Decryption = decryption;
  return f;
}

class Placing {
 public:
  Placing(DecryptionPeer& peer, ResultFiles& results) : peer_(peer), results_(results) {}

  // Where the person wants the result, with their word on a file already there: a destination,
  // or how the run ends (Cancelled, Kept). again: they would not replace a file that appeared
  // at before.
  std::variant<Destination, EndingFacts> Choose(bool again, const Destination& before);
  // Flushes result and publishes it at to; a file that appeared there meanwhile is replaced,
  // kept, or the result goes elsewhere, as the policy and the person say. Published, it ends
  // as judged.
  FlowResult Place(ResultFile& result, Destination to, const EndingFacts& judged);

 private:
  DecryptionPeer& peer_;
  ResultFiles& results_;
};

}  // namespace kestrane::frontend
