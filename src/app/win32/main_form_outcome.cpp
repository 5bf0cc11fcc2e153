// What the window does once a run of the Decrypt command has ended: tell what went wrong, or
// where the result went, open it, and delete a view-only result once it has been seen.
#include <exception>

#include "app/win32/dialogs.h"
#include "app/win32/main_form.h"
#include "app/win32/pending_file.h"
#include "app/win32/save_plan.h"
#include "app/win32/shell.h"

namespace kestrane::win32 {

void MainForm::OnJobDone() {
  if (!job_) return;
  const JobOutcome outcome = job_->Finish();
  job_.reset();
  view_.HideBar();
  view_.SetBusy(false);
  if (outcome.Flags) flags_ = *outcome.Flags;
  if (outcome.Flow.Outcome == frontend::FlowOutcome::Published && !outcome.Failure)
    outputFileName_ = outcome.Destination;
  if (closeRequested_) {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    return;
  }
  Conclude(outcome);
}

void MainForm::Conclude(const JobOutcome& outcome) {
  if (outcome.Failure) {
    try {
      std::rethrow_exception(outcome.Failure);
    } catch (const EDecryptCancelled&) {
    } catch (const SaveError& e) {
      SaveFailedBox(window_, texts_, e.Destination(), e.Code());
    } catch (const std::exception& e) {
      ErrorBox(window_, WideFromUtf8(e.what()));
    }
    return;
  }
  switch (outcome.Flow.Outcome) {
    case frontend::FlowOutcome::Published:
      Published(outcome);
      break;
    case frontend::FlowOutcome::WrongPassword:
      view_.FocusPassword(true);
      break;
    case frontend::FlowOutcome::Failed:
      if (outcome.Flow.Decryption.Outcome == DecryptOutcome::InvalidHeader)
        view_.ShowMessageLine(texts_.Get(IDS_INVALID_FILE), true);
      break;
    case frontend::FlowOutcome::Cancelled:
      break;
  }
}

void MainForm::Published(const JobOutcome& outcome) {
  const std::wstring& destination = outcome.Destination;
  const bool viewOnly = WaitsForViewer(flags_);
  if (OpensResult(view_.OpenAfter())) {
    ShowWindow(window_, SW_HIDE);
    const ViewerRun run = OpenDocument(window_, destination, viewOnly);
    if (window_ == nullptr) return;  // closed while the viewer ran
    if (viewOnly && !run.Launched) {
      ShowWindow(window_, SW_SHOW);
    } else {
      if (viewOnly && AsksBeforeDeleting(run.Waited, run.RanMs))
        ViewingBox(window_, texts_, destination);
      PostMessageW(window_, WM_CLOSE, 0, 0);
      return;
    }
  }
  // A result that goes with the window is never called saved.
  const UINT line = viewOnly ? IDS_DELETED_AT_CLOSE : IDS_SAVED_AS;
  view_.ShowMessageLine(frontend::FormatText(texts_.Get(line), {destination}), false);
}

void MainForm::OnDestroy() {
  // A view-only result lives only while the program does.
  if (DeletesAtExit(flags_, outputFileName_) && PathExists(outputFileName_)) {
    DeleteFileW(outputFileName_.c_str());
  }
}

}  // namespace kestrane::win32
