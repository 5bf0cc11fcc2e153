#pragma once
// The page's result, below the shared flow: its bytes in a holder of the core worker (a sealed
// file of the private file system, a blob collected for a download, or the file chosen in the
// Save dialog, written through the handle the page passed on), and where the browser is asked
// for them. Destinations are holders' handles, named "blob:N" as the flow's paths.
#include <optional>
#include <string>

#include "app/web/blob_stream.h"
#include "engine/result_file.h"

namespace kestrane::web {

std::string PathOf(BlobHandle handle);
// -1 for a path that names no holder.
BlobHandle HandleOf(const std::string& path);

// A destination's handle, 0 when the person cancelled the Save dialog, -1 when the browser
// refused it. held: the result already decrypted, 0 when none; where it is private to the page,
// it is its own destination.
BlobHandle ChooseHolder(const std::string& saveName, BlobHandle held);
// A holder for a result held until verified: a private file where the browser has one with
// room, else a blob.
BlobHandle HoldingHolder();
// The name the result goes under: the one picked in the Save dialog, else the one proposed.
std::string TargetName();
// The browser's words for why it refused the result's destination during this run; empty when
// it gave none.
std::string BrowserRefusal();

// A result in a holder of the worker's; unpublished, the page never keeps it. It is written
// either straight into its destination (the password was checked first) or into a holder of its
// own, which Publish copies to the destination placed afterwards. A private result is published
// by Save: Publish waits for it, tells a failed Save and waits for another.
class PageResult final : public ResultFile {
 public:
  // ownDestination: the holder is the destination itself.
  PageResult(BlobHandle handle, bool ownDestination)
      : handle_(handle), destination_(ownDestination ? handle : 0), stream_(handle, 0) {}
  ~PageResult() override;
  PageResult(const PageResult&) = delete;
  PageResult& operator=(const PageResult&) = delete;

  BlobHandle Handle() const noexcept { return handle_; }

  Stream& Output() override { return stream_; }
  void Flush() override { stream_.Flush(); }
  // The page answers once (there is no other destination to try); Stopped when the person gave
  // a private result up.
  PublishStatus Publish(const std::string& destination, bool, const CopyProgress&) override;
  // Whatever refused the bytes, the browser's words say why when it gave any.
  const std::optional<ResultProblem>& Problem() const noexcept override;

 private:
  BlobHandle handle_;
  BlobHandle destination_;
  BlobStream stream_;
  bool published_ = false;
  bool publishFailed_ = false;
  mutable std::optional<ResultProblem> problem_;
};

}  // namespace kestrane::web
