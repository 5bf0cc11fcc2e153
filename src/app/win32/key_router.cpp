/*
 * Filters each message taken from the queue before it is dispatched, and only looks at messages
 * for the window or one of its children. A mouse press marks the focus as the person's own choice.
 * An Alt letter clicks the first visible, enabled button whose caption marks it. Enter, Escape and
 * Tab go through the rules in keyboard.h and become actions or focus moves.
 */
#include "app/win32/key_router.h"

#include "app/win32/win32_text.h"

namespace kestrane::win32 {
namespace {

bool MovesFocus(MainView& view) {
  // With Ctrl or Alt held, Tab is left to default handling; a negative GetKeyState means the key
  // is down.
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return false;
  const int next = NextTabStop(kTabOrder, GetDlgCtrlID(GetFocus()), GetKeyState(VK_SHIFT) < 0,
                               [&view](int id) { return view.Usable(id); });
  if (next != 0) {
    HWND control = view.ControlById(next);
    view.FocusChosen();
    SetFocus(control);
    // Reaching the password box by Tab selects all of its text, so typing replaces it.
    if (control == view.Get().PasswordEdit) SendMessageW(control, EM_SETSEL, 0, -1);
  }
  return true;
}

// Alt and a control's underlined letter (the key code of a letter is its capital).
bool PressesMnemonic(const MainView& view, wchar_t key) {
  const Controls& c = view.Get();
  for (HWND control : {c.OpenAfterCheck, c.DecryptButton, c.CancelButton}) {
    if (!IsWindowVisible(control) || !IsWindowEnabled(control) ||
        !MatchesMnemonic(WindowText(control), key)) {
      continue;
    }
    // The check box takes the focus before it is clicked; the buttons are clicked without moving
    // it.
    if (control == c.OpenAfterCheck) SetFocus(control);
    SendMessageW(control, BM_CLICK, 0, 0);
    return true;
  }
  return false;
}

}  // namespace

bool RouteKey(const MSG& msg, HWND window, MainView& view,
              const std::function<void(KeyAction)>& act) {
  if (window == nullptr || (msg.hwnd != window && !IsChild(window, msg.hwnd))) return false;
  if (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN) {
    view.FocusChosen();
    return false;
  }
  if (msg.message == WM_SYSCHAR) return PressesMnemonic(view, static_cast<wchar_t>(msg.wParam));
  if (msg.message != WM_KEYDOWN) return false;
  const bool repeat = IsAutoRepeat(static_cast<std::uint32_t>(msg.lParam));
  switch (msg.wParam) {
    case VK_RETURN:
      // A repeated Enter or Escape is still used up, so holding the key never reaches the control.
      if (!repeat)
        act(EnterKeyAction(GetDlgCtrlID(msg.hwnd), view.Usable(IDC_DECRYPT_BUTTON),
                           !view.CancelFocusedByWindow()));
      return true;
    case VK_ESCAPE:
      if (!repeat) act(EscapeKeyAction(view.Usable(IDC_CANCEL_BUTTON)));
      return true;
    case VK_TAB:
      return MovesFocus(view);
    default:
      return false;
  }
}

}  // namespace kestrane::win32
