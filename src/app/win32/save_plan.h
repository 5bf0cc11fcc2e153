#pragma once
// The Decrypt command's decisions: where the result goes, whether to open it, wait for its viewer
// and delete it at exit. What becomes of a file already there is the flow's (ReplacePolicy).
#include <string>
#include <string_view>

#include "package/container.h"

namespace kestrane::win32 {

struct SavePlan {
  bool ShowDialog = false;
  std::wstring ProposedName;  // the Save dialog's file name
  std::wstring InitialDir;    // the folder the Save dialog starts in
  std::wstring Destination;   // where the result goes when no dialog is shown
  std::wstring Home;          // where a name without a folder goes
};

// proposed is the result's name by the one naming rule (frontend/naming.h): a file name for a
// package, the chosen file's folder followed by it for an encrypted file. Without a documents
// folder (documentsDir empty) the Save dialog is offered, in the current folder, whatever the
// flags say: a result is never put where nobody would look for it.
SavePlan PlanSave(TPackageFlags flags, std::wstring_view proposed, std::wstring_view currentDir,
                  std::wstring_view documentsDir);
// The Save dialog again, proposing the place where the person would not replace a file.
SavePlan PlanSaveElsewhere(std::wstring_view refused);

// The destination of a name the Save dialog gave: as it stands when it has a directory part,
// otherwise in the plan's home folder.
std::wstring DestinationOf(std::wstring_view chosen, const SavePlan& plan);

enum class CheckState { Unchecked, Checked, Grayed };

// The grayed third state opens the result as the checked one does.
bool OpensResult(CheckState openAfter) noexcept;
bool WaitsForViewer(TPackageFlags flags) noexcept;

// A viewer that ran this long before it ended has shown the file.
inline constexpr unsigned long kViewerShownMs = 5000;
// A view-only result is deleted only once the person has seen it: when no viewer process could
// be waited for (the file went to an application already running) or it ended so soon that it
// most likely handed the file on, they say when they are done.
bool AsksBeforeDeleting(bool waitedForViewer, unsigned long viewerRanMs) noexcept;

}  // namespace kestrane::win32
