#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/secure_wipe.h"
#include "platform/terminal.h"

namespace kestrane {
namespace {

// State the signal handler reads: plain storage, set before it is marked valid.
char g_removePath[4096];
volatile sig_atomic_t g_haveRemovePath = 0;
int g_ttyFd = -1;
struct termios g_savedTermios;
volatile sig_atomic_t g_echoOff = 0;

extern "C" void OnTerminatingSignal(int sig) {
  // Only async-signal-safe calls here.
  if (g_echoOff) ::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTermios);
  if (g_haveRemovePath) ::unlink(g_removePath);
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
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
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
  WriteAll(fd, prompt);

  if (secret && ::tcgetattr(fd, &g_savedTermios) == 0) {
    struct termios quiet = g_savedTermios;
    quiet.c_lflag &= tcflag_t(~ECHO);
    g_ttyFd = fd;
    if (::tcsetattr(fd, TCSAFLUSH, &quiet) == 0) g_echoOff = 1;
  }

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

void PrepareConsole() {}

void RemoveOnInterrupt(const std::string& path) {
  InstallHandlers();
  g_haveRemovePath = 0;
  if (path.size() >= sizeof g_removePath) return;
  std::memcpy(g_removePath, path.c_str(), path.size() + 1);
  g_haveRemovePath = 1;
}

void KeepOnInterrupt() { g_haveRemovePath = 0; }

}  // namespace kestrane
