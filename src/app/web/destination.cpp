#include "app/web/destination.h"

#include "app/web/page_result.h"
#include "app/web/run_control.h"
#include "engine/errors.h"

namespace kestrane::web {

void PagePeer::EngineProgress(std::int32_t value) { ShowProgress(value); }
void PagePeer::InflateProgress(std::int32_t value) { ShowProgress(value); }

bool PagePeer::StopRequested() { return StopAsked(output_ ? output_->Size() : 0); }

std::unique_ptr<frontend::PendingResult> PagePeer::ChooseDestination() {
  const BlobHandle handle = ChooseHolder(saveName_, 0);
  if (handle == 0) return nullptr;
  if (handle < 0) {
    refused_ = true;
    throw EFCreateError("Cannot create file " + saveName_);
  }
  auto result = std::make_unique<PageResult>(handle, handle, saveName_, PublishedSize);
  output_ = &result->Output();
  return result;
}

std::unique_ptr<frontend::PendingResult> PagePeer::HoldResult() {
  auto result = std::make_unique<PageResult>(HoldingHolder(), 0, saveName_, PublishedSize);
  output_ = &result->Output();
  held_ = result.get();
  return result;
}

bool PagePeer::PlaceHeldResult() {
  const BlobHandle handle = ChooseHolder(saveName_, held_->Handle());
  if (handle == 0) return false;
  if (handle < 0) {
    refused_ = true;
    throw EFCreateError("Cannot create file " + saveName_);
  }
  held_->PlaceAt(handle);
  return true;
}

std::optional<frontend::EndingFacts> PagePeer::Failure() const {
  if (!refused_) return std::nullopt;
  if (auto refusal = Refusal(saveName_)) return refusal;
  return frontend::WriteFailedAt(saveName_, "");
}

}  // namespace kestrane::web
