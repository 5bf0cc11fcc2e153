// What the window does once a run of the Decrypt command has ended: tell what went wrong, or
// where the result went, and open it (main_form_viewing.cpp).
#include "app/win32/dialogs.h"
#include "app/win32/main_form.h"
#include "app/win32/save_plan.h"
#include "frontend/conclusion.h"

namespace kestrane::win32 {

void MainForm::OnJobDone() {
  if (!job_) return;
  const JobOutcome outcome = job_->Finish();
  job_.reset();
  ShutdownBlockReasonDestroy(window_);
  view_.HideBar();
  if (outcome.Flags) flags_ = *outcome.Flags;
  // Noted with its identity before anyone views it: however the program ends, it goes.
  if (outcome.Flow.Published() && WaitsForViewer(flags_)) viewOnly_.Take(outcome.Destination);
  if (closeRequested_) {
    view_.SetBusy(false);
    // Too late to stop: the result was in place already, and stays.
    if (outcome.Flow.Published() && !WaitsForViewer(flags_))
      InfoBox(window_, texts_.Format(IDS_SAVED_BEFORE_CANCEL, {outcome.Destination}));
    PostMessageW(window_, WM_CLOSE, 0, 0);
    return;
  }
  concluding_ = true;
  Conclude(outcome);
  concluding_ = false;
  readySince_ = GetTickCount();
}

// Boxes come while the controls are still locked: no second run starts behind an unowned box.
void MainForm::Conclude(const JobOutcome& outcome) {
  const frontend::EndingFacts& ending = outcome.Flow.Ending;
  const frontend::Conclusion told = frontend::Conclude(ending, texts_, {.QuietWhenEmpty = true});
  const std::wstring caption = WideFromUtf8(told.Caption), text = WideFromUtf8(told.Text);
  switch (ending.What) {
    case frontend::Ending::Published:
    case frontend::Ending::Cancelled:
      break;
    case frontend::Ending::PublishedDespiteDamage:
    case frontend::Ending::PublishedUnverified:
    case frontend::Ending::PublishedUnproven:
      WarningBox(window_, caption, text);
      break;
    case frontend::Ending::InvalidHeader:
    case frontend::Ending::Kept:
      break;  // on the message line
    case frontend::Ending::WriteFailed:
    case frontend::Ending::FolderFailed:
    case frontend::Ending::DiskFull:
    case frontend::Ending::ReadFailed:
    case frontend::Ending::InputChanged:
    case frontend::Ending::Failed:
      // About the files, not about what the file holds: the window's own box.
      ErrorBox(window_, text);
      break;
    default:
      if (!text.empty()) DecryptionErrorBox(window_, caption, text);
      break;
  }
  if (window_ == nullptr) return;  // closed meanwhile
  view_.SetBusy(false);
  if (outcome.Flow.Published())
    Published(outcome);
  else if (ending.What == frontend::Ending::WrongPassword)
    view_.FocusPassword(true);
  else if (ending.What == frontend::Ending::InvalidHeader || ending.What == frontend::Ending::Kept)
    view_.ShowMessageLine(text, ending.What == frontend::Ending::InvalidHeader);
}

void MainForm::Published(const JobOutcome& outcome) {
  const std::wstring& destination = outcome.Destination;
  const bool viewOnly = WaitsForViewer(flags_);
  if (OpensResult(view_.OpenAfter()) && OpenResult(destination, viewOnly)) return;
  // A result that goes with the window is never called saved.
  const UINT line = viewOnly ? IDS_DELETED_AT_CLOSE : IDS_SAVED_AS;
  view_.ShowMessageLine(texts_.Format(line, {destination}), false);
}

}  // namespace kestrane::win32
