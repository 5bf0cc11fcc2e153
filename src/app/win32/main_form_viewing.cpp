// What the window does with a published result it opens: a warning first for a type that runs
// something, the viewer, and a view-only result deleted, as that very file, once seen.
#include "app/win32/dialogs.h"
#include "app/win32/main_form.h"
#include "app/win32/save_plan.h"
#include "app/win32/shell.h"
#include "frontend/file_types.h"

namespace kestrane::win32 {

bool MainForm::OpenResult(const std::wstring& destination, bool viewOnly) {
  // Judged by the name the file system keeps, which is the one the shell goes by.
  const std::wstring name = NameOnDisk(destination);
  const std::string_view type = frontend::TypeOf(Utf8FromWide(name));
  if (!type.empty() && !ConfirmOpenRunnable(window_, texts_, name, WideFromUtf8(type)))
    return false;
  ShowWindow(window_, SW_HIDE);
  const ViewerRun run = OpenDocument(window_, destination, viewOnly);
  if (window_ == nullptr) return true;  // closed while the viewer ran
  if (viewOnly && !run.Launched) {
    ShowWindow(window_, SW_SHOW);
    return false;
  }
  if (viewOnly && AsksBeforeDeleting(run.Waited, run.RanMs))
    ViewingBox(window_, texts_, destination);
  PostMessageW(window_, WM_CLOSE, 0, 0);
  return true;
}

void MainForm::RemoveViewOnlyResult() {
  while (!viewOnly_.Delete()) {
    if (!RetryDeleteBox(window_, texts_, viewOnly_.Path())) {
      viewOnly_.Keep();  // on the person's word
      break;
    }
  }
}

void MainForm::OnDestroy() {
  // A view-only result lives only while the program does; one still held elsewhere stays noted
  // for the next start.
  viewOnly_.Delete();
}

}  // namespace kestrane::win32
