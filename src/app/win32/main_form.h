#pragma once
// The program's one window: its controls, the start-up probe of the package, the Decrypt
// command, and the clean-up when it is destroyed.
#include <windows.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/win32/keyboard.h"
#include "app/win32/layout.h"
#include "app/win32/save_plan.h"
#include "app/win32/scoped.h"
#include "app/win32/win32_text.h"
#include "frontend/display.h"
#include "package/container.h"
#include "package/pipeline.h"

namespace kestrane {
class Stream;
}

namespace kestrane::win32 {

class MainForm {
 public:
  explicit MainForm(HINSTANCE instance);
  ~MainForm();
  MainForm(const MainForm&) = delete;
  MainForm& operator=(const MainForm&) = delete;

  // Creates the window and its controls and runs the start-up probe, which shows the window or
  // posts WM_CLOSE to it. False when the window could not be made.
  bool Build();
  HWND Window() const noexcept { return window_; }

  // The window's keyboard rules (Enter, Escape, Tab, Alt mnemonics) for a message taken from
  // the queue; true when the message was used up.
  bool HandleKey(const MSG& msg);

  // An exception that escaped a message handler ends the message loop (WM_QUIT); the caller
  // raises it again here, outside the system's frames.
  void RethrowFailure();

  // While a command runs: serves the message queue, at most every few tens of milliseconds.
  // Input to the controls is dropped; Cancel, Escape and the close box ask the command to stop.
  void KeepResponsive();
  bool StopRequested() const noexcept { return closeRequested_; }

 private:
  // What one run of the Decrypt command works on, once its destination is chosen.
  struct DecryptTarget {
    bool IsPackage = false;
    bool FromDialog = false;
    std::wstring Destination;
  };

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam);
  static bool RegisterClasses(HINSTANCE instance);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnActivate(WPARAM wParam);
  void PaintPane(HWND pane);

  void CreateControls();
  HWND ControlById(int id) const;
  bool Usable(int id) const;

  void InitMainForm();
  std::wstring InputFileName() const;
  std::unique_ptr<Stream> OpenInput() const;
  bool ReadPackageHeader(Stream& input, bool applyToWindow);
  void ApplyDisplay(const frontend::WindowDisplay& display);
  // The Open or Save dialog, owned by the window; the file name chosen, or none when cancelled.
  std::optional<std::wstring> AskFile(bool save, UINT filterId, UINT titleId,
                                      const std::wstring& proposed, const std::wstring& initialDir,
                                      DWORD flags);
  std::optional<std::wstring> AskOpenFile();
  std::optional<std::wstring> AskSaveFile(const SavePlan& plan);
  bool ConfirmReplace(const std::wstring& destination);
  void ShowMessageLine(const std::wstring& text, bool error);
  void ClearMessageLine();
  void ErrorBox(const std::wstring& text);
  void FocusPassword(bool selectAll);

  void DecryptCommand();
  // The default name and the destination: the Save dialog or the package's choice. None when
  // the command ends here (an unreadable header, the dialog cancelled).
  std::optional<DecryptTarget> ChooseDestination(Stream& input);
  // Decrypts into a temporary file, then copies it to the destination and opens it if asked.
  void RunAndSave(Stream& input, const DecryptTarget& target);
  DecryptResult DecryptInto(Stream& input, Stream& output, bool isPackage);
  void EndCommand();
  // Removes what waits in the queue for the window; input is dropped (see KeepResponsive).
  void ServeQueue();
  void RequestStop();

  void RunKeyAction(KeyAction action);
  void OpenDownloadPage();
  void UpdatePasswordMask();
  void OnDestroy();

  HINSTANCE instance_;
  ResourceTexts texts_;
  HWND window_ = nullptr;
  Controls c_;
  GdiObject<HFONT> font_;
  GdiObject<HFONT> boldFont_;
  GdiObject<HFONT> titleFont_;
  GdiObject<HBITMAP> picture_;

  std::int64_t headerOffset_ = 0;
  TPackageFlags flags_ = DefaultFlags;
  std::wstring outputFileName_;
  std::wstring openedFileName_;
  bool errorRed_ = false;
  // The control that had the focus when the window was last deactivated.
  HWND lastFocus_ = nullptr;
  // The Decrypt command runs inside a message handler and serves the queue from its progress
  // reports; a close asked for meanwhile stops it and ends the program once it has finished.
  bool busy_ = false;
  bool closeRequested_ = false;
  ULONGLONG lastServed_ = 0;
  std::exception_ptr failure_;
};

}  // namespace kestrane::win32
