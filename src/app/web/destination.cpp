/*
 * Connects the worker's result holders to the shared decryption flow: PageResults creates each
 * result and remembers the stream being written, which PagePeer reads for Cancel checks.
 */
#include "app/web/destination.h"

#include "app/web/page_result.h"
#include "app/web/run_control.h"

namespace kestrane::web {

std::unique_ptr<ResultFile> PageResults::Beside(const std::string& destination) {
  const BlobHandle handle = HandleOf(destination);
  // A destination that is not a "blob:N" path gives -1 and fails with the browser's refusal words.
  if (handle < 0) throw EResultCreateError({false, "", BrowserRefusal()});
  auto result = std::make_unique<PageResult>(handle, true);
  output_ = &result->Output();
  return result;
}

std::unique_ptr<ResultFile> PageResults::Held() {
  auto result = std::make_unique<PageResult>(HoldingHolder(), false);
  held_ = result->Handle();
  output_ = &result->Output();
  return result;
}

void PagePeer::EngineProgress(std::int32_t value) { ShowProgress(value); }
void PagePeer::InflateProgress(std::int32_t value) { ShowProgress(value); }

bool PagePeer::StopRequested() {
  // Before the first result exists, 0 is passed as the size written.
  return StopAsked(results_.Output() ? results_.Output()->Size() : 0);
}

std::optional<frontend::Destination> PagePeer::Where(bool again) {
  // The browser replaced what the Save dialog chose: no file there is ever refused.
  if (again) return std::nullopt;
  const BlobHandle handle = ChooseHolder(saveName_, results_.HeldHandle());
  // A 0 holder from the page means no destination was chosen.
  if (handle == 0) return std::nullopt;
  frontend::Destination to;
  to.Path = PathOf(handle);
  to.Replacing = frontend::ReplacePolicy::Always;
  const std::string name = TargetName();
  // Uses the proposed save name when the page reports no target name.
  to.Name = name.empty() ? saveName_ : name;
  return to;
}

}  // namespace kestrane::web
