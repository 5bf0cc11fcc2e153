#pragma once
// The page's side of the shared decryption flow: the bar, Cancel, the messages, and where the
// result goes (the file chosen in the browser's Save dialog, or one download), asked of the
// page's worker (worker.js).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frontend/decrypt_flow.h"
#include "frontend/messages.h"

namespace kestrane::web {

class PagePeer final : public frontend::DecryptionPeer {
 public:
  // saveName: the name the Save dialog proposes.
  explicit PagePeer(std::string saveName) : saveName_(std::move(saveName)) {}

  void EngineProgress(std::int32_t value) override;
  void InflateProgress(std::int32_t value) override;
  // Cancel, or no when asked whether a result past its limit may grow on.
  bool StopRequested() override;
  void DecryptionError(DecryptOutcome outcome, std::int32_t engineCode) override;
  std::unique_ptr<frontend::PendingResult> ChooseDestination(
      frontend::PendingResult* held) override;
  std::unique_ptr<frontend::PendingResult> HoldResult() override;

  std::optional<frontend::Message> Message;  // what went wrong, worded for the person
  std::int64_t PublishedSize = 0;

 private:
  std::string saveName_;
  const Stream* output_ = nullptr;  // the result being written
};

}  // namespace kestrane::web
