/*
 * Works out where a decrypted result is saved and whether the person is asked first, from the
 * package flags and the candidate folders. PlanSave and PlanSaveElsewhere fill a SavePlan, and
 * DestinationOf resolves a chosen name against that plan's Home.
 */
#include "app/win32/save_plan.h"

#include "app/win32/paths.h"

namespace kestrane::win32 {

SavePlan PlanSave(TPackageFlags flags, std::wstring_view proposed, std::wstring_view currentDir,
                  std::wstring_view documentsDir) {
  SavePlan plan;
  // With no documents folder, the dialog is always shown and Home falls back to the current
  // folder.
  plan.ShowDialog = (flags & AskSaveLocation) != 0 || documentsDir.empty();
  plan.ProposedName = std::wstring(proposed);
  plan.Home = std::wstring(documentsDir.empty() ? currentDir : documentsDir);
  // SaveInCurrentDir changes only where the dialog starts; a bare name still resolves against
  // Home.
  plan.InitialDir = (flags & SaveInCurrentDir) != 0 ? std::wstring(currentDir) : plan.Home;
  plan.Destination = DestinationOf(plan.ProposedName, plan);
  return plan;
}

SavePlan PlanSaveElsewhere(std::wstring_view refused) {
  SavePlan plan;
  plan.ShowDialog = true;
  plan.ProposedName = std::wstring(refused);
  // A refused path starts the dialog in its own folder, with the whole path as the proposed name.
  plan.InitialDir = plan.Home = DirectoryPart(refused);
  plan.Destination = plan.ProposedName;
  return plan;
}

std::wstring DestinationOf(std::wstring_view chosen, const SavePlan& plan) {
  // A name with any separator is taken as it stands; a bare name goes into Home.
  if (HasDirectoryPart(chosen)) return std::wstring(chosen);
  return JoinPath(plan.Home, chosen);
}

bool OpensResult(CheckState openAfter) noexcept { return openAfter != CheckState::Unchecked; }

bool WaitsForViewer(TPackageFlags flags) noexcept { return (flags & DeleteOutputAtExit) != 0; }

// Asks when the viewer was not waited for, or when it closed within kViewerShownMs.
bool AsksBeforeDeleting(bool waitedForViewer, unsigned long viewerRanMs) noexcept {
  return !waitedForViewer || viewerRanMs < kViewerShownMs;
}

}  // namespace kestrane::win32
