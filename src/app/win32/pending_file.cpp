#include "app/win32/pending_file.h"

#include "app/win32/save_result.h"
#include "app/win32/win32_text.h"
#include "engine/errors.h"
#include "package/pipeline.h"

namespace kestrane::win32 {

WindowResult::WindowResult(const std::string& folder, std::vector<char> marker,
                           CopyProgress progress,
                           std::function<bool(const std::wstring&)> askReplace)
    : file_(folder),
      marker_(std::move(marker)),
      progress_(std::move(progress)),
      askReplace_(std::move(askReplace)) {}

void WindowResult::SetDestination(std::wstring destination, bool replace) {
  destination_ = std::move(destination);
  replace_ = replace;
}

void WindowResult::Publish() {
  const std::string to = Utf8FromWide(destination_);
  PublishStatus status = file_.Publish(to, replace_, progress_);
  // A file that appeared after the person chose the name is replaced only on their word.
  if (status == PublishStatus::Exists && askReplace_ && askReplace_(destination_))
    status = file_.Publish(to, true, progress_);
  switch (status) {
    case PublishStatus::Published:
      // Under its final name: a rename carries streams along on NTFS, not everywhere.
      WriteZoneMarker(destination_, marker_);
      return;
    case PublishStatus::Exists:
    case PublishStatus::Stopped:
      throw EDecryptCancelled();
    case PublishStatus::Failed:
      break;
  }
  throw EWriteError("the result could not be saved as " + to);
}

std::optional<frontend::EndingFacts> WindowResult::Failure() const {
  if (!file_.Problem()) return std::nullopt;
  const ResultProblem& p = *file_.Problem();
  if (p.DiskFull) return frontend::DiskFullIn(p.Folder);
  // Held before the destination was known: the folder it was written in is all there is to name.
  return frontend::WriteFailedAt(destination_.empty() ? p.Folder : Utf8FromWide(destination_),
                                 p.SystemText);
}

}  // namespace kestrane::win32
