#pragma once
// The page's side of the shared decryption flow: the bar, Cancel (run_control.h), and where the
// result goes (page_result.h), asked of the core worker (worker.js). The page tells every ending
// after the flow, through Conclude.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/web/blob_stream.h"
#include "engine/result_file.h"
#include "frontend/decrypt_flow.h"

namespace kestrane::web {

// Results in the worker's holders: written straight into the destination once the password is
// known right, else held (in the private storage where it has room) until verified.
class PageResults final : public ResultFiles {
 public:
  std::unique_ptr<ResultFile> Beside(const std::string& destination) override;
  std::unique_ptr<ResultFile> Held() override;
  // The browser's own Save dialog asked about a file already there.
  bool Exists(const std::string&) override { return false; }

  // The held result's holder, 0 when none; the result being written, none before the first.
  BlobHandle HeldHandle() const noexcept { return held_; }
  const Stream* Output() const noexcept { return output_; }

 private:
  BlobHandle held_ = 0;
  const Stream* output_ = nullptr;
};

class PagePeer final : public frontend::DecryptionPeer {
 public:
  // saveName: the name the Save dialog proposes.
  PagePeer(std::string saveName, PageResults& results)
      : saveName_(std::move(saveName)), results_(results) {}

  void EngineProgress(std::int32_t value) override;
  void InflateProgress(std::int32_t value) override;
  // Cancel, or no when asked whether a result past its limit may grow on.
  bool StopRequested() override;
  // The page's choice, or the Save dialog's file; the browser asked about replacing it.
  std::optional<frontend::Destination> Where(bool again) override;
  bool MayReplace(const frontend::Destination&, bool) override { return true; }

 private:
  std::string saveName_;
  PageResults& results_;
};

}  // namespace kestrane::web
