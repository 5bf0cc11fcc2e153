#pragma once
// What the main window shows: its controls, fonts and picture, the painted panes, the message
// line, the bar, and which controls take input and the focus.
#include <windows.h>

#include <memory>
#include <string>

#include "app/win32/layout.h"
#include "app/win32/save_plan.h"
#include "app/win32/scoped.h"
#include "app/win32/win32_text.h"
#include "frontend/display.h"

namespace kestrane::win32 {

void SetText(HWND control, const std::wstring& text);
void Show(HWND control, bool visible);

class MainView {
 public:
  MainView(HINSTANCE instance, const ResourceTexts& texts);
  MainView(const MainView&) = delete;
  MainView& operator=(const MainView&) = delete;

  // Makes the controls in window, with the texts they start with, for the window's DPI.
  void Create(HWND window);
  int Dpi() const noexcept { return dpi_; }
  // The layout and the fonts for dpi: at creation, and on WM_DPICHANGED.
  void ApplyDpi(int dpi);
  const Controls& Get() const noexcept { return c_; }
  HWND ControlById(int id) const;
  // Visible on screen (its parents too) and enabled.
  bool Usable(int id) const;

  // The pane class's window procedure: the group boxes, the picture panel and the picture paint
  // themselves and pass their children's notifications on to the window.
  static LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam);
  // WM_CTLCOLORSTATIC: the labels on the dialog background, the message line red for an error.
  LRESULT StaticColours(HDC dc, HWND control) const;

  void ApplyDisplay(const frontend::WindowDisplay& display);
  // A label that may not hold all of text (the sender, the subject, the message line): it
  // shows text on one line, cut with an ellipsis, and its tooltip the whole of it.
  void SetLongText(HWND label, const std::wstring& text);
  // The line under the password box: the red header error, or where a result went.
  void ShowMessageLine(const std::wstring& text, bool error);
  void ClearMessageLine();

  void ShowBar(int position);
  void HideBar();

  // While a decryption runs only Cancel (and the way to the download page) takes input; the
  // focus goes to Cancel, so that Escape and the keyboard still reach the window.
  void SetBusy(bool busy);
  // The focus on Cancel was put there by SetBusy, not by the person (Tab, the mouse).
  bool CancelFocusedByWindow() const;
  void FocusChosen() noexcept { cancelByWindow_ = false; }
  CheckState OpenAfter() const;
  void UpdatePasswordMask();
  void FocusPassword(bool selectAll);
  // The standard dialog behaviour: the control that had the focus gets it back when the window
  // is activated again (after a message box, a file dialog, another program).
  void OnActivate(WPARAM wParam);

 private:
  struct Fonts {
    GdiObject<HFONT> Normal;
    GdiObject<HFONT> Bold;
    GdiObject<HFONT> Title;
    HFONT Of(Face face) const;
  };
  static std::unique_ptr<Fonts> MakeFonts(int dpi);
  HWND ParentOf(Parent in) const;
  void PaintPane(HWND pane);

  HINSTANCE instance_;
  const ResourceTexts& texts_;
  HWND window_ = nullptr;
  Controls c_;
  // Owned by the window: it goes with it.
  HWND tips_ = nullptr;
  int dpi_ = 96;
  std::unique_ptr<Fonts> fonts_;
  GdiObject<HBITMAP> picture_;
  bool errorRed_ = false;
  bool cancelByWindow_ = false;
  // The control that had the focus when the window was last deactivated.
  HWND lastFocus_ = nullptr;
};

}  // namespace kestrane::win32
