#pragma once
// The page's side of the shared decryption flow: the bar, Cancel, and where the result goes
// (page_result.h), asked of the core worker (worker.js). The page tells every ending after the
// flow, through Conclude.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "frontend/decrypt_flow.h"

namespace kestrane::web {

class PageResult;

class PagePeer final : public frontend::DecryptionPeer {
 public:
  // saveName: the name the Save dialog proposes.
  explicit PagePeer(std::string saveName) : saveName_(std::move(saveName)) {}

  void EngineProgress(std::int32_t value) override;
  void InflateProgress(std::int32_t value) override;
  // Cancel, or no when asked whether a result past its limit may grow on.
  bool StopRequested() override;
  std::unique_ptr<frontend::PendingResult> ChooseDestination() override;
  std::unique_ptr<frontend::PendingResult> HoldResult() override;
  bool PlaceHeldResult() override;

  // The browser refused the file chosen in the Save dialog before any result held it.
  std::optional<frontend::EndingFacts> Failure() const;

  std::int64_t PublishedSize = 0;

 private:
  std::string saveName_;
  const Stream* output_ = nullptr;  // the result being written
  PageResult* held_ = nullptr;      // the held result this peer made; the flow owns it
  bool refused_ = false;
};

}  // namespace kestrane::web
