#include "app/win32/main_view.h"

#include <commctrl.h>

#include <string_view>

#include "app/win32/control_ids.h"

namespace kestrane::win32 {
namespace {

constexpr COLORREF kErrorColour = RGB(255, 0, 0);
// The frame of a group box without a caption starts half a text line down.
constexpr int kGroupFrameTop = 6;

HFONT MakeFont(int height, int width, int weight) {
  return CreateFontW(height, width, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                     OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
}

LRESULT CALLBACK HandCursorProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                DWORD_PTR) {
  if (message == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  return DefSubclassProc(control, message, wParam, lParam);
}

}  // namespace

void SetText(HWND control, const std::wstring& text) { SetWindowTextW(control, text.c_str()); }

void Show(HWND control, bool visible) { ShowWindow(control, visible ? SW_SHOW : SW_HIDE); }

MainView::MainView(HINSTANCE instance, const frontend::Texts& texts)
    : instance_(instance), texts_(texts) {}

void MainView::Create(HWND window) {
  window_ = window;
  font_.Reset(MakeFont(11, 7, FW_NORMAL));
  boldFont_.Reset(MakeFont(11, 7, FW_BOLD));
  titleFont_.Reset(MakeFont(22, 7, FW_BOLD));
  SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
  for (const ControlPlacement& entry : Layout()) {
    HWND parent = window_;
    switch (entry.In) {
      case Parent::Window:
        break;
      case Parent::MainGroup:
        parent = c_.MainGroup;
        break;
      case Parent::DownloadGroup:
        parent = c_.DownloadGroup;
        break;
      case Parent::PicturePanel:
        parent = c_.PicturePanel;
        break;
    }
    const std::wstring text = entry.TextId != 0 ? texts_.Get(entry.TextId) : std::wstring();
    HWND control = CreateWindowExW(entry.ExStyle, entry.Class, text.c_str(), WS_CHILD | entry.Style,
                                   entry.X, entry.Y, entry.Width, entry.Height, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.Id)),
                                   instance_, nullptr);
    const HFONT font = entry.Font == Face::Bold    ? boldFont_.Get()
                       : entry.Font == Face::Title ? titleFont_.Get()
                                                   : font_.Get();
    if (control != nullptr) {
      SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      // The panes find the view that paints them.
      if (std::wstring_view(entry.Class) == kPaneClass)
        SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    c_.*entry.Member = control;
  }
  SendMessageW(c_.ProgressBar, PBM_SETRANGE32, 0, 100);
  SendMessageW(c_.HideTypingCheck, BM_SETCHECK, BST_CHECKED, 0);
  SetWindowSubclass(c_.DownloadButton, HandCursorProc, 1, 0);
  // Focus rectangles and mnemonic underlines stay visible: the keyboard is the usual way here.
  SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL),
               0);
  SendMessageW(c_.PasswordEdit, EM_SETPASSWORDCHAR, 0, 0);
  SendMessageW(c_.PasswordEdit, EM_SETPASSWORDCHAR, L'*', 0);
  SetText(c_.DownloadLabel, texts_.Get(IDS_DOWNLOAD_OFFER));
  SetText(c_.OpenAfterCheck, texts_.Get(IDS_OPEN_AFTER));
  SetText(c_.DecryptButton, texts_.Get(IDS_DECRYPT));
  // A missing picture leaves its area blank.
  picture_.Reset(static_cast<HBITMAP>(LoadImageW(instance_, L"SFX_1", IMAGE_BITMAP, 0, 0, 0)));
}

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
      return SendMessageW(GetAncestor(pane, GA_ROOT), message, wParam, lParam);
    case WM_PAINT:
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
    frame.top += kGroupFrameTop;
    DrawEdge(paint.Dc(), &frame, EDGE_ETCHED, BF_RECT);
  } else if (pane == c_.PictureBox && picture_.Get() != nullptr) {
    BITMAP info = {};
    GetObjectW(picture_.Get(), sizeof(info), &info);
    MemoryDc source(paint.Dc(), picture_.Get());
    SetStretchBltMode(paint.Dc(), COLORONCOLOR);
    StretchBlt(paint.Dc(), 0, 0, client.right, client.bottom, source.Get(), 0, 0, info.bmWidth,
               info.bmHeight, SRCCOPY);
  }
}

LRESULT MainView::StaticColours(HDC dc, HWND control) const {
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
  Show(c_.SenderLabel, display.FromVisible);
  Show(c_.DownloadGroup, display.DownloadVisible);
  SetText(c_.TitleLabel, display.Title);
  SetText(c_.NameCaptionLabel, display.NameCaption);
  SetText(c_.PromptLabel, display.Prompt);
  SetText(window_, display.Title);
}

void MainView::ShowMessageLine(const std::wstring& text, bool error) {
  errorRed_ = error;
  SetText(c_.ErrorLabel, text);
  Show(c_.ErrorLabel, true);
  InvalidateRect(c_.ErrorLabel, nullptr, TRUE);
}

void MainView::ClearMessageLine() {
  SetText(c_.ErrorLabel, L"");
  Show(c_.ErrorLabel, false);
}

void MainView::ShowBar(int position) {
  SendMessageW(c_.ProgressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  if (!IsWindowVisible(c_.ProgressBar)) Show(c_.ProgressBar, true);
}

void MainView::HideBar() { Show(c_.ProgressBar, false); }

void MainView::SetBusy(bool busy) {
  for (HWND control : {c_.PasswordEdit, c_.HideTypingCheck, c_.OpenAfterCheck, c_.DecryptButton})
    EnableWindow(control, busy ? FALSE : TRUE);
  HWND focus = GetFocus();
  if (busy) {
    SetFocus(c_.CancelButton);
  } else if (GetActiveWindow() == window_ &&
             (focus == nullptr || focus == window_ || focus == c_.CancelButton)) {
    FocusPassword(false);
  }
}

CheckState MainView::OpenAfter() const {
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
  SendMessageW(c_.PasswordEdit, EM_SETPASSWORDCHAR, hide ? L'*' : 0, 0);
  InvalidateRect(c_.PasswordEdit, nullptr, TRUE);
}

void MainView::FocusPassword(bool selectAll) {
  lastFocus_ = c_.PasswordEdit;
  SetFocus(c_.PasswordEdit);
  if (selectAll) SendMessageW(c_.PasswordEdit, EM_SETSEL, 0, -1);
}

void MainView::OnActivate(WPARAM wParam) {
  if (LOWORD(wParam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus != nullptr && IsChild(window_, focus)) lastFocus_ = focus;
    return;
  }
  if (HIWORD(wParam) != 0) return;  // minimised
  HWND target = lastFocus_;
  if (target == nullptr || !IsWindow(target) || !IsWindowVisible(target) ||
      !IsWindowEnabled(target)) {
    target = IsWindowEnabled(c_.PasswordEdit) ? c_.PasswordEdit : c_.CancelButton;
  }
  SetFocus(target);
}

}  // namespace kestrane::win32
