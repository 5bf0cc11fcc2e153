#pragma once
// The window's keyboard, applied to messages as they leave the queue: the controls are plain
// child windows, not a dialog, so Enter, Escape, Tab and the Alt letters are routed here.
#include <windows.h>

#include <functional>

#include "app/win32/keyboard.h"
#include "app/win32/main_view.h"

namespace kestrane::win32 {

// True when msg was a key of window's rules and is used up; act runs what Enter and Escape ask.
// A key held down counts once; a Tab or a mouse press makes the focus the person's choice.
bool RouteKey(const MSG& msg, HWND window, MainView& view,
              const std::function<void(KeyAction)>& act);

}  // namespace kestrane::win32
