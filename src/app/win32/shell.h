#pragma once
// The shell and file services the window uses: folders, the program's own path, opening a
// document or a web page.
#include <windows.h>

#include <string>

namespace kestrane::win32 {

// The user's documents folder as the shell reports it; empty when it cannot be had.
std::wstring DocumentsFolder();
std::wstring CurrentDirectory();
std::wstring OwnExecutablePath();
bool PathExists(const std::wstring& path);

// Hands path to the shell for its default verb. -1 when the shell cannot launch it; 1 when
// launched and not waiting; otherwise the launched process's exit code once it has ended, while
// this thread keeps serving its message queue. A WM_QUIT met while waiting ends the wait and is
// posted again, so that the caller's message loop ends as well.
int OpenDocument(HWND owner, const std::wstring& path, bool wait);

// Opens an address with the shell, verb given, no owner window.
void OpenWebPage(const std::wstring& verb, const std::wstring& address);

}  // namespace kestrane::win32
