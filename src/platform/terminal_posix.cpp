#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/secure_wipe.h"
#include "platform/terminal.h"

namespace kestrane {
namespace {

// State the signal handler reads: plain storage, each path set before it is marked valid.
// The tool holds a handful of files at once (its result and the engine's temporary files).
constexpr int kRemoveSlots = 16;
char g_removePaths[kRemoveSlots][4096];
volatile sig_atomic_t g_removeUsed[kRemoveSlots];
int g_ttyFd = -1;
struct termios g_savedTermios;
volatile sig_atomic_t g_echoOff = 0;
bool g_stdinClosed = false;

extern "C" void OnTerminatingSignal(int sig) {
  // Only async-signal-safe calls here.
  if (g_echoOff) ::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTermios);
  for (int i = 0; i < kRemoveSlots; ++i)
    if (g_removeUsed[i]) ::unlink(g_removePaths[i]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnTerminatingSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    struct sigaction old;
    // A signal the caller chose to ignore stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(std::size_t(n));
  }
}

int StdFd(StdStream stream) {
  switch (stream) {
    case StdStream::Input:
      return STDIN_FILENO;
    case StdStream::Output:
      return STDOUT_FILENO;
    case StdStream::Error:
      break;
  }
  return STDERR_FILENO;
}

}  // namespace

bool IsTerminal(StdStream stream) noexcept { return ::isatty(StdFd(stream)) == 1; }

int TerminalColumns() noexcept {
  struct winsize ws;
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) return n;
  }
  return 80;
}

bool ReadTerminalLine(std::string_view prompt, bool secret, std::string& line,
                      std::size_t maxBytes) {
  SecureWipeString(line);
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  InstallHandlers();
  // Echo goes off (dropping what was typed before) ahead of the prompt, so that nothing typed
  // once the prompt shows is lost or echoed.
  if (secret && ::tcgetattr(fd, &g_savedTermios) == 0) {
    struct termios quiet = g_savedTermios;
    quiet.c_lflag &= tcflag_t(~ECHO);
    g_ttyFd = fd;
    if (::tcsetattr(fd, TCSAFLUSH, &quiet) == 0) g_echoOff = 1;
  }
  WriteAll(fd, prompt);

  line.reserve(maxBytes);
  bool complete = false, tooLong = false;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      complete = true;
      break;
    }
    if (line.size() < maxBytes)
      line.push_back(c);
    else
      tooLong = true;
  }
  c = 0;

  if (g_echoOff) {
    ::tcsetattr(fd, TCSAFLUSH, &g_savedTermios);
    g_echoOff = 0;
    WriteAll(fd, "\n");
  }
  g_ttyFd = -1;
  ::close(fd);
  if (!complete || tooLong) {
    SecureWipeString(line);
    return false;
  }
  return true;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void PrepareConsole() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDIN_FILENO) g_stdinClosed = true;
    // The lowest free descriptor: this one.
    ::open("/dev/null", O_RDWR);
  }
}

bool StandardInputWasClosed() noexcept { return g_stdinClosed; }

LineRead ReadStandardInputLine(std::string& line, std::size_t maxBytes) {
  SecureWipeString(line);
  line.reserve(maxBytes);
  // Byte by byte: nothing after the line is taken from the input, and no buffer outside line
  // ever holds it.
  bool any = false, tooLong = false;
  char c = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SecureWipeString(line);
      return LineRead::Failed;
    }
    if (n == 0 || c == '\n') break;
    any = true;
    if (line.size() < maxBytes)
      line.push_back(c);
    else
      tooLong = true;
  }
  const bool ended = !any && c != '\n';
  c = 0;
  if (tooLong) {
    SecureWipeString(line);
    return LineRead::TooLong;
  }
  if (ended) return LineRead::Ended;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return LineRead::Line;
}

void KeepSecretsOutOfCoreDumps() noexcept {
#ifdef __linux__
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  const struct rlimit none = {0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

std::mutex g_removeMutex;  // between threads that note files; the handler only reads

void RemoveOnInterrupt(const std::string& path) {
  InstallHandlers();
  if (path.size() >= sizeof g_removePaths[0]) return;
  const std::lock_guard lock(g_removeMutex);
  for (int i = 0; i < kRemoveSlots; ++i) {
    if (g_removeUsed[i]) continue;
    std::memcpy(g_removePaths[i], path.c_str(), path.size() + 1);
    g_removeUsed[i] = 1;
    return;
  }
}

void KeepOnInterrupt(const std::string& path) {
  const std::lock_guard lock(g_removeMutex);
  for (int i = 0; i < kRemoveSlots; ++i)
    if (g_removeUsed[i] && path == g_removePaths[i]) g_removeUsed[i] = 0;
}

}  // namespace kestrane
