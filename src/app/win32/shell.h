#pragma once
// The shell and file services the window uses: folders, the program's own path, opening a
// document or a web page.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrane::win32 {

// The user's documents folder as the shell reports it; empty when it cannot be had.
std::wstring DocumentsFolder();
std::wstring CurrentDirectory();
std::wstring OwnExecutablePath();
bool PathExists(const std::wstring& path);
bool IsFolder(const std::wstring& path);
// The name of the file at path as the file system keeps it (cleaned up as Windows cleans names);
// the name in path when nothing is there.
std::wstring NameOnDisk(const std::wstring& path);
// What the command line names (what "Open with" and a double-click on an associated file pass),
// each as a full path.
std::vector<std::wstring> CommandLineFiles();

struct ViewerRun {
  bool Launched = false;
  // A viewer process was there to wait for, and ended after RanMs.
  bool Waited = false;
  unsigned long RanMs = 0;
};

// Hands path (its long form: the viewer shows it) to the shell for its default verb. With wait,
// waits for the launched process to end while this thread keeps serving its message queue. A
// WM_QUIT met while waiting ends the wait and is posted again, so that the caller's message
// loop ends as well.
ViewerRun OpenDocument(HWND owner, const std::wstring& path, bool wait);

// Opens an address with the shell, verb given, no owner window.
void OpenWebPage(const std::wstring& verb, const std::wstring& address);

}  // namespace kestrane::win32
