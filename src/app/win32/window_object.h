#pragma once
// The plumbing between a window and the object that handles its messages.
#include <windows.h>

#include <exception>

namespace kestrane::win32 {

// Registers a window class of the program with the arrow cursor and the dialog background.
bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc);

// An object whose window is created with it as the creation parameter; the window's messages go
// to OnMessage. An exception must not unwind through the system's frames: it ends the message
// loop (WM_QUIT) and waits here until RethrowFailure.
class WindowObject {
 public:
  WindowObject() = default;
  WindowObject(const WindowObject&) = delete;
  WindowObject& operator=(const WindowObject&) = delete;

  // Raises again, outside the system's frames, what escaped a handler.
  void RethrowFailure();

  // For the window class's lpfnWndProc.
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  ~WindowObject() = default;
  // The window has just been made (WM_NCCREATE); it sends messages before CreateWindowEx returns.
  virtual void Attach(HWND window) = 0;
  virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;

 private:
  std::exception_ptr failure_;
};

}  // namespace kestrane::win32
