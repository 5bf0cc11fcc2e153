/*
 * Routes a window's messages to its WindowObject: Proc stores the object from the creation
 * parameters at WM_NCCREATE and forwards every later message, catching exceptions so that they end
 * the message loop and wait for RethrowFailure.
 */
#include "app/win32/window_object.h"

#include <utility>

namespace kestrane::win32 {

bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW cls = {};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = proc;
  cls.hInstance = instance;
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = name;
  return RegisterClassExW(&cls) != 0;
}

LRESULT CALLBACK WindowObject::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* object = static_cast<WindowObject*>(create->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    object->Attach(window);
  }
  auto* object = reinterpret_cast<WindowObject*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages sent before WM_NCCREATE find no object and get the default handling.
  if (object == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  try {
    return object->OnMessage(message, wParam, lParam);
  } catch (...) {
    // Only the first failure is kept; any later one while the loop winds down is dropped.
    if (!object->failure_) object->failure_ = std::current_exception();
    PostQuitMessage(1);
    return 0;
  }
}

void WindowObject::RethrowFailure() {
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

}  // namespace kestrane::win32
