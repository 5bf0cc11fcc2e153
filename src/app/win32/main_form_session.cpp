// The window and the end of the session, as Windows means it: a question first (which a
// decryption answers by asking to wait), then the end for certain or its calling off; and the
// hooks through which the tests act as the system does.
#include "app/win32/dpi.h"
#include "app/win32/main_form.h"
#include "app/win32/run_hold.h"
#include "platform/result_file.h"

namespace kestrane::win32 {
namespace {

// The hold message's wParam that only asks whether a run is held.
constexpr WPARAM kAskHeld = 0xFFFF;

}  // namespace

bool MainForm::OnQueryEndSession() {
  // Nothing is stopped yet: the session may still be called off (another program refuses), and
  // the run, or a Save dialog it has up, then goes on as if nothing had been asked.
  return !job_;
}

void MainForm::OnEndSession(bool ending) {
  if (!ending) return;
  if (job_) {
    // Stops at its next report; its private files are marked already, and go with the process
    // whether or not the run gets that far before Windows ends it.
    job_->RequestStop();
    AbandonResults();
  }
  // No one is left to ask: what cannot be deleted now stays noted for the next start.
  viewOnly_.Delete();
}

bool MainForm::OnTestMessage(UINT message, WPARAM wParam, LRESULT& result) {
  if (message == 0) return false;
  if (message == testDpiMessage_) {
    ChangeDpiForTest(static_cast<int>(wParam));
    result = 0;
    return true;
  }
  if (message == testHoldMessage_) {
    if (wParam != kAskHeld) HoldRunsAt(static_cast<int>(wParam));
    result = HeldPosition();
    return true;
  }
  if (message == testNoDocumentsMessage_) {
    documentsUnavailableForTest_ = true;
    result = 0;
    return true;
  }
  return false;
}

void MainForm::ChangeDpiForTest(int dpi) {
  if (dpi <= 0) return;
  // The frame as the system draws it now, around the client area the new DPI asks for.
  RECT frame;
  RECT client;
  GetWindowRect(window_, &frame);
  GetClientRect(window_, &client);
  const RECT suggested = {frame.left, frame.top,
                          frame.right + Scale(kClientWidth, dpi) - client.right,
                          frame.bottom + Scale(kClientHeight, dpi) - client.bottom};
  OnMessage(kDpiChangedMessage, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

}  // namespace kestrane::win32
