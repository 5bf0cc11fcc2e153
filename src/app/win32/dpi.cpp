/*
 * Finds a window's DPI and the frame around a client area, preferring the per-window calls looked
 * up at run time and falling back to the system-wide calls where they are missing or fail.
 */
#include "app/win32/dpi.h"

#include "app/win32/system_function.h"

namespace kestrane::win32 {

int WindowDpi(HWND window) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  // Looked up once per process; null where user32 lacks the call.
  static const auto getDpi = SystemFunction<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpi != nullptr) {
    // A result of 0 falls through to the screen's DPI.
    if (const UINT dpi = getDpi(window)) return static_cast<int>(dpi);
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : kBaseDpi;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  // A zero or negative reading falls back to 96.
  return dpi > 0 ? dpi : kBaseDpi;
}

RECT FrameForClient(int width, int height, DWORD style, DWORD exStyle, int dpi) {
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjust =
      SystemFunction<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  RECT frame = {0, 0, width, height};
  // Without the per-DPI call, or when it fails, the frame is measured with the system's metrics
  // and dpi is not used.
  if (adjust == nullptr || !adjust(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi)))
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  return frame;
}

}  // namespace kestrane::win32
