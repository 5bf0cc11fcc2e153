/*
 * Works out how a front end saves a result: PlanSave decides whether the dialog is shown, the
 * proposed name, the dialog's starting folder and the default destination, and the small
 * predicates that follow decide replacing, opening, waiting and deleting from flags and check
 * states.
 */
#include "app/frontend/save_plan.h"

#include "app/frontend/paths.h"

namespace kestrane::frontend {

SavePlan PlanSave(TPackageFlags flags, bool isPackage, std::wstring_view defaultName,
                  std::wstring_view currentDir, std::wstring_view documentsDir,
                  const Texts& texts) {
  SavePlan plan;
  plan.ShowDialog = (flags & AskSaveLocation) != 0;
  // A package's stored name goes through the safe-name rule, with the fallback text when nothing
  // is left; a plain file's name is kept as given.
  plan.ProposedName = isPackage ? SafeFileName(defaultName, texts.Get(IDS_FALLBACK_SAVE_NAME))
                                : std::wstring(defaultName);
  plan.InitialDir = std::wstring((flags & SaveInCurrentDir) != 0 ? currentDir : documentsDir);
  plan.Destination = DestinationOf(plan.ProposedName, documentsDir);
  return plan;
}

std::wstring DestinationOf(std::wstring_view chosen, std::wstring_view documentsDir) {
  // A name holding ':', '\' or '/' is kept as is; a bare a.txt becomes documentsDir joined with
  // a.txt.
  if (HasDirectoryPart(chosen)) return std::wstring(chosen);
  return JoinPath(documentsDir, chosen);
}

bool AsksBeforeReplacing(bool dialogShown, bool destinationExists) noexcept {
  return !dialogShown && destinationExists;
}

bool OpensResult(CheckState openAfter) noexcept { return openAfter != CheckState::Unchecked; }

bool WaitsForViewer(TPackageFlags flags) noexcept { return (flags & DeleteOutputAtExit) != 0; }

bool DeletesAtExit(TPackageFlags flags, std::wstring_view outputFileName) noexcept {
  return (flags & DeleteOutputAtExit) != 0 && !outputFileName.empty();
}

// Takes the directory from shortForm and the file name from path: path D:\x\a.txt with shortForm
// D:\y\b.txt gives D:\y\a.txt.
std::wstring LaunchPath(std::wstring_view path, std::wstring_view shortForm) {
  return DirectoryPart(shortForm) + FileNamePart(path);
}

}  // namespace kestrane::frontend
