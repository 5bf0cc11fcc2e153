// What the window does once a run of the Decrypt command has ended: tell what went wrong, or
// where the result went, and open it (main_form_viewing.cpp).
#include <exception>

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
  if (outcome.Flow.Published() && !outcome.Failure && WaitsForViewer(flags_))
    viewOnly_.Take(outcome.Destination);
  if (closeRequested_) {
    view_.SetBusy(false);
    // Too late to stop: the result was in place already, and stays.
    if (outcome.Flow.Published() && !outcome.Failure && !WaitsForViewer(flags_))
      InfoBox(window_,
              frontend::FormatText(texts_.Get(IDS_SAVED_BEFORE_CANCEL), {outcome.Destination}));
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
  if (outcome.Failure) {
    try {
      std::rethrow_exception(outcome.Failure);
    } catch (const std::exception& e) {
      ErrorBox(window_, WideFromUtf8(e.what()));
    }
    if (window_ != nullptr) view_.SetBusy(false);
    return;
  }
  const frontend::EndingFacts& ending = outcome.Flow.Ending;
  const frontend::Conclusion told = frontend::Conclude(ending, texts_, {.QuietWhenEmpty = true});
  switch (ending.What) {
    case frontend::Ending::Published:
    case frontend::Ending::Cancelled:
      break;
    case frontend::Ending::PublishedDespiteDamage:
    case frontend::Ending::PublishedUnverified:
    case frontend::Ending::PublishedUnproven:
      WarningBox(window_, told.Caption, told.Text);
      break;
    case frontend::Ending::InvalidHeader:
      break;  // on the message line
    case frontend::Ending::WriteFailed:
    case frontend::Ending::DiskFull:
      // About where the result goes, not about the file: the window's own box.
      ErrorBox(window_, told.Text);
      break;
    default:
      if (!told.Text.empty()) DecryptionErrorBox(window_, told.Caption, told.Text);
      break;
  }
  if (window_ == nullptr) return;  // closed meanwhile
  view_.SetBusy(false);
  if (outcome.Flow.Published())
    Published(outcome);
  else if (ending.What == frontend::Ending::WrongPassword)
    view_.FocusPassword(true);
  else if (ending.What == frontend::Ending::InvalidHeader)
    view_.ShowMessageLine(told.Text, true);
}

void MainForm::Published(const JobOutcome& outcome) {
  const std::wstring& destination = outcome.Destination;
  const bool viewOnly = WaitsForViewer(flags_);
  if (OpensResult(view_.OpenAfter()) && OpenResult(destination, viewOnly)) return;
  // A result that goes with the window is never called saved.
  const UINT line = viewOnly ? IDS_DELETED_AT_CLOSE : IDS_SAVED_AS;
  view_.ShowMessageLine(frontend::FormatText(texts_.Get(line), {destination}), false);
}

}  // namespace kestrane::win32
