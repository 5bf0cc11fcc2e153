// Drives kestrane-sfx.exe for the tests under Wine, through window messages only (no synthetic
// key presses: a display without a window manager gives no reliable keyboard focus). Input that
// a person makes while the program is busy is posted the way the system queues it: to the
// control under the mouse or with the focus.
//
//   kestrane-sfx-driver COMMAND ARGS...   exit code 0 when it did what was asked, 1 when not
//
// Commands that wait take their limit in seconds as the last argument; they poll, they do not
// measure anything.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "app/win32/control_ids.h"
#include "package/codepage.h"

namespace {

struct ControlName {
  const wchar_t* Name;
  int Id;
};

constexpr ControlName kControls[] = {
    {L"MainGroup", IDC_MAIN_GROUP},           {L"EnterPasswordLabel", IDC_ENTER_PASSWORD_LABEL},
    {L"TitleLabel", IDC_TITLE_LABEL},         {L"ErrorLabel", IDC_ERROR_LABEL},
    {L"SenderLabel", IDC_SENDER_LABEL},       {L"FromLabel", IDC_FROM_LABEL},
    {L"PromptLabel", IDC_PROMPT_LABEL},       {L"NameCaptionLabel", IDC_NAME_CAPTION_LABEL},
    {L"NameLabel", IDC_NAME_LABEL},           {L"ProgressBar", IDC_PROGRESS_BAR},
    {L"PasswordEdit", IDC_PASSWORD_EDIT},     {L"HideTypingCheck", IDC_HIDE_TYPING_CHECK},
    {L"DownloadGroup", IDC_DOWNLOAD_GROUP},   {L"DownloadLabel", IDC_DOWNLOAD_LABEL},
    {L"DownloadButton", IDC_DOWNLOAD_BUTTON}, {L"PicturePanel", IDC_PICTURE_PANEL},
    {L"PictureBox", IDC_PICTURE_BOX},         {L"OpenAfterCheck", IDC_OPEN_AFTER_CHECK},
    {L"DecryptButton", IDC_DECRYPT_BUTTON},   {L"CancelButton", IDC_CANCEL_BUTTON},
};

// The standard ids of the file dialogs' controls and of a message box's text.
constexpr int kFileNameCombo = 0x47c;
constexpr int kFileNameEdit = 0x480;
constexpr int kMessageBoxText = 0xffff;

void Print(const std::wstring& text) {
  // UTF-8 on stdout, whatever the console's code page.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::wstring TextOf(HWND window) {
  const LRESULT n = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  const LRESULT got =
      SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(got));
  return text;
}

// Line breaks shown as \r and \n, so that one control stays on one line of output.
std::wstring Escaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\r') {
      out += L"\\r";
    } else if (c == L'\n') {
      out += L"\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

void Pause() { Sleep(100); }

int Seconds(int argc, wchar_t** argv, int index, int fallback) {
  return argc > index ? _wtoi(argv[index]) : fallback;
}

HWND MainWindow() { return FindWindowW(KESTRANE_MAIN_WINDOW_CLASS, nullptr); }

HWND WaitFor(HWND (*find)(const std::wstring&), const std::wstring& what, int seconds) {
  for (int i = 0; i < seconds * 10; ++i) {
    if (HWND w = find(what)) return w;
    Pause();
  }
  return nullptr;
}

HWND VisibleMain(const std::wstring&) {
  HWND w = MainWindow();
  return w != nullptr && IsWindowVisible(w) ? w : nullptr;
}

struct FindState {
  std::wstring Caption;
  std::wstring Class;
  std::vector<HWND> Found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM state) {
  auto* s = reinterpret_cast<FindState*>(state);
  if (!IsWindowVisible(window)) return TRUE;
  if (!s->Class.empty() && ClassOf(window) != s->Class) return TRUE;
  const std::wstring title = TextOf(window);
  if (s->Class.empty() ? title.find(s->Caption) != std::wstring::npos : title == s->Caption) {
    s->Found.push_back(window);
  }
  return TRUE;
}

// Visible dialogs (message boxes, file dialogs) with exactly this caption.
std::vector<HWND> Dialogs(const std::wstring& caption) {
  FindState state{caption, L"#32770", {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&state));
  return state.Found;
}

HWND FirstDialog(const std::wstring& caption) {
  std::vector<HWND> found = Dialogs(caption);
  return found.empty() ? nullptr : found.front();
}

// Visible top-level windows whose title contains part.
HWND WindowWithTitle(const std::wstring& part) {
  FindState state{part, L"", {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&state));
  return state.Found.empty() ? nullptr : state.Found.front();
}

struct ChildSearch {
  int Id;
  HWND Found;
};

BOOL CALLBACK FindChild(HWND window, LPARAM state) {
  auto* s = reinterpret_cast<ChildSearch*>(state);
  if (GetDlgCtrlID(window) == s->Id) {
    s->Found = window;
    return FALSE;
  }
  return TRUE;
}

HWND Descendant(HWND parent, int id) {
  ChildSearch search{id, nullptr};
  EnumChildWindows(parent, FindChild, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

int IdOf(const std::wstring& name) {
  for (const ControlName& c : kControls) {
    if (name == c.Name) return c.Id;
  }
  return 0;
}

HWND ControlOf(const std::wstring& name) {
  HWND main = MainWindow();
  const int id = IdOf(name);
  return main != nullptr && id != 0 ? Descendant(main, id) : nullptr;
}

// Position and size relative to the parent's client area.
RECT RelativeRect(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

int Dump() {
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  RECT client;
  GetClientRect(main, &client);
  const LONG_PTR style = GetWindowLongPtrW(main, GWL_STYLE);
  const LONG_PTR exStyle = GetWindowLongPtrW(main, GWL_EXSTYLE);
  const bool hasIcon = SendMessageW(main, WM_GETICON, ICON_BIG, 0) != 0;
  Print(L"Window|" + std::to_wstring(IsWindowVisible(main) ? 1 : 0) + L"|client=" +
        std::to_wstring(client.right) + L"x" + std::to_wstring(client.bottom) + L"|sizebox=" +
        std::to_wstring((style & WS_THICKFRAME) != 0) + L"|minbox=" +
        std::to_wstring((style & WS_MINIMIZEBOX) != 0) + L"|maxbox=" +
        std::to_wstring((style & WS_MAXIMIZEBOX) != 0) + L"|topmost=" +
        std::to_wstring((exStyle & WS_EX_TOPMOST) != 0) + L"|icon=" + std::to_wstring(hasIcon) +
        L"|" + Escaped(TextOf(main)));
  for (const ControlName& c : kControls) {
    HWND control = Descendant(main, c.Id);
    if (control == nullptr) {
      Print(std::wstring(c.Name) + L"|missing");
      continue;
    }
    const RECT r = RelativeRect(control);
    std::wstring line =
        std::wstring(c.Name) + L"|" + std::to_wstring(IsWindowVisible(control) ? 1 : 0) + L"|" +
        std::to_wstring(IsWindowEnabled(control) ? 1 : 0) + L"|" + std::to_wstring(r.left) + L"," +
        std::to_wstring(r.top) + L"," + std::to_wstring(r.right - r.left) + L"," +
        std::to_wstring(r.bottom - r.top) + L"|parent=" +
        std::to_wstring(GetDlgCtrlID(GetParent(control)));
    const std::wstring cls = ClassOf(control);
    if (_wcsicmp(cls.c_str(), L"Button") == 0) {
      line += L"|check=" + std::to_wstring(SendMessageW(control, BM_GETCHECK, 0, 0));
    } else if (_wcsicmp(cls.c_str(), L"Edit") == 0) {
      line += L"|pwchar=" + std::to_wstring(SendMessageW(control, EM_GETPASSWORDCHAR, 0, 0));
    } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
      static const wchar_t* const kEllipsis[] = {L"none", L"end", L"path", L"word"};
      line += std::wstring(L"|ellipsis=") +
              kEllipsis[(GetWindowLongPtrW(control, GWL_STYLE) & SS_ELLIPSISMASK) >> 14];
    } else {
      line += L"|-";
    }
    line += L"|" + Escaped(TextOf(control));
    Print(line);
  }
  return 0;
}

// Every visible control lies inside its parent's client area and overlaps no visible sibling.
// Prints "ok", or each fault.
int LayoutCheck() {
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  std::vector<std::pair<const wchar_t*, HWND>> shown;
  for (const ControlName& c : kControls) {
    HWND control = Descendant(main, c.Id);
    if (control != nullptr && IsWindowVisible(control)) shown.emplace_back(c.Name, control);
  }
  std::wstring faults;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const RECT r = RelativeRect(shown[i].second);
    RECT parent;
    GetClientRect(GetParent(shown[i].second), &parent);
    if (r.left < 0 || r.top < 0 || r.right > parent.right || r.bottom > parent.bottom)
      faults += std::wstring(shown[i].first) + L" outside its parent; ";
    for (std::size_t j = i + 1; j < shown.size(); ++j) {
      if (GetParent(shown[j].second) != GetParent(shown[i].second)) continue;
      const RECT o = RelativeRect(shown[j].second);
      RECT both;
      if (IntersectRect(&both, &r, &o))
        faults += std::wstring(shown[i].first) + L" overlaps " + shown[j].first + L"; ";
    }
  }
  Print(faults.empty() ? L"ok" : faults);
  return 0;
}

// Screen rectangle of the main window, as WIDTHxHEIGHT+LEFT+TOP.
int Geometry() {
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  RECT r;
  GetWindowRect(main, &r);
  Print(std::to_wstring(r.right - r.left) + L"x" + std::to_wstring(r.bottom - r.top) + L"+" +
        std::to_wstring(r.left) + L"+" + std::to_wstring(r.top));
  return 0;
}

// Pixels of the control on screen that are clearly red.
int RedPixels(const std::wstring& name) {
  HWND control = ControlOf(name);
  if (control == nullptr) return 1;
  RECT r;
  GetWindowRect(control, &r);
  HDC screen = GetDC(nullptr);
  int red = 0;
  for (LONG y = r.top; y < r.bottom; ++y) {
    for (LONG x = r.left; x < r.right; ++x) {
      const COLORREF c = GetPixel(screen, x, y);
      if (c != CLR_INVALID && GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80) ++red;
    }
  }
  ReleaseDC(nullptr, screen);
  Print(std::to_wstring(red));
  return 0;
}

int Click(HWND control) {
  if (control == nullptr) return 1;
  PostMessageW(control, BM_CLICK, 0, 0);
  return 0;
}

int Key(const std::wstring& name, const std::wstring& key) {
  HWND control = name == L"Window" ? MainWindow() : ControlOf(name);
  if (control == nullptr) return 1;
  WPARAM vk = 0;
  if (key == L"return") vk = VK_RETURN;
  if (key == L"escape") vk = VK_ESCAPE;
  if (key == L"tab") vk = VK_TAB;
  // A key held down: the system repeats the key-down with bit 30 set, the key was down before.
  const bool held = key == L"return-held";
  if (held) vk = VK_RETURN;
  if (vk == 0) return 2;
  PostMessageW(control, WM_KEYDOWN, vk, 1);
  if (held) {
    for (int i = 0; i < 3; ++i) PostMessageW(control, WM_KEYDOWN, vk, 0x40000001);
  }
  PostMessageW(control, WM_KEYUP, vk, 0xC0000001);
  return 0;
}

// What the system does at log-off: asks the window, then tells it whether the session ends.
// Ending, it then ends the process, as the system does; called off (another program refused),
// the process goes on. Prints the window's answer to the question.
int EndSession(int seconds, bool calledOff) {
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  DWORD pid = 0;
  GetWindowThreadProcessId(main, &pid);
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return 1;
  DWORD_PTR answer = 0;
  const UINT timeout = static_cast<UINT>(seconds) * 1000;
  if (!SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, timeout,
                           &answer)) {
    CloseHandle(process);
    return 1;
  }
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(main, WM_ENDSESSION, calledOff ? FALSE : TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL,
                      timeout, &ignored);
  if (!calledOff) {
    TerminateProcess(process, 0);
    WaitForSingleObject(process, timeout);
  }
  CloseHandle(process);
  Print(answer ? L"yes" : L"no");
  return 0;
}

// The window's hook that holds a run at a bar position: percent 1 to 100 holds the runs that
// reach it, 0 lets a held one go on.
constexpr WPARAM kAskHeld = 0xFFFF;
int HoldAt(WPARAM percent) {
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(main, RegisterWindowMessageW(L"Kestrane.HoldRunForTest"), percent, 0,
                             SMTO_NORMAL, 10000, &ignored)
             ? 0
             : 1;
}

// Waits for a run to be held by the hold in force; prints the bar position it waits at.
int WaitHeld(int seconds) {
  const UINT message = RegisterWindowMessageW(L"Kestrane.HoldRunForTest");
  for (int i = 0; i < seconds * 10; ++i) {
    DWORD_PTR held = 0;
    HWND main = MainWindow();
    if (main != nullptr &&
        SendMessageTimeoutW(main, message, kAskHeld, 0, SMTO_NORMAL, 10000, &held) && held) {
      Print(std::to_wstring(held));
      return 0;
    }
    Pause();
  }
  Print(MainWindow() != nullptr ? L"not held" : L"no window");
  return 1;
}

// Holds a file open as many editors do, without letting it be deleted, until the file release
// exists (or seconds pass). Prints "held" once it holds it.
int Hold(const std::wstring& path, const std::wstring& release, int seconds) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  Print(L"held");
  for (int i = 0;
       i < seconds * 10 && GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
    Pause();
  }
  CloseHandle(h);
  return 0;
}

// Whether the box with this caption is owned by the main window, and on top as the window is.
int BoxOwner(const std::wstring& caption) {
  HWND main = MainWindow();
  HWND box = FirstDialog(caption);
  if (main == nullptr || box == nullptr) return 1;
  const bool topmost = (GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  Print(std::wstring(GetWindow(box, GW_OWNER) == main ? L"owned" : L"unowned") +
        (topmost ? L" topmost" : L""));
  return 0;
}

// One of the program's test hooks, a message registered under name.
int SendHook(const wchar_t* name, WPARAM value) {
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  const UINT message = RegisterWindowMessageW(name);
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutW(main, message, value, 0, SMTO_NORMAL, 10000, &ignored) != 0 ? 0 : 1;
}

// A live DPI change, made by the program itself on this message (see the window's test hook).
int SetDpi(int dpi) { return SendHook(L"Kestrane.ChangeDpiForTest", static_cast<WPARAM>(dpi)); }

// A control's text from UTF-8 in hex, so that any character reaches it whole.
int SetTextHex(HWND control, const std::wstring& hex) {
  if (control == nullptr) return 1;
  std::string utf8;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    utf8 += static_cast<char>(std::wcstol(hex.substr(i, 2).c_str(), nullptr, 16));
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
  SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  return TextOf(control) == text ? 0 : 1;
}

// The bytes the system types for every character of the Basic Multilingual Plane (and a pair
// beyond it) in the code page, against the rule every front end shares: "ok", or the characters
// where they differ.
int CodePageCheck(UINT codePage) {
  std::wstring differ;
  const auto compare = [&](std::wstring_view text) {
    char system[8] = {};
    const int n = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                      system, sizeof system, nullptr, nullptr);
    char utf8[8] = {};
    const int m = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8,
                                      sizeof utf8, nullptr, nullptr);
    std::string shared;
    kestrane::Utf8ToCodePageAsTyped(std::string_view(utf8, static_cast<std::size_t>(m)),
                                    static_cast<kestrane::CodePage>(codePage), shared);
    if (shared != std::string_view(system, static_cast<std::size_t>(n > 0 ? n : 0)) &&
        differ.size() < 400) {
      wchar_t code[16];
      swprintf(code, 16, L"U+%04X ", static_cast<unsigned>(text[0]));
      differ += code;
    }
  };
  for (unsigned c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    const wchar_t one = static_cast<wchar_t>(c);
    compare(std::wstring_view(&one, 1));
  }
  compare(L"\xD83D\xDE00");
  Print(differ.empty() ? L"ok" : differ);
  return 0;
}

// The name of the control with this id, or "none".
int PrintName(int id) {
  for (const ControlName& c : kControls) {
    if (c.Id == id) {
      Print(c.Name);
      return 0;
    }
  }
  Print(L"none");
  return 0;
}

int Focused() {
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info)) return 1;
  return PrintName(info.hwndFocus != nullptr ? GetDlgCtrlID(info.hwndFocus) : 0);
}

// A message box: its text on one line.
int BoxText(const std::wstring& caption, int seconds) {
  HWND box = WaitFor(FirstDialog, caption, seconds);
  if (box == nullptr) return 1;
  HWND text = GetDlgItem(box, kMessageBoxText);
  Print(text != nullptr ? Escaped(TextOf(text)) : L"");
  return 0;
}

int PressBoxButton(const std::wstring& caption, int button, int seconds) {
  HWND box = WaitFor(FirstDialog, caption, seconds);
  if (box == nullptr) return 1;
  HWND control = GetDlgItem(box, button);
  if (control == nullptr) return 1;
  PostMessageW(control, BM_CLICK, 0, 0);
  return 0;
}

HWND FileNameControl(HWND dialog) {
  if (HWND combo = Descendant(dialog, kFileNameCombo)) return combo;
  return Descendant(dialog, kFileNameEdit);
}

// A file dialog: prints the file name it proposes, then enters path (unless "-") and presses OK,
// or Cancel for "cancel".
int FileDialog(const std::wstring& caption, const std::wstring& path, int seconds) {
  HWND dialog = WaitFor(FirstDialog, caption, seconds);
  if (dialog == nullptr) return 1;
  HWND name = nullptr;
  for (int i = 0; i < seconds * 10 && name == nullptr; ++i) {
    name = FileNameControl(dialog);
    if (name == nullptr) Pause();
  }
  if (name == nullptr) return 1;
  // Wine shows the dialog a moment before it fills in the proposed name (an Open dialog has none).
  for (int i = 0; i < 20 && TextOf(name).empty(); ++i) Pause();
  Print(TextOf(name));
  if (path == L"cancel") {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    return 0;
  }
  if (path != L"-") SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  return 0;
}

int SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return 1;
  Print(path);
  return 0;
}

int TempFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, path) == 0) return 1;
  Print(path);
  return 0;
}

// The downloaded-file marker of a file: its lines joined with '|', or "none".
int ReadZone(const std::wstring& path) {
  HANDLE h = CreateFileW((path + L":Zone.Identifier").c_str(), GENERIC_READ, FILE_SHARE_READ,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    Print(L"none");
    return 0;
  }
  char buffer[4096];
  DWORD got = 0;
  ReadFile(h, buffer, sizeof(buffer), &got, nullptr);
  CloseHandle(h);
  std::wstring text;
  for (DWORD i = 0; i < got; ++i) {
    if (buffer[i] == '\n') {
      text += L'|';
    } else if (buffer[i] != '\r') {
      text += static_cast<wchar_t>(static_cast<unsigned char>(buffer[i]));
    }
  }
  Print(text);
  return 0;
}

int WriteZone(const std::wstring& path) {
  HANDLE h = CreateFileW((path + L":Zone.Identifier").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  static const char kMarker[] = "[ZoneTransfer]\r\nZoneId=3\r\n";
  DWORD written = 0;
  const BOOL ok = WriteFile(h, kMarker, sizeof(kMarker) - 1, &written, nullptr);
  CloseHandle(h);
  return ok ? 0 : 1;
}

// The selection of an edit box as START,END and the length of its text.
int Selection(const std::wstring& name) {
  HWND control = ControlOf(name);
  if (control == nullptr) return 1;
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(control, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  Print(std::to_wstring(start) + L"," + std::to_wstring(end) + L" of " +
        std::to_wstring(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0)));
  return 0;
}

// The progress bar as VISIBLE POSITION.
int Bar() {
  HWND bar = ControlOf(L"ProgressBar");
  if (bar == nullptr) return 1;
  DWORD_PTR pos = 0;
  if (!SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 5000, &pos)) return 1;
  Print(std::to_wstring(IsWindowVisible(bar) ? 1 : 0) + L" " + std::to_wstring(pos));
  return 0;
}

// Waits up to seconds for the bar to appear, then, until the Decrypt button is enabled again
// (the final copy included), asks the window every 20 ms for an answer (WM_NULL) and reads the
// bar. Prints the longest wait for an answer in milliseconds, the number of questions and how
// many different bar positions were seen.
int WatchResponsive(int seconds) {
  HWND main = MainWindow();
  HWND bar = ControlOf(L"ProgressBar");
  HWND decrypt = ControlOf(L"DecryptButton");
  if (main == nullptr || bar == nullptr || decrypt == nullptr) return 1;
  int waited = 0;
  while (!IsWindowVisible(bar)) {
    if (++waited > seconds * 100) return 1;
    Sleep(10);
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double longest = 0;
  int samples = 0;
  std::vector<DWORD_PTR> positions;
  while (IsWindow(main) && !IsWindowEnabled(decrypt)) {
    LARGE_INTEGER before;
    LARGE_INTEGER after;
    QueryPerformanceCounter(&before);
    DWORD_PTR ignored = 0;
    const bool answered =
        SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored) != 0;
    QueryPerformanceCounter(&after);
    const double ms =
        double(after.QuadPart - before.QuadPart) * 1000.0 / double(frequency.QuadPart);
    if (!answered && IsWindow(main)) longest = std::max(longest, 10000.0);
    longest = std::max(longest, ms);
    ++samples;
    DWORD_PTR pos = 0;
    const bool read = IsWindowVisible(bar) &&
                      SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 10000, &pos) != 0;
    if (read && std::find(positions.begin(), positions.end(), pos) == positions.end()) {
      positions.push_back(pos);
    }
    Sleep(20);
  }
  Print(L"longest=" + std::to_wstring(static_cast<int>(longest)) + L" samples=" +
        std::to_wstring(samples) + L" positions=" + std::to_wstring(positions.size()));
  return 0;
}

// What an impatient person does while the command runs: Enter in the password box and two
// clicks on the Decrypt button, queued as the system queues them. Waits up to seconds for the
// command to be running (the bar shown, Decrypt disabled) and queues them at once.
// With "now", queues them at once, whatever the window is doing.
int QueueInput(int seconds, bool now) {
  HWND password = ControlOf(L"PasswordEdit");
  HWND decrypt = ControlOf(L"DecryptButton");
  HWND bar = ControlOf(L"ProgressBar");
  if (password == nullptr || decrypt == nullptr || bar == nullptr) return 1;
  for (int i = 0; !now && !(IsWindowVisible(bar) && !IsWindowEnabled(decrypt)); ++i) {
    if (i > seconds * 200) return 1;
    Sleep(5);
  }
  PostMessageW(password, WM_KEYDOWN, VK_RETURN, 0x001C0001);
  PostMessageW(password, WM_KEYUP, VK_RETURN, 0xC01C0001);
  RECT r;
  GetClientRect(decrypt, &r);
  const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  for (int i = 0; i < 2; ++i) {
    PostMessageW(decrypt, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(decrypt, WM_LBUTTONUP, 0, at);
  }
  return 0;
}

// A mouse press on a control, posted as the system queues it.
int Press(const std::wstring& name) {
  HWND control = ControlOf(name);
  if (control == nullptr) return 1;
  RECT r;
  GetClientRect(control, &r);
  const LPARAM at = MAKELPARAM(r.right / 2, r.bottom / 2);
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(control, WM_LBUTTONUP, 0, at);
  return 0;
}

// Another program's window takes the foreground for a moment, then the program's window gets
// it back, as when the user switches away and back.
int SwitchAway() {
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  HWND other = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"elsewhere", WS_POPUP | WS_VISIBLE, 0, 0,
                               200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (other == nullptr) return 1;
  SetForegroundWindow(other);
  SetFocus(other);
  for (int i = 0; i < 5; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    Pause();
  }
  const bool away = GetForegroundWindow() == other;
  SetForegroundWindow(main);
  DestroyWindow(other);
  for (int i = 0; i < 5; ++i) Pause();
  return away ? 0 : 1;
}

// Waits for the bar to reach percent, then at once makes one of the ways out of a running
// command: "cancel" (a click on Cancel), "escape" (the key, to the password box) or "close-box".
// Prints the bar's position at that moment.
int StopAt(int percent, const std::wstring& how, int seconds) {
  HWND main = MainWindow();
  HWND bar = ControlOf(L"ProgressBar");
  if (main == nullptr || bar == nullptr) return 1;
  DWORD_PTR pos = 0;
  for (int i = 0; i < seconds * 200; ++i) {
    if (IsWindowVisible(bar) &&
        SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_NORMAL, 5000, &pos) != 0 &&
        pos >= static_cast<DWORD_PTR>(percent)) {
      break;
    }
    Sleep(5);
  }
  if (pos < static_cast<DWORD_PTR>(percent)) return 1;
  if (how == L"cancel") {
    Press(L"CancelButton");
  } else if (how == L"escape") {
    Key(L"PasswordEdit", L"escape");
  } else if (how == L"close-box") {
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else {
    return 2;
  }
  Print(std::to_wstring(pos));
  return 0;
}

// The control made right before this one in the same parent (the label a screen reader names
// an edit box after).
int Previous(const std::wstring& name) {
  HWND control = ControlOf(name);
  if (control == nullptr) return 1;
  return PrintName(GetDlgCtrlID(GetWindow(control, GW_HWNDPREV)));
}

BOOL CALLBACK FindShownTip(HWND window, LPARAM found) {
  if (IsWindowVisible(window) && _wcsicmp(ClassOf(window).c_str(), TOOLTIPS_CLASSW) == 0) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// The mouse rests on a control: prints the tooltip that comes up, once it does.
int Hover(const std::wstring& name, int seconds) {
  HWND control = ControlOf(name);
  if (control == nullptr) return 1;
  RECT r;
  GetWindowRect(control, &r);
  const POINT at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  SetCursorPos(at.x, at.y);
  for (int waited = 0; waited < seconds * 1000; waited += 100) {
    // A move now and then, as a hand on a mouse makes: the tooltip learns of the mouse from them.
    if (waited % 1500 == 0) {
      POINT client = at;
      ScreenToClient(control, &client);
      PostMessageW(control, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
    }
    Sleep(100);
    HWND tip = nullptr;
    EnumWindows(FindShownTip, reinterpret_cast<LPARAM>(&tip));
    if (tip != nullptr) {
      Print(Escaped(TextOf(tip)));
      return 0;
    }
  }
  return 1;
}

// How many icons a program file carries.
// The private result files in a folder, one line each: "NAME hidden" or "NAME shown".
int ResultFiles(const std::wstring& folder) {
  std::wstring dir = folder;
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW((dir + L"~kst*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    Print(std::wstring(found.cFileName) +
          ((found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) ? L" hidden" : L" shown"));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return 0;
}

int IconCount(const std::wstring& path) {
  Print(std::to_wstring(ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0)));
  return 0;
}

int Usage() {
  Print(
      L"commands: wait-main S | wait-gone S | dump | geometry | layout-check | focused |\n"
      L"  red-pixels NAME |\n"
      L"  set-text NAME TEXT | click NAME | key NAME return|escape|tab | close |\n"
      L"  box-text CAPTION S | box-count CAPTION | box-press CAPTION ID S |\n"
      L"  file-dialog CAPTION PATH|-|cancel S | wait-title PART S | close-title PART |\n"
      L"  documents | temp | zone-read PATH | zone-write PATH | selection NAME | bar |\n"
      L"  watch-responsive S | queue-input S [now] | press NAME | switch-away | close-box |\n"
      L"  icon-count PATH | stop-at PERCENT cancel|escape|close-box S | rename FROM TO |\n"
      L"  previous NAME | hover NAME S | result-files FOLDER | end-session S [called-off] |\n"
      L"  hold-at PERCENT | wait-held S | hide PATH |\n"
      L"  hold PATH RELEASE S | box-owner CAPTION | set-dpi DPI |\n"
      L"  key NAME return-held | set-text-hex NAME UTF8HEX | no-documents |\n"
      L"  codepage-check CODEPAGE");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Rectangles as the program sees them, whatever the DPI.
  SetProcessDPIAware();
  if (argc < 2) return Usage();
  const std::wstring command = argv[1];
  const std::wstring a = argc > 2 ? argv[2] : L"";
  const std::wstring b = argc > 3 ? argv[3] : L"";
  if (command == L"wait-main") return WaitFor(VisibleMain, L"", Seconds(argc, argv, 2, 20)) ? 0 : 1;
  if (command == L"wait-gone") {
    for (int i = 0; i < Seconds(argc, argv, 2, 20) * 10; ++i) {
      if (MainWindow() == nullptr) return 0;
      Pause();
    }
    return 1;
  }
  if (command == L"dump") return Dump();
  if (command == L"geometry") return Geometry();
  if (command == L"layout-check") return LayoutCheck();
  if (command == L"focused") return Focused();
  if (command == L"red-pixels") return RedPixels(a);
  if (command == L"set-text") {
    HWND control = ControlOf(a);
    if (control == nullptr) return 1;
    SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(b.c_str()));
    return 0;
  }
  if (command == L"click") return Click(ControlOf(a));
  if (command == L"key") return Key(a, b);
  if (command == L"end-session") return EndSession(Seconds(argc, argv, 2, 30), b == L"called-off");
  if (command == L"hold-at") return HoldAt(static_cast<WPARAM>(_wtoi(a.c_str())));
  if (command == L"wait-held") return WaitHeld(Seconds(argc, argv, 2, 60));
  // What a power cut leaves: a file hidden as the program hides its private ones.
  if (command == L"hide") return SetFileAttributesW(a.c_str(), FILE_ATTRIBUTE_HIDDEN) ? 0 : 1;
  if (command == L"hold") return Hold(a, b, Seconds(argc, argv, 4, 120));
  if (command == L"box-owner") return BoxOwner(a);
  if (command == L"set-dpi") return SetDpi(_wtoi(a.c_str()));
  if (command == L"set-text-hex") return SetTextHex(ControlOf(a), b);
  if (command == L"no-documents") return SendHook(L"Kestrane.NoDocumentsForTest", 1);
  if (command == L"codepage-check") return CodePageCheck(static_cast<UINT>(_wtoi(a.c_str())));
  if (command == L"close") {
    HWND main = MainWindow();
    if (main == nullptr) return 1;
    PostMessageW(main, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == L"box-text") return BoxText(a, Seconds(argc, argv, 3, 20));
  if (command == L"box-count") {
    Print(std::to_wstring(Dialogs(a).size()));
    return 0;
  }
  if (command == L"box-press")
    return PressBoxButton(a, _wtoi(b.c_str()), Seconds(argc, argv, 4, 20));
  if (command == L"file-dialog") return FileDialog(a, b, Seconds(argc, argv, 4, 20));
  if (command == L"wait-title")
    return WaitFor(WindowWithTitle, a, Seconds(argc, argv, 3, 20)) ? 0 : 1;
  if (command == L"close-title") {
    HWND w = WindowWithTitle(a);
    if (w == nullptr) return 1;
    PostMessageW(w, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == L"documents") return SpecialFolder(CSIDL_PERSONAL);
  if (command == L"temp") return TempFolder();
  if (command == L"zone-read") return ReadZone(a);
  if (command == L"zone-write") return WriteZone(a);
  if (command == L"selection") return Selection(a);
  if (command == L"bar") return Bar();
  if (command == L"watch-responsive") return WatchResponsive(Seconds(argc, argv, 2, 30));
  if (command == L"queue-input") return QueueInput(Seconds(argc, argv, 2, 60), b == L"now");
  if (command == L"press") return Press(a);
  if (command == L"switch-away") return SwitchAway();
  if (command == L"icon-count") return IconCount(a);
  if (command == L"result-files") return ResultFiles(a);
  if (command == L"previous") return Previous(a);
  if (command == L"hover") return Hover(a, Seconds(argc, argv, 3, 10));
  // A rename as any program makes it, through the system (sharing rules included).
  if (command == L"rename") return MoveFileExW(a.c_str(), b.c_str(), 0) ? 0 : 1;
  if (command == L"stop-at") return StopAt(_wtoi(a.c_str()), b, Seconds(argc, argv, 4, 60));
  if (command == L"close-box") {
    // What the close box sends once clicked.
    HWND main = MainWindow();
    if (main == nullptr) return 1;
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    return 0;
  }
  return Usage();
}
