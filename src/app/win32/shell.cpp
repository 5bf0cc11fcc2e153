/*
 * Wraps the shell and file services the window needs: folder lookups, the program's own path, file
 * checks, the command line's files as full paths, and handing a document or address to the shell.
 * The functions share no state; OpenDocument alone can block, serving this thread's messages while
 * it waits for a viewer.
 */
#include "app/win32/shell.h"

#include <shellapi.h>
#include <shlobj.h>

#include "app/win32/scoped.h"
#include "platform/long_path_win32.h"

namespace kestrane::win32 {

std::wstring DocumentsFolder() {
  PIDLIST_ABSOLUTE items = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &items)) || items == nullptr) {
    return {};
  }
  wchar_t buffer[MAX_PATH] = {};
  const BOOL ok = SHGetPathFromIDListW(items, buffer);
  CoTaskMemFree(items);
  return ok ? std::wstring(buffer) : std::wstring();
}

std::wstring CurrentDirectory() {
  // The first call asks for the size with its terminator and the second returns the length without
  // it, so got < n on success; a directory that grew between the calls gives an empty result.
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring out(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, out.data());
  out.resize(got < n ? got : 0);
  return out;
}

std::wstring OwnExecutablePath() {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, out.data(), static_cast<DWORD>(out.size()));
    if (n == 0) return {};
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    // n equal to the buffer size means the path was cut off, so the buffer doubles, 260 to 520 and
    // on, until the path fits.
    out.resize(out.size() * 2);
  }
}

bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(LongPathForm(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::wstring NameOnDisk(const std::wstring& path) {
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW(LongPathForm(path).c_str(), &found);
  // With no match the name is whatever follows the last separator; with no separator, npos + 1 is
  // 0 and the whole path is kept, so C:\a\b.txt gives b.txt.
  if (search == INVALID_HANDLE_VALUE) return path.substr(path.find_last_of(L"\\/:") + 1);
  FindClose(search);
  return found.cFileName;
}

namespace {

std::wstring FullPath(const std::wstring& named) {
  const DWORD n = GetFullPathNameW(named.c_str(), 0, nullptr, nullptr);
  if (n == 0) return named;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(named.c_str(), n, full.data(), nullptr);
  // A path that changed length between the two calls falls back to the name as given.
  if (got == 0 || got >= n) return named;
  full.resize(got);
  return full;
}

}  // namespace

std::vector<std::wstring> CommandLineFiles() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr) return {};
  std::vector<std::wstring> named;
  // Element 0 is the program itself, and empty arguments are skipped.
  for (int i = 1; i < count; ++i)
    if (args[i][0] != L'\0') named.push_back(FullPath(args[i]));
  LocalFree(args);
  return named;
}

ViewerRun OpenDocument(HWND owner, const std::wstring& path, bool wait) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // NOASYNC makes the launch finish before the call returns; NOCLOSEPROCESS asks for the process
  // handle waited on below.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.hwnd = owner;
  info.lpFile = path.c_str();
  info.nShow = SW_SHOWNORMAL;
  ViewerRun run;
  // Timed from before the launch, so RanMs includes the time the shell took to start the viewer.
  const ULONGLONG started = GetTickCount64();
  if (!ShellExecuteExW(&info)) return run;
  run.Launched = true;
  UniqueHandle process(info.hProcess);
  // No process handle: the document went to an application that was already running.
  if (!wait || !process.Valid()) return run;
  DWORD code = STILL_ACTIVE;
  while (GetExitCodeProcess(process.Get(), &code) && code == STILL_ACTIVE) {
    HANDLE waitOn = process.Get();
    // Wakes when the viewer ends or input arrives, including input already in the queue.
    MsgWaitForMultipleObjectsEx(1, &waitOn, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        return run;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  run.Waited = true;
  run.RanMs = static_cast<unsigned long>(GetTickCount64() - started);
  return run;
}

void OpenWebPage(const std::wstring& verb, const std::wstring& address) {
  ShellExecuteW(nullptr, verb.c_str(), address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace kestrane::win32
