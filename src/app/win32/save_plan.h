#pragma once
// The Decrypt command's decisions: where the result goes, whether to ask before replacing a
// file, whether to open it, wait for its viewer and delete it at exit.
#include <string>
#include <string_view>

#include "package/container.h"

namespace kestrane::win32 {

struct SavePlan {
  bool ShowDialog = false;
  std::wstring ProposedName;  // the Save dialog's file name
  std::wstring InitialDir;    // the folder the Save dialog starts in
  std::wstring Destination;   // where the result goes when no dialog is shown
};

// proposed is the result's name by the one naming rule (frontend/naming.h): a file name for a
// package, the chosen file's folder followed by it for an encrypted file.
SavePlan PlanSave(TPackageFlags flags, std::wstring_view proposed, std::wstring_view currentDir,
                  std::wstring_view documentsDir);

// The destination of a name the Save dialog gave: as it stands when it has a directory part,
// otherwise in the documents folder.
std::wstring DestinationOf(std::wstring_view chosen, std::wstring_view documentsDir);

// The Save dialog asks on its own; without it, an existing file is replaced only when the user
// agrees.
bool AsksBeforeReplacing(bool dialogShown, bool destinationExists) noexcept;

enum class CheckState { Unchecked, Checked, Grayed };

// The grayed third state opens the result as the checked one does.
bool OpensResult(CheckState openAfter) noexcept;
bool WaitsForViewer(TPackageFlags flags) noexcept;
bool DeletesAtExit(TPackageFlags flags, std::wstring_view outputFileName) noexcept;

// What the shell is given to open: the directory of the path's short (8.3) form followed by the
// path's own file name; only the file name when the short form could not be had (empty).
std::wstring LaunchPath(std::wstring_view path, std::wstring_view shortForm);

}  // namespace kestrane::win32
