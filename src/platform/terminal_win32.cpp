/*
 * Windows side of the terminal interface. It reads prompted lines from the console itself with
 * echo off for secrets, reads standard input byte by byte, builds UTF-8 arguments from the wide
 * command line, and switches console output to UTF-8 until exit. The console control handler runs
 * on another thread and reads g_consoleIn, g_savedMode and g_echoOff to put echo back if the
 * process ends mid-read. It also reads a single noted path to delete, so each RemoveOnInterrupt
 * call replaces the path noted before.
 */
#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "base/secure_wipe.h"
#include "platform/terminal.h"
#include "platform/utf16_win32.h"

namespace kestrane {
namespace {

// State the console control handler (another thread) reads.
wchar_t g_removePath[MAX_PATH * 4];
// Cleared while g_removePath is rewritten and set only once the copy is complete.
volatile LONG g_haveRemovePath = 0;
// The console input whose mode is in g_savedMode while ReadTerminalLine has changed it; otherwise
// INVALID_HANDLE_VALUE.
HANDLE g_consoleIn = INVALID_HANDLE_VALUE;
DWORD g_savedMode = 0;
volatile LONG g_echoOff = 0;
// The code page to put back at exit; 0 when PrepareConsole changed nothing.
UINT g_savedOutputCodePage = 0;

// Runs for Ctrl-C, console close and similar events: it puts echo back and deletes the noted file
// before default handling ends the process.
BOOL WINAPI OnConsoleControl(DWORD) {
  if (g_echoOff) SetConsoleMode(g_consoleIn, g_savedMode);
  // Best effort: a file still open in this process cannot be deleted yet.
  if (g_haveRemovePath) DeleteFileW(g_removePath);
  return FALSE;  // let the default handler end the process
}

// Registers the handler at most once; later calls return at once.
void InstallHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

HANDLE StdHandle(StdStream stream) {
  switch (stream) {
    case StdStream::Input:
      return GetStdHandle(STD_INPUT_HANDLE);
    case StdStream::Output:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case StdStream::Error:
      break;
  }
  return GetStdHandle(STD_ERROR_HANDLE);
}

// Writes UTF-16 with WriteConsoleW, so the text shows correctly whatever the output code page is;
// empty text writes nothing.
void WriteConsoleText(HANDLE out, std::string_view utf8) {
  const std::wstring w = WideFromUtf8(utf8);
  DWORD written = 0;
  if (!w.empty()) WriteConsoleW(out, w.data(), DWORD(w.size()), &written, nullptr);
}

void RestoreOutputCodePage() {
  if (g_savedOutputCodePage != 0) SetConsoleOutputCP(g_savedOutputCodePage);
}

}  // namespace

bool IsTerminal(StdStream stream) noexcept {
  DWORD mode = 0;
  const HANDLE h = StdHandle(stream);
  // A handle counts as a console when GetConsoleMode succeeds on it; files and pipes fail that
  // call.
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

int TerminalColumns() noexcept {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // Counts the columns of the visible window, not of the buffer; for example, Left 0 and Right
    // 119 give 120.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return 80;
}

bool ReadTerminalLine(std::string_view prompt, bool secret, std::string& line,
                      std::size_t maxBytes) {
  SecureWipeString(line);
  // Opens the console directly, so redirected standard streams are bypassed; with no console this
  // returns false at once.
  const HANDLE in =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  const HANDLE out =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  InstallHandler();
  if (out != INVALID_HANDLE_VALUE) WriteConsoleText(out, prompt);

  DWORD mode = 0;
  // The mode is changed only on a console handle, and the old mode is saved before the change.
  // Line and processed input make ReadConsoleW return whole lines and keep Ctrl-C a signal.
  if (GetConsoleMode(in, &mode)) {
    g_consoleIn = in;
    g_savedMode = mode;
    DWORD wanted = mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    if (secret) wanted &= ~DWORD(ENABLE_ECHO_INPUT);
    if (SetConsoleMode(in, wanted) && secret) g_echoOff = 1;
  }

  // Each UTF-16 unit gives at most three UTF-8 bytes, so this holds any line that fits maxBytes.
  std::vector<wchar_t> buffer(maxBytes + 2);
  std::size_t length = 0;
  bool complete = false;
  // Reads until a chunk ends in a line feed or the buffer fills; a line longer than the buffer
  // leaves complete false, so the call fails.
  while (length < buffer.size()) {
    DWORD n = 0;
    if (!ReadConsoleW(in, buffer.data() + length, DWORD(buffer.size() - length), &n, nullptr) ||
        n == 0)
      break;
    length += n;
    if (buffer[length - 1] == L'\n') {
      complete = true;
      break;
    }
  }
  if (complete) {
    // Drops the line feed and a carriage return before it: with "ab\r\n", length goes from 4 to 2.
    --length;
    if (length > 0 && buffer[length - 1] == L'\r') --length;
    // Each UTF-16 unit needs at most three UTF-8 bytes, so the append fits in this reserved
    // storage.
    line.reserve(length * 3);
    AppendUtf8(std::wstring_view(buffer.data(), length), line);
  }
  // Wipes the whole wide buffer, including any part of a line that was rejected.
  SecureWipe(buffer.data(), buffer.size() * sizeof(wchar_t), 0);

  // Puts the mode back only if this call changed it, then clears the handle the control handler
  // checks.
  if (g_consoleIn == in) {
    SetConsoleMode(in, g_savedMode);
    g_consoleIn = INVALID_HANDLE_VALUE;
  }
  if (g_echoOff) {
    g_echoOff = 0;
    // With echo off, the user's Enter did not move the cursor, so a line break is written here.
    if (out != INVALID_HANDLE_VALUE) WriteConsoleText(out, "\r\n");
  }
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  CloseHandle(in);
  // maxBytes units can convert to more than maxBytes bytes, so the byte length is checked again;
  // for example, 4096 two-byte characters make 8192 bytes.
  if (!complete || line.size() > maxBytes) {
    SecureWipeString(line);
    return false;
  }
  return true;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  // argc and argv are used only when the wide command line cannot be split.
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < n; ++i) {
    std::string arg;
    AppendUtf8(wide[i], arg);
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  return args;
}

void PrepareConsole() {
  const UINT current = GetConsoleOutputCP();
  // 0 means the call failed (no console); a console already set to UTF-8 needs nothing.
  if (current == 0 || current == CP_UTF8) return;
  if (SetConsoleOutputCP(CP_UTF8)) {
    g_savedOutputCodePage = current;
    // The old code page is restored at normal exit only.
    std::atexit(RestoreOutputCodePage);
  }
}

bool RemoveOnInterrupt(const std::string& path) {
  InstallHandler();
  // The slot is cleared first, so a path too long to fit leaves nothing noted.
  g_haveRemovePath = 0;
  const std::wstring w = WideFromUtf8(path);
  if (w.size() >= sizeof g_removePath / sizeof g_removePath[0]) return false;
  std::wmemcpy(g_removePath, w.c_str(), w.size() + 1);
  g_haveRemovePath = 1;
  return true;
}

void KeepOnInterrupt(const std::string& path) {
  // Clears the slot only when the path, after conversion, matches the noted one.
  if (g_haveRemovePath && WideFromUtf8(path) == g_removePath) g_haveRemovePath = 0;
}

bool WasClosed(StdStream stream) noexcept {
  const DWORD id = stream == StdStream::Input    ? STD_INPUT_HANDLE
                   : stream == StdStream::Output ? STD_OUTPUT_HANDLE
                                                 : STD_ERROR_HANDLE;
  const HANDLE h = GetStdHandle(id);
  // Looks at the handle as it is when called, not as it was at start.
  return h == nullptr || h == INVALID_HANDLE_VALUE;
}

LineRead ReadStandardInputLine(std::string& line, std::size_t maxBytes, std::string_view prompt) {
  SecureWipeString(line);
  line.reserve(maxBytes + 1);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  // A console does not echo a secret typed into it.
  DWORD mode = 0;
  // Echo is turned off only when there is a prompt and standard input is a console.
  const bool console = !prompt.empty() && GetConsoleMode(in, &mode);
  if (console) {
    // Only the echo bit is cleared; restore puts the full old mode back.
    SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), prompt.data(), DWORD(prompt.size()), &written,
              nullptr);
  }
  const auto restore = [&] {
    if (console) SetConsoleMode(in, mode);
  };
  bool any = false, tooLong = false, broke = false;
  char c = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, &c, 1, &got, nullptr)) {
      // A closed pipe counts as the end of input, not as an error.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      restore();
      SecureWipeString(line);
      return LineRead::Failed;
    }
    if (got == 0) break;
    if (c == '\n') {
      broke = true;
      break;
    }
    any = true;
    // One byte more than the cap: a carriage return before the break does not count.
    if (line.size() <= maxBytes)
      line.push_back(c);
    else
      tooLong = true;
  }
  c = 0;
  restore();
  // The extra byte holds a carriage return before the break: with maxBytes 3, "abc\r" gives a
  // 3-byte line, while "abcd" is too long.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (tooLong || line.size() > maxBytes) {
    SecureWipeString(line);
    return LineRead::TooLong;
  }
  // Ended only when no byte came and no line feed was seen; an empty line ended by a line feed
  // counts as a Line.
  if (!any && !broke) return LineRead::Ended;
  return LineRead::Line;
}

void KeepSecretsOutOfCoreDumps() noexcept {}

}  // namespace kestrane
