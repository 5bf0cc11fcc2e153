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

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/secure_wipe.h"
#include "platform/system_calls.h"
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
struct termios g_quietTermios;
volatile sig_atomic_t g_echoOff = 0;
char g_prompt[256];
std::size_t g_promptLength = 0;
int g_promptFd = -1;
bool g_closed[3] = {false, false, false};

extern "C" void OnTerminatingSignal(int sig) {
  // Only async-signal-safe calls here.
  if (g_echoOff) sys::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTermios);
  for (int i = 0; i < kRemoveSlots; ++i)
    if (g_removeUsed[i]) sys::unlink(g_removePaths[i]);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void WriteAll(int fd, std::string_view text);

// Ctrl-Z at a prompt: the terminal goes back to how the shell left it while the program is
// stopped, and once it runs again echo goes off and the prompt shows again. What was typed before
// is dropped either way, so half a password never reaches the shell.
extern "C" void OnStopSignal(int) {
  const int savedErrno = errno;
  if (g_echoOff) sys::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTermios);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  struct sigaction ours;
  ::sigaction(SIGTSTP, &sa, &ours);
  ::raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  // The stop happens here, and the call returns once the program is continued.
  ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  if (g_echoOff) {
    sys::tcsetattr(g_ttyFd, TCSAFLUSH, &g_quietTermios);
    WriteAll(g_promptFd, "\n");
    WriteAll(g_promptFd, std::string_view(g_prompt, g_promptLength));
  }
  errno = savedErrno;
}

// Echo off on a terminal for as long as it lives, the prompt shown after, and Ctrl-Z handled.
class EchoOff {
 public:
  EchoOff(int fd, int promptFd, std::string_view prompt) {
    if (sys::tcgetattr(fd, &g_savedTermios) != 0) return;
    g_quietTermios = g_savedTermios;
    g_quietTermios.c_lflag &= tcflag_t(~ECHO);
    g_ttyFd = fd;
    g_promptFd = promptFd;
    g_promptLength = std::min(prompt.size(), sizeof g_prompt);
    std::memcpy(g_prompt, prompt.data(), g_promptLength);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    // A program started where job control is off keeps it off.
    if (::sigaction(SIGTSTP, nullptr, &savedStop_) == 0 && savedStop_.sa_handler != SIG_IGN)
      stopHandled_ = ::sigaction(SIGTSTP, &sa, nullptr) == 0;
    if (sys::tcsetattr(fd, TCSAFLUSH, &g_quietTermios) == 0) g_echoOff = 1;
  }
  ~EchoOff() {
    if (g_echoOff) {
      sys::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTermios);
      g_echoOff = 0;
      WriteAll(g_promptFd, "\n");
    }
    if (stopHandled_) ::sigaction(SIGTSTP, &savedStop_, nullptr);
    g_ttyFd = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  struct sigaction savedStop_;
  bool stopHandled_ = false;
};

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
    const ssize_t n = sys::write(fd, text.data(), text.size());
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

bool IsTerminal(StdStream stream) noexcept { return sys::isatty(StdFd(stream)) == 1; }

int TerminalColumns() noexcept {
  struct winsize ws;
  if (sys::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) return n;
  }
  return 80;
}

bool ReadTerminalLine(std::string_view prompt, bool secret, std::string& line,
                      std::size_t maxBytes) {
  SecureWipeString(line);
  const int fd = sys::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  InstallHandlers();
  // Echo goes off (dropping what was typed before) ahead of the prompt, so that nothing typed
  // once the prompt shows is lost or echoed.
  std::optional<EchoOff> quiet;
  if (secret) quiet.emplace(fd, fd, prompt);
  WriteAll(fd, prompt);

  line.reserve(maxBytes);
  bool complete = false, tooLong = false;
  char c = 0;
  for (;;) {
    const ssize_t n = sys::read(fd, &c, 1);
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

  quiet.reset();
  sys::close(fd);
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
    if (sys::fcntl(fd, F_GETFD, 0) != -1 || errno != EBADF) continue;
    g_closed[fd] = true;
    // The lowest free descriptor: this one.
    sys::open("/dev/null", O_RDWR, 0);
  }
  // A reader that goes away, or a size limit, is a write error with a message, not a silent
  // death by signal with a status outside the tool's table.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
}

bool WasClosed(StdStream stream) noexcept { return g_closed[StdFd(stream)]; }

LineRead ReadStandardInputLine(std::string& line, std::size_t maxBytes, std::string_view prompt) {
  SecureWipeString(line);
  line.reserve(maxBytes + 1);
  // On a terminal the line is typed: as a password it is not shown.
  std::optional<EchoOff> quiet;
  if (!prompt.empty() && sys::isatty(STDIN_FILENO) == 1) {
    const int promptFd = sys::isatty(STDERR_FILENO) == 1 ? STDERR_FILENO : -1;
    quiet.emplace(STDIN_FILENO, promptFd, prompt);
    if (promptFd >= 0) WriteAll(promptFd, prompt);
  }
  // Byte by byte: nothing after the line is taken from the input, and no buffer outside line
  // ever holds it.
  bool any = false, tooLong = false;
  char c = 0;
  for (;;) {
    const ssize_t n = sys::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SecureWipeString(line);
      return LineRead::Failed;
    }
    if (n == 0 || c == '\n') break;
    any = true;
    // One byte more than the cap: a carriage return before the break does not count.
    if (line.size() <= maxBytes)
      line.push_back(c);
    else
      tooLong = true;
  }
  const bool ended = !any && c != '\n';
  c = 0;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (tooLong || line.size() > maxBytes) {
    SecureWipeString(line);
    return LineRead::TooLong;
  }
  if (ended) return LineRead::Ended;
  return LineRead::Line;
}

void KeepSecretsOutOfCoreDumps() noexcept {
#ifdef __linux__
  sys::prctl(PR_SET_DUMPABLE, 0);
#endif
  const struct rlimit none = {0, 0};
  sys::setrlimit(RLIMIT_CORE, &none);
}

std::mutex g_removeMutex;  // between threads that note files; the handler only reads

bool RemoveOnInterrupt(const std::string& path) {
  InstallHandlers();
  if (path.size() >= sizeof g_removePaths[0]) return false;
  const std::lock_guard lock(g_removeMutex);
  for (int i = 0; i < kRemoveSlots; ++i) {
    if (g_removeUsed[i]) continue;
    std::memcpy(g_removePaths[i], path.c_str(), path.size() + 1);
    g_removeUsed[i] = 1;
    return true;
  }
  return false;
}

void KeepOnInterrupt(const std::string& path) {
  const std::lock_guard lock(g_removeMutex);
  for (int i = 0; i < kRemoveSlots; ++i)
    if (g_removeUsed[i] && path == g_removePaths[i]) g_removeUsed[i] = 0;
}

}  // namespace kestrane
