#include "app/win32/save_plan.h"

#include "app/win32/paths.h"

namespace kestrane::win32 {

SavePlan PlanSave(TPackageFlags flags, std::wstring_view proposed, std::wstring_view currentDir,
                  std::wstring_view documentsDir) {
  SavePlan plan;
  plan.ShowDialog = (flags & AskSaveLocation) != 0;
  plan.ProposedName = std::wstring(proposed);
  plan.InitialDir = std::wstring((flags & SaveInCurrentDir) != 0 ? currentDir : documentsDir);
  plan.Destination = DestinationOf(plan.ProposedName, documentsDir);
  return plan;
}

std::wstring DestinationOf(std::wstring_view chosen, std::wstring_view documentsDir) {
  if (HasDirectoryPart(chosen)) return std::wstring(chosen);
  return JoinPath(documentsDir, chosen);
}

bool AsksBeforeReplacing(bool dialogShown, bool destinationExists) noexcept {
  return !dialogShown && destinationExists;
}

bool OpensResult(CheckState openAfter) noexcept { return openAfter != CheckState::Unchecked; }

bool WaitsForViewer(TPackageFlags flags) noexcept { return (flags & DeleteOutputAtExit) != 0; }

bool AsksBeforeDeleting(bool waitedForViewer, unsigned long viewerRanMs) noexcept {
  return !waitedForViewer || viewerRanMs < kViewerShownMs;
}

}  // namespace kestrane::win32
