#pragma once
// The page's side of the shared decryption flow: where the result goes (the file chosen in the
// browser's Save dialog, the page's private storage, or one download), asked of the core worker
// (worker.js), and the result itself, held in the worker's blobs. Destinations are the worker's
// blob handles, named "blob:N" as the flow's paths. The page tells every ending after the flow,
// through Conclude.
#include <cstdint>
#include <memory>
#include <string>

#include "app/web/blob_stream.h"
#include "engine/result_file.h"
#include "frontend/decrypt_flow.h"

namespace kestrane::web {

// Results in the worker's blobs: written straight into the destination once the password is
// known right, else held (in the private storage where it has room) until verified.
class PageResults final : public ResultFiles {
 public:
  std::unique_ptr<ResultFile> Beside(const std::string& destination) override;
  std::unique_ptr<ResultFile> Held() override;
  // The browser's own Save dialog asked about a file already there.
  bool Exists(const std::string&) override { return false; }

  // The held result's blob, 0 when none; the result being written, none before the first.
  BlobHandle HeldHandle() const noexcept { return held_; }
  const Stream* Output() const noexcept { return output_; }

 private:
  BlobHandle held_ = 0;
  const Stream* output_ = nullptr;
};

// The result of a run that kept it privately (held is its blob), to be placed later.
std::unique_ptr<ResultFile> KeptResult(BlobHandle held, std::int64_t size);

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
