/*
 * Builds the main window's child controls from the Layout() table and keeps them in step with the
 * window's state. Create makes each control at zero size under its parent and stores its handle
 * through the entry's member pointer into c_. It then adds tooltips for three labels and calls
 * ApplyDpi, which places every control and gives it the font for the current DPI. Panes carry a
 * pointer to the view so PaneProc can send WM_PAINT to PaintPane and pass child notifications to
 * the top-level window. SetBusy, FocusPassword and OnActivate share lastFocus_ and cancelByWindow_
 * to decide where the focus goes. Create must come first, since every other member reads c_ or
 * tips_.
 */
#include "app/win32/main_view.h"

#include <commctrl.h>

#include <string_view>

#include "app/win32/dpi.h"
#include "app/win32/label_text.h"

namespace kestrane::win32 {
namespace {

// Used by StaticColours for the message line text, and only while errorRed_ is set.
constexpr COLORREF kErrorColour = RGB(255, 0, 0);
// The frame of a group box without a caption starts half a text line down.
constexpr int kGroupFrameTop = 6;
// A tooltip given a width keeps the text's own line breaks, and wraps at it.
constexpr int kTipWidth = 400;

// Subclass procedure for the download button: over its client area it sets the hand cursor and
// returns TRUE, so the default handling does not put the arrow back; every other message goes on
// to DefSubclassProc.
LRESULT CALLBACK HandCursorProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR) {
  if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  return DefSubclassProc(control, message, wParam, lParam);
}

// The tooltip of a label, known by the label's window.
TTTOOLINFOW LabelTip(HWND label, const wchar_t* text) {
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(tool);
  // TTF_IDISHWND makes uId the label's handle, so a struct built again later for the same label
  // addresses the same tool; TTF_SUBCLASS lets the tooltip watch the label's mouse messages
  // itself.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = GetParent(label);
  tool.uId = reinterpret_cast<UINT_PTR>(label);
  tool.lpszText = const_cast<wchar_t*>(text);
  return tool;
}

}  // namespace

void SetText(HWND control, const std::wstring& text) { SetWindowTextW(control, text.c_str()); }

void Show(HWND control, bool visible) { ShowWindow(control, visible ? SW_SHOW : SW_HIDE); }

MainView::MainView(HINSTANCE instance, const ResourceTexts& texts)
    : instance_(instance), texts_(texts) {}

HFONT MainView::Fonts::Of(Face face) const {
  // Any face other than Bold or Title gets the normal font.
  return face == Face::Bold ? Bold.Get() : face == Face::Title ? Title.Get() : Normal.Get();
}

// A fresh set for dpi; ApplyDpi swaps it in only after every control has been handed the new
// fonts.
std::unique_ptr<MainView::Fonts> MainView::MakeFonts(int dpi) {
  auto fonts = std::make_unique<Fonts>();
  fonts->Normal.Reset(CreateFaceFont(Face::Normal, dpi));
  fonts->Bold.Reset(CreateFaceFont(Face::Bold, dpi));
  fonts->Title.Reset(CreateFaceFont(Face::Title, dpi));
  return fonts;
}

HWND MainView::ParentOf(Parent in) const {
  switch (in) {
    case Parent::MainGroup:
      return c_.MainGroup;
    case Parent::DownloadGroup:
      return c_.DownloadGroup;
    case Parent::PicturePanel:
      return c_.PicturePanel;
    case Parent::Window:
      break;
  }
  // Parent::Window falls out of the switch here, so the window itself is the parent.
  return window_;
}

void MainView::Create(HWND window) {
  window_ = window;
  for (const ControlPlacement& entry : Layout()) {
    // An entry with TextId 0 starts with no text.
    const std::wstring text = entry.TextId != 0 ? texts_.Wide(entry.TextId) : std::wstring();
    // Placed and given its font by ApplyDpi.
    HWND control = CreateWindowExW(entry.ExStyle, entry.Class, text.c_str(), WS_CHILD | entry.Style,
                                   0, 0, 0, 0, ParentOf(entry.In),
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.Id)),
                                   instance_, nullptr);
    // The panes find the view that paints them.
    if (control != nullptr && std::wstring_view(entry.Class) == kPaneClass)
      SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // Member is a pointer to a Controls field, so the table alone decides where each handle is
    // kept; a control that failed to be created is stored as null.
    c_.*entry.Member = control;
  }
  // Topmost, shown even when the window is inactive (TTS_ALWAYSTIP), and '&' is kept as plain text
  // (TTS_NOPREFIX).
  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                          WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
  // Registered with empty text; SetLongText fills each one in later with TTM_UPDATETIPTEXTW, which
  // finds it by the same parent and label handle.
  for (HWND label : {c_.ErrorLabel, c_.SenderLabel, c_.NameLabel}) {
    TTTOOLINFOW tool = LabelTip(label, L"");
    SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  // Only once every control exists, since ApplyDpi walks the whole layout.
  ApplyDpi(WindowDpi(window));
  // The bar runs from 0 to 100.
  SendMessageW(c_.ProgressBar, PBM_SETRANGE32, 0, 100);
  SendMessageW(c_.HideTypingCheck, BM_SETCHECK, BST_CHECKED, 0);
  SetWindowSubclass(c_.DownloadButton, HandCursorProc, 1, 0);
  // Focus rectangles and mnemonic underlines stay visible: the keyboard is the usual way here.
  SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL),
               0);
  UpdatePasswordMask();
  // A missing picture leaves its area blank.
  picture_.Reset(static_cast<HBITMAP>(LoadImageW(instance_, L"SFX_1", IMAGE_BITMAP, 0, 0, 0)));
}

void MainView::ApplyDpi(int dpi) {
  dpi_ = dpi;
  // The old fonts go only once no control uses them.
  std::unique_ptr<Fonts> fonts = MakeFonts(dpi);
  // FALSE skips a redraw here because the whole window is invalidated at the end.
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts->Normal.Get()), FALSE);
  SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, Scale(kTipWidth, dpi_));
  for (const ControlPlacement& entry : Layout()) {
    HWND control = c_.*entry.Member;
    const RECT r = PlacedAt(entry, dpi_);
    SetWindowPos(control, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fonts->Of(entry.Font)), TRUE);
  }
  // The assignment destroys the previous set, which no control uses any more.
  fonts_ = std::move(fonts);
  InvalidateRect(window_, nullptr, TRUE);
}

// A linear search of the layout table; an id that is not in it gives null.
HWND MainView::ControlById(int id) const {
  for (const ControlPlacement& entry : Layout()) {
    if (entry.Id == id) return c_.*entry.Member;
  }
  return nullptr;
}

bool MainView::Usable(int id) const {
  HWND control = ControlById(id);
  return control != nullptr && IsWindowVisible(control) && IsWindowEnabled(control);
}

LRESULT CALLBACK MainView::PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
      // Children send notifications and colour requests to their parent pane; passing them to the
      // root window lets its handler answer (StaticColours gives the brush), and that answer goes
      // back to the child.
      return SendMessageW(GetAncestor(pane, GA_ROOT), message, wParam, lParam);
    case WM_PAINT:
      // A pane without the view pointer paints through DefWindowProcW.
      if (auto* view = reinterpret_cast<MainView*>(GetWindowLongPtrW(pane, GWLP_USERDATA))) {
        view->PaintPane(pane);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(pane, message, wParam, lParam);
}

void MainView::PaintPane(HWND pane) {
  PaintScope paint(pane);
  RECT client;
  GetClientRect(pane, &client);
  if (pane == c_.MainGroup || pane == c_.DownloadGroup) {
    RECT frame = client;
    // The etched frame starts kGroupFrameTop down, scaled to the current DPI, so it sits in line
    // with the group's text.
    frame.top += Scale(kGroupFrameTop, dpi_);
    DrawEdge(paint.Dc(), &frame, EDGE_ETCHED, BF_RECT);
  } else if (pane == c_.PictureBox && picture_.Get() != nullptr) {
    BITMAP info = {};
    GetObjectW(picture_.Get(), sizeof(info), &info);
    MemoryDc source(paint.Dc(), picture_.Get());
    SetStretchBltMode(paint.Dc(), COLORONCOLOR);
    // The whole bitmap is stretched to fill the pane's client area; COLORONCOLOR drops the pixels
    // that are squeezed out rather than blending them.
    StretchBlt(paint.Dc(), 0, 0, client.right, client.bottom, source.Get(), 0, 0, info.bmWidth,
               info.bmHeight, SRCCOPY);
  }
}

LRESULT MainView::StaticColours(HDC dc, HWND control) const {
  // Transparent, so the labels sit on their parent's face colour; the brush returned is a system
  // brush and is not freed.
  SetBkMode(dc, TRANSPARENT);
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  const bool red = control == c_.ErrorLabel && errorRed_;
  SetTextColor(dc, red ? kErrorColour : GetSysColor(COLOR_BTNTEXT));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void MainView::ApplyDisplay(const frontend::WindowDisplay& display) {
  Show(c_.OpenAfterCheck, display.OpenAfterVisible);
  SendMessageW(c_.OpenAfterCheck, BM_SETCHECK,
               display.OpenAfterChecked ? BST_CHECKED : BST_UNCHECKED, 0);
  Show(c_.FromLabel, display.FromVisible);
  // The caption and the sender are shown or hidden together.
  Show(c_.SenderLabel, display.FromVisible);
  Show(c_.DownloadGroup, display.DownloadVisible);
  SetText(c_.TitleLabel, WideFromUtf8(display.Title));
  SetText(c_.NameCaptionLabel, WideFromUtf8(display.NameCaption));
  // When there is a detail, it goes on a second line under the prompt.
  SetText(c_.PromptLabel, WideFromUtf8(display.PromptDetail.empty()
                                           ? display.Prompt
                                           : display.Prompt + "\r\n" + display.PromptDetail));
  // The title is also the window's caption.
  SetText(window_, WideFromUtf8(display.Title));
}

void MainView::SetLongText(HWND label, const std::wstring& text) {
  // The label holds the one-line form from OneLine, and the tooltip holds the whole text, so
  // nothing is lost when the label cuts it.
  SetText(label, OneLine(text));
  TTTOOLINFOW tool = LabelTip(label, text.c_str());
  SendMessageW(tips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainView::ShowMessageLine(const std::wstring& text, bool error) {
  // Set before the repaint below, so that StaticColours picks the right colour.
  errorRed_ = error;
  SetLongText(c_.ErrorLabel, text);
  Show(c_.ErrorLabel, true);
  InvalidateRect(c_.ErrorLabel, nullptr, TRUE);
}

void MainView::ClearMessageLine() {
  // The tooltip is emptied too, so a hidden line leaves no stale tip.
  SetLongText(c_.ErrorLabel, L"");
  Show(c_.ErrorLabel, false);
}

void MainView::ShowBar(int position) {
  SendMessageW(c_.ProgressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  // Shown on the first report, and kept shown until HideBar.
  if (!IsWindowVisible(c_.ProgressBar)) Show(c_.ProgressBar, true);
}

void MainView::HideBar() { Show(c_.ProgressBar, false); }

void MainView::SetBusy(bool busy) {
  for (HWND control : {c_.PasswordEdit, c_.HideTypingCheck, c_.OpenAfterCheck, c_.DecryptButton})
    EnableWindow(control, busy ? FALSE : TRUE);
  // Read before SetFocus moves the focus, so the idle branch judges where the focus was while
  // busy.
  HWND focus = GetFocus();
  cancelByWindow_ = busy;
  if (busy) {
    SetFocus(c_.CancelButton);
  } else if (GetActiveWindow() == window_ &&
             (focus == nullptr || focus == window_ || focus == c_.CancelButton)) {
    FocusPassword(false);
  }
}

bool MainView::CancelFocusedByWindow() const {
  return cancelByWindow_ && GetFocus() == c_.CancelButton;
}

CheckState MainView::OpenAfter() const {
  // A three-state box: the indeterminate state counts as Grayed, and any other value as Unchecked.
  switch (SendMessageW(c_.OpenAfterCheck, BM_GETCHECK, 0, 0)) {
    case BST_CHECKED:
      return CheckState::Checked;
    case BST_INDETERMINATE:
      return CheckState::Grayed;
    default:
      return CheckState::Unchecked;
  }
}

void MainView::UpdatePasswordMask() {
  const bool hide = SendMessageW(c_.HideTypingCheck, BM_GETCHECK, 0, 0) == BST_CHECKED;
  // '*' masks what is typed and 0 shows it; the repaint shows the change at once.
  SendMessageW(c_.PasswordEdit, EM_SETPASSWORDCHAR, hide ? L'*' : 0, 0);
  InvalidateRect(c_.PasswordEdit, nullptr, TRUE);
}

void MainView::FocusPassword(bool selectAll) {
  // Kept as lastFocus_, so the next activation comes back here.
  lastFocus_ = c_.PasswordEdit;
  SetFocus(c_.PasswordEdit);
  if (selectAll) SendMessageW(c_.PasswordEdit, EM_SETSEL, 0, -1);
}

void MainView::OnActivate(WPARAM wParam) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    // Only a focus inside this window is kept; a focus in another window, such as a message box,
    // is ignored.
    if (focus != nullptr && IsChild(window_, focus)) lastFocus_ = focus;
    return;
  }
  // A non-zero high word means the window is minimised, and the focus is left alone then.
  if (HIWORD(wParam) != 0) return;  // minimised
  HWND target = lastFocus_;
  // The saved control may have been destroyed, hidden or disabled since; the fallback is the
  // password box, or Cancel while a run has the password box disabled.
  if (target == nullptr || !IsWindow(target) || !IsWindowVisible(target) ||
      !IsWindowEnabled(target)) {
    target = IsWindowEnabled(c_.PasswordEdit) ? c_.PasswordEdit : c_.CancelButton;
  }
  SetFocus(target);
}

}  // namespace kestrane::win32
