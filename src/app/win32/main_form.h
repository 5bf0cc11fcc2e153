#pragma once
// The program's one window: its controls, the start-up probe of the package, the Decrypt
// command, and the clean-up when it is destroyed.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/frontend/display.h"
#include "app/frontend/keyboard.h"
#include "app/frontend/save_plan.h"
#include "app/win32/win32_text.h"
#include "package/container.h"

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

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam);
  static bool RegisterClasses(HINSTANCE instance);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void PaintPane(HWND pane);

  HWND AddControl(DWORD exStyle, const wchar_t* className, const std::wstring& text, DWORD style,
                  HWND parent, int id, int x, int y, int width, int height, HFONT font);
  void CreateControls();
  HWND Control(int id) const;
  bool Usable(int id) const;

  void InitMainForm();
  std::wstring InputFileName() const;
  std::unique_ptr<Stream> OpenInput() const;
  bool ReadPackageHeader(Stream& input, bool applyToWindow);
  void ApplyDisplay(const frontend::WindowDisplay& display);
  // The Open or Save dialog, owned by the window; the file name chosen, or none when cancelled.
  std::optional<std::wstring> AskFile(bool save, UINT filterId, UINT titleId,
                                      const std::wstring& proposed,
                                      const std::wstring& initialDir, DWORD flags);
  std::optional<std::wstring> AskOpenFile();
  std::optional<std::wstring> AskSaveFile(const frontend::SavePlan& plan);
  bool ConfirmReplace(const std::wstring& destination);
  void ShowInvalidFile();
  void ErrorBox(const std::wstring& text);

  void DecryptCommand();
  void RunKeyAction(frontend::KeyAction action);
  void OpenDownloadPage();
  void UpdatePasswordMask();
  void OnDestroy();

  HINSTANCE instance_;
  ResourceTexts texts_;
  HWND window_ = nullptr;
  HFONT font_ = nullptr;
  HFONT boldFont_ = nullptr;
  HFONT titleFont_ = nullptr;
  HBITMAP picture_ = nullptr;

  std::int64_t headerOffset_ = 0;
  TPackageFlags flags_ = DefaultFlags;
  std::wstring outputFileName_;
  std::wstring openedFileName_;
  bool errorRed_ = false;
  // The Decrypt command runs inside a message handler; a close asked for meanwhile (from a
  // message box's loop) waits until it has finished.
  bool busy_ = false;
  bool closeRequested_ = false;
};

}  // namespace kestrane::win32
