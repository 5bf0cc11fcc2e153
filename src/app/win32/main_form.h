#pragma once
// The program's one window: the view, the start-up probe of the package, the Decrypt command
// as a job on its own thread, and the clean-up when the window is destroyed.
#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/win32/decrypt_job.h"
#include "app/win32/keyboard.h"
#include "app/win32/main_view.h"
#include "app/win32/view_only.h"
#include "app/win32/win32_text.h"
#include "app/win32/window_object.h"
#include "engine/stream.h"
#include "package/container.h"

namespace kestrane::win32 {

// The client area at 96 DPI.
inline constexpr int kClientWidth = 420;
inline constexpr int kClientHeight = 330;

class MainForm : public WindowObject {
 public:
  explicit MainForm(HINSTANCE instance);
  ~MainForm();

  // Creates the window and its controls and runs the start-up probe, which shows the window or
  // posts WM_CLOSE to it. False when the window could not be made.
  bool Build();
  HWND Window() const noexcept { return window_; }

  // The window's keyboard rules for a message taken from the queue; true when it was used up.
  bool HandleKey(const MSG& msg);

 private:
  void Attach(HWND window) override { window_ = window; }
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The package appended to this program, or else an encrypted file from the Open dialog.
  void ProbeAtStart();
  std::optional<std::wstring> FileToOpen() const;
  std::wstring InputFileName() const;

  void DecryptCommand();
  void OnJobQuestion(LPARAM question);
  void OnJobDone();
  // What the window shows once a run has ended.
  void Conclude(const JobOutcome& outcome);
  void Published(const JobOutcome& outcome);

  // Hands a published result to its viewer, after a warning for a type that runs something;
  // false when it was not opened.
  bool OpenResult(const std::wstring& destination, bool viewOnly);

  void RunKeyAction(KeyAction action);
  void OpenDownloadPage();
  // A view-only result goes with the window: a failure to delete it is told, with the offer to
  // try again or keep it.
  void RemoveViewOnlyResult();
  // Log-off or shutdown, as Windows asks it: a running decryption asks Windows to wait, giving
  // its reason, and goes on; only when the session really ends does it stop (its private files
  // go with the process), and a view-only result goes then too, or at the next start.
  bool OnQueryEndSession();
  void OnEndSession(bool ending);
  // The tests' hooks: a DPI change as the system makes it (WM_DPICHANGED's rectangle cannot be
  // sent from another process), and a run held at a bar position (run_hold.h).
  bool OnTestMessage(UINT message, WPARAM wParam, LRESULT& result);
  void ChangeDpiForTest(int dpi);
  void OnDestroy();

  HINSTANCE instance_;
  ResourceTexts texts_;
  MainView view_;
  HWND window_ = nullptr;

  TPackageFlags flags_ = DefaultFlags;
  std::wstring openedFileName_;
  std::unique_ptr<Stream> input_;
  std::vector<char> zoneMarker_;
  ViewOnlyResult viewOnly_;
  // A close asked for while a job runs stops it; the window closes once it has ended.
  bool closeRequested_ = false;
  bool closing_ = false;
  std::unique_ptr<DecryptJob> job_;
  // The ending of a run is being told: a Decrypt meanwhile was made during the run.
  bool concluding_ = false;
  // When the controls took input again: a Decrypt made before then is dropped, never queued.
  DWORD readySince_ = 0;
  UINT testDpiMessage_ = 0;
  UINT testHoldMessage_ = 0;
  // The tests' fault hook: the shell has no documents folder to give.
  UINT testNoDocumentsMessage_ = 0;
  bool documentsUnavailableForTest_ = false;
};

}  // namespace kestrane::win32
