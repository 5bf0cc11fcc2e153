#pragma once
// The window's dots per inch: its layout is drawn at 96 and scaled to the monitor it is on.
#include <windows.h>

namespace kestrane::win32 {

inline constexpr int kBaseDpi = 96;
// WM_DPICHANGED (Windows 8.1 and later): the window moved to a monitor of another DPI.
inline constexpr UINT kDpiChangedMessage = 0x02E0;

// The window's DPI (its monitor's, for a per-monitor aware program); the screen's where the
// system cannot tell per window.
int WindowDpi(HWND window);

// A length of the 96-DPI layout at dpi.
inline int Scale(int value, int dpi) { return MulDiv(value, dpi, kBaseDpi); }

// The window rectangle around a client area of the given size at dpi.
RECT FrameForClient(int width, int height, DWORD style, DWORD exStyle, int dpi);

}  // namespace kestrane::win32
