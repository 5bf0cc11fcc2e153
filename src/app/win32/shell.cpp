#include "app/win32/shell.h"

#include <shellapi.h>
#include <shlobj.h>

#include "app/win32/save_plan.h"
#include "app/win32/scoped.h"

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
    out.resize(out.size() * 2);
  }
}

bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

std::wstring ShortForm(const std::wstring& path) {
  const DWORD n = GetShortPathNameW(path.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring out(n, L'\0');
  const DWORD got = GetShortPathNameW(path.c_str(), out.data(), n);
  if (got == 0 || got >= n) return {};
  out.resize(got);
  return out;
}

}  // namespace

int OpenDocument(HWND owner, const std::wstring& path, bool wait) {
  // Some viewers take a path with spaces in its folders apart; the file name stays long because
  // the viewer shows it.
  const std::wstring file = LaunchPath(path, ShortForm(path));
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.hwnd = owner;
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return -1;
  UniqueHandle process(info.hProcess);
  if (!wait) return 1;
  DWORD code = STILL_ACTIVE;
  // No process handle: the document went to an application that was already running.
  while (process.Valid()) {
    if (!GetExitCodeProcess(process.Get(), &code) || code != STILL_ACTIVE) break;
    HANDLE waitOn = process.Get();
    MsgWaitForMultipleObjectsEx(1, &waitOn, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return static_cast<int>(code);
}

void OpenWebPage(const std::wstring& verb, const std::wstring& address) {
  ShellExecuteW(nullptr, verb.c_str(), address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace kestrane::win32
