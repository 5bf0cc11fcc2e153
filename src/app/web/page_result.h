#pragma once
// The page's held result, below the shared flow: its bytes in a holder of the core worker (a
// sealed file of the private file system, a blob collected for a download, or the file chosen in
// the Save dialog, written by the main thread), and where the browser is asked for them.
#include <cstdint>
#include <optional>
#include <string>

#include "app/web/blob_stream.h"
#include "frontend/decrypt_flow.h"

namespace kestrane::web {

// A destination's handle, 0 when the person cancelled the Save dialog, -1 when the browser
// refused it. held: the result already decrypted, 0 when none; where it is private to the page,
// it is its own destination.
BlobHandle ChooseHolder(const std::string& saveName, BlobHandle held);
// A holder for a result held until verified: a private file where the browser has one with
// room, else a blob.
BlobHandle HoldingHolder();
// What the browser said when it refused the result's destination during this run, as the
// ending that tells it; none when it refused nothing.
std::optional<frontend::EndingFacts> Refusal(const std::string& saveName);

// A result in a holder of the worker's; unpublished, the page never keeps it. It is written
// either straight into its destination (the password was checked first) or into a holder of its
// own, which Publish copies to the destination placed afterwards. A private result is published
// by Save: Publish waits for it, and tells a failed Save and waits for another.
class PageResult final : public frontend::PendingResult {
 public:
  // destination: handle itself, or 0 until PlaceAt.
  PageResult(BlobHandle handle, BlobHandle destination, const std::string& saveName,
             std::int64_t& publishedSize)
      : handle_(handle),
        destination_(destination),
        stream_(handle, 0),
        saveName_(saveName),
        publishedSize_(publishedSize) {}
  ~PageResult() override;
  PageResult(const PageResult&) = delete;
  PageResult& operator=(const PageResult&) = delete;

  void PlaceAt(BlobHandle destination) { destination_ = destination; }
  BlobHandle Handle() const noexcept { return handle_; }

  Stream& Output() override { return stream_; }
  void Publish() override;
  // Whatever refused the bytes, the browser's words say why when it gave any.
  std::optional<frontend::EndingFacts> Failure() const override;

 private:
  BlobHandle handle_;
  BlobHandle destination_;
  BlobStream stream_;
  const std::string& saveName_;
  std::int64_t& publishedSize_;
  bool published_ = false;
  bool publishFailed_ = false;
};

}  // namespace kestrane::web
