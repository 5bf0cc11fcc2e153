// A system that fails on demand, put into the platform's table of system calls
// (platform/system_calls.h) as the faulty tool starts. What fails is told by the environment.
// Each file fault applies to files whose path contains a given text:
//   KFAULT_WRITE_MATCH / KFAULT_WRITE_AFTER   writes stop with ENOSPC after N bytes (a full disk)
//   KFAULT_READ_MATCH / KFAULT_READ_AFTER     reads fail with EIO after N bytes
//   KFAULT_CREATE_MATCH                       creating such a file fails with EACCES
//   KFAULT_RENAME_MATCH                       linking or renaming onto such a path: EACCES
//   KFAULT_KILL_AT_RENAME                     renaming onto such a path kills the process
//   KFAULT_SHRINK_MATCH / _AFTER              the matching file is cut to N bytes once N bytes
//                                             of it were read (KFAULT_GROW_BY: grows by so many
//                                             bytes instead)
//   KFAULT_SKEW_MATCH / KFAULT_SKEW           the file system's clock is KFAULT_SKEW seconds off
//                                             for such files: their times are told shifted
// and to the whole process:
//   KFAULT_FAIL                               any call of the table fails: "name:ERRNO[:text]"
//                                             entries separated by commas, the text matched
//                                             against the paths the call names
//   KFAULT_NO_TMPFILE                         unnamed files (O_TMPFILE) fail with EOPNOTSUPP
//   KFAULT_PREDICTABLE_RANDOM                 the first N random draws are zeros
//   KFAULT_TRACE / KFAULT_TRACE_CALLS         each call named in the list is appended to the
//                                             log with the paths it names
//   KFAULT_SIGNAL_MATCH / _AFTER / KFAULT_SIGNAL   raise signal KFAULT_SIGNAL once more than N
//                                             bytes in all were written to matching files
//   KFAULT_PAUSE_MATCH / _AFTER / _FIFO       once more than N bytes were written to matching
//                                             files, wait until the FIFO is opened and closed
//   KFAULT_PROBE_MATCH / _AFTER / _SECRET / _LOG   once more than N bytes were written to
//                                             matching files, append to the log whether the
//                                             process may dump core and whether the secret
//                                             (hex) is anywhere in its writable memory
// The layer itself reaches the system directly, never through the table.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/system_calls.h"

namespace {

using namespace kestrane;

enum : std::size_t {
#define KFAULT_INDEX(name, result, parameters, arguments) i_##name,
  KESTRANE_SYSTEM_CALLS(KFAULT_INDEX)
#undef KFAULT_INDEX
      kCalls
};
const char* const kNames[] = {
#define KFAULT_NAME(name, result, parameters, arguments) #name,
    KESTRANE_SYSTEM_CALLS(KFAULT_NAME)
#undef KFAULT_NAME
};

constexpr int kMaxFd = 1024;

std::string Env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}
long long Number(const char* name) { return atoll(Env(name).c_str()); }
bool Matches(const char* path, const char* var) {
  const char* text = getenv(var);
  return path && text && *text && strstr(path, text) != nullptr;
}

int ErrorNamed(const std::string& name) {
  static const std::pair<const char*, int> kErrors[] = {
      {"EIO", EIO},       {"ENOSPC", ENOSPC},         {"EPERM", EPERM},   {"EACCES", EACCES},
      {"EXDEV", EXDEV},   {"EINVAL", EINVAL},         {"ENOLCK", ENOLCK}, {"ENOSYS", ENOSYS},
      {"EEXIST", EEXIST}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ENOENT", ENOENT}, {"EROFS", EROFS}};
  for (const auto& [text, code] : kErrors)
    if (name == text) return code;
  return EIO;
}

// KFAULT_FAIL, read once.
struct Rule {
  std::size_t Call;
  int Error;
  std::string Text;  // empty: every call
};
std::vector<Rule> g_rules;
bool g_traced[kCalls];

std::string FdPath(int fd) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  return n > 0 ? std::string(path, std::size_t(n)) : std::string();
}

// The paths a call names: its path arguments, and the file behind a descriptor it starts with.
template <typename T>
void AddSubject(std::string& subject, bool first, T value) {
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    if (value) subject += std::string(" ") + value;
  } else if constexpr (std::is_same_v<T, int>) {
    if (first && value >= 0) subject += " " + FdPath(value);
  }
}
template <typename... A>
std::string Subject(A... a) {
  std::string subject;
  [[maybe_unused]] bool first = true;
  ((AddSubject(subject, first, a), first = false), ...);
  return subject;
}

void Trace(std::size_t call, const std::string& subject) {
  const std::string line = std::string(kNames[call]) + subject + "\n";
  const int fd = open(Env("KFAULT_TRACE").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) {
  }
  close(fd);
}

// Every entry: traced, failed by rule, or passed on to next (the system's own or one of the
// particular faults below).
template <std::size_t I, typename F>
struct Wrap;
template <std::size_t I, typename R, typename... A>
struct Wrap<I, R(A...)> {
  static inline R (*next)(A...) = nullptr;
  static R Call(A... a) {
    bool rules = false;
    for (const Rule& r : g_rules) rules = rules || r.Call == I;
    if (rules || g_traced[I]) {
      const std::string subject = Subject(a...);
      if (g_traced[I]) Trace(I, subject);
      for (const Rule& r : g_rules) {
        if (r.Call != I || (!r.Text.empty() && subject.find(r.Text) == std::string::npos)) continue;
        errno = r.Error;
        if constexpr (std::is_pointer_v<R>)
          return nullptr;
        else
          return R(-1);
      }
    }
    return next(a...);
  }
};

// The particular faults, by descriptor.
char g_watched[kMaxFd];  // 'w' write fault, 'r' read fault, 0 none
long long g_budget[kMaxFd];
bool g_signalled[kMaxFd], g_probed[kMaxFd], g_shrinking[kMaxFd], g_paused[kMaxFd], g_skewed[kMaxFd];
long long g_signalWritten, g_probeWritten, g_pauseWritten, g_shrinkRead;
std::string g_shrinkPath;
long long g_randomDraws;

void Track(int fd, const char* path) {
  if (fd < 0 || fd >= kMaxFd) return;
  g_signalled[fd] = Matches(path, "KFAULT_SIGNAL_MATCH");
  g_probed[fd] = Matches(path, "KFAULT_PROBE_MATCH");
  g_paused[fd] = Matches(path, "KFAULT_PAUSE_MATCH");
  g_skewed[fd] = Matches(path, "KFAULT_SKEW_MATCH");
  g_shrinking[fd] = Matches(path, "KFAULT_SHRINK_MATCH");
  if (g_shrinking[fd]) g_shrinkPath = path;
  g_watched[fd] = 0;
  if (Matches(path, "KFAULT_WRITE_MATCH")) {
    g_watched[fd] = 'w';
    g_budget[fd] = Number("KFAULT_WRITE_AFTER");
  } else if (Matches(path, "KFAULT_READ_MATCH")) {
    g_watched[fd] = 'r';
    g_budget[fd] = Number("KFAULT_READ_AFTER");
  }
}

// An unnamed file is created in the folder it names.
bool Creates(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

int Open(const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE && getenv("KFAULT_NO_TMPFILE")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (Creates(flags) && Matches(path, "KFAULT_CREATE_MATCH")) {
    errno = EACCES;
    return -1;
  }
  const int fd = sys::Own<sys::open>()(path, flags, mode);
  Track(fd, path);
  return fd;
}

int Mkostemp(char* pattern, int flags) {
  if (Matches(pattern, "KFAULT_CREATE_MATCH")) {
    errno = EACCES;
    return -1;
  }
  const int fd = sys::Own<sys::mkostemp>()(pattern, flags);
  Track(fd, pattern);
  return fd;
}

int Close(int fd) {
  if (fd >= 0 && fd < kMaxFd)
    g_watched[fd] = g_signalled[fd] = g_probed[fd] = g_shrinking[fd] = g_paused[fd] = g_skewed[fd] =
        0;
  return sys::Own<sys::close>()(fd);
}

// Whether the secret (given in hex, so that the environment does not hold it) is in any
// writable mapping of the process, other than the probe's own copy.
bool SecretInMemory() {
  const std::string hex = Env("KFAULT_PROBE_SECRET");
  unsigned char secret[256];
  size_t n = 0;
  for (size_t i = 0; i + 1 < hex.size() && n < sizeof secret; i += 2)
    secret[n++] = (unsigned char)strtoul(hex.substr(i, 2).c_str(), nullptr, 16);
  bool found = false;
  FILE* maps = n ? fopen("/proc/self/maps", "r") : nullptr;
  char line[512];
  while (maps && fgets(line, sizeof line, maps)) {
    unsigned long from, to;
    char perms[8];
    if (sscanf(line, "%lx-%lx %7s", &from, &to, perms) != 3 || perms[0] != 'r' || perms[1] != 'w')
      continue;
    for (auto* p = (const unsigned char*)from;
         (p = (const unsigned char*)memmem(p, size_t((const unsigned char*)to - p), secret, n));
         ++p)
      if (p != secret) found = true;
  }
  if (maps) fclose(maps);
  memset(secret, 0, sizeof secret);
  return found;
}

// Once more than the limit of KFAULT_<what>_AFTER was counted on such descriptors.
bool Crossed(bool watched, long long& counted, ssize_t count, const char* limit) {
  if (!watched || counted > Number(limit)) return false;
  return (counted += count) > Number(limit);
}

void AfterWrite(int fd, ssize_t count) {
  if (count <= 0 || fd < 0 || fd >= kMaxFd) return;
  if (Crossed(g_signalled[fd], g_signalWritten, count, "KFAULT_SIGNAL_AFTER"))
    raise(int(Number("KFAULT_SIGNAL")));
  if (Crossed(g_probed[fd], g_probeWritten, count, "KFAULT_PROBE_AFTER")) {
    FILE* log = fopen(Env("KFAULT_PROBE_LOG").c_str(), "a");
    if (log) {
      fprintf(log, "dumpable=%d secret=%d\n", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0),
              SecretInMemory() ? 1 : 0);
      fclose(log);
    }
  }
  if (Crossed(g_paused[fd], g_pauseWritten, count, "KFAULT_PAUSE_AFTER")) {
    // Opening waits for the test to open its end; reading, for it to close that again.
    const int fifo = open(Env("KFAULT_PAUSE_FIFO").c_str(), O_RDONLY | O_CLOEXEC);
    char c;
    while (fifo >= 0 && read(fifo, &c, 1) > 0) {
    }
    if (fifo >= 0) close(fifo);
  }
}

void AfterRead(int fd, ssize_t count) {
  if (count <= 0 || fd < 0 || fd >= kMaxFd) return;
  if (!Crossed(g_shrinking[fd], g_shrinkRead, count, "KFAULT_SHRINK_AFTER")) return;
  struct stat st;
  const long long grow = Number("KFAULT_GROW_BY");
  const off_t size = grow > 0 && stat(g_shrinkPath.c_str(), &st) == 0
                         ? st.st_size + off_t(grow)
                         : off_t(Number("KFAULT_SHRINK_AFTER"));
  if (truncate(g_shrinkPath.c_str(), size) != 0) abort();
}

// A watched descriptor moves at most its remaining budget, then fails with error.
template <typename Op>
ssize_t Limited(int fd, size_t count, int error, Op op) {
  if (fd < 0 || fd >= kMaxFd || !g_watched[fd] || (error == EIO) != (g_watched[fd] == 'r'))
    return op(count);
  if (g_budget[fd] <= 0) {
    errno = error;
    return -1;
  }
  if ((long long)count > g_budget[fd]) count = size_t(g_budget[fd]);
  const ssize_t n = op(count);
  if (n > 0) g_budget[fd] -= n;
  return n;
}

ssize_t Write(int fd, const void* data, size_t size) {
  const ssize_t n =
      Limited(fd, size, ENOSPC, [&](size_t c) { return sys::Own<sys::write>()(fd, data, c); });
  AfterWrite(fd, n);
  return n;
}
ssize_t Pwrite(int fd, const void* data, size_t size, off_t at) {
  const ssize_t n =
      Limited(fd, size, ENOSPC, [&](size_t c) { return sys::Own<sys::pwrite>()(fd, data, c, at); });
  AfterWrite(fd, n);
  return n;
}
ssize_t Read(int fd, void* buffer, size_t size) {
  const ssize_t n =
      Limited(fd, size, EIO, [&](size_t c) { return sys::Own<sys::read>()(fd, buffer, c); });
  AfterRead(fd, n);
  return n;
}
ssize_t Pread(int fd, void* buffer, size_t size, off_t at) {
  const ssize_t n =
      Limited(fd, size, EIO, [&](size_t c) { return sys::Own<sys::pread>()(fd, buffer, c, at); });
  AfterRead(fd, n);
  return n;
}

// -1 with EACCES when to may not be linked or renamed onto; 0 to go on.
int Onto(const char* to) {
  if (!Matches(to, "KFAULT_RENAME_MATCH")) return 0;
  errno = EACCES;
  return -1;
}
int Link(const char* from, const char* to) {
  return Onto(to) ? -1 : sys::Own<sys::link>()(from, to);
}
int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  return Onto(to) ? -1 : sys::Own<sys::linkat>()(fromDir, from, toDir, to, flags);
}
int Rename(const char* from, const char* to) {
  if (Onto(to)) return -1;
  if (Matches(to, "KFAULT_KILL_AT_RENAME")) raise(SIGKILL);
  return sys::Own<sys::rename>()(from, to);
}
int Renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return Onto(to) ? -1 : sys::Own<sys::renameat2>()(fromDir, from, toDir, to, flags);
}

void Skew(struct stat* st) {
  st->st_mtim.tv_sec += Number("KFAULT_SKEW");
  st->st_atim.tv_sec += Number("KFAULT_SKEW");
  st->st_ctim.tv_sec += Number("KFAULT_SKEW");
}
int Fstat(int fd, struct stat* st) {
  const int result = sys::Own<sys::fstat>()(fd, st);
  if (result == 0 && fd >= 0 && fd < kMaxFd && g_skewed[fd]) Skew(st);
  return result;
}
int Stat(const char* path, struct stat* st) {
  const int result = sys::Own<sys::stat>()(path, st);
  if (result == 0 && Matches(path, "KFAULT_SKEW_MATCH")) Skew(st);
  return result;
}
int Lstat(const char* path, struct stat* st) {
  const int result = sys::Own<sys::lstat>()(path, st);
  if (result == 0 && Matches(path, "KFAULT_SKEW_MATCH")) Skew(st);
  return result;
}

ssize_t Getrandom(void* buffer, size_t size, unsigned flags) {
  if (g_randomDraws++ >= Number("KFAULT_PREDICTABLE_RANDOM"))
    return sys::Own<sys::getrandom>()(buffer, size, flags);
  memset(buffer, 0, size);
  return ssize_t(size);
}

void ReadRules() {
  const std::string text = Env("KFAULT_FAIL");
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string entry = text.substr(at, end - at);
    at = end + 1;
    const std::size_t colon = entry.find(':');
    const std::size_t second = entry.find(':', colon + 1);
    const std::string name = entry.substr(0, colon);
    for (std::size_t i = 0; i < kCalls; ++i)
      if (name == kNames[i])
        g_rules.push_back({i, ErrorNamed(entry.substr(colon + 1, second - colon - 1)),
                           second == std::string::npos ? std::string() : entry.substr(second + 1)});
  }
  const std::string traced = "," + Env("KFAULT_TRACE_CALLS") + ",";
  for (std::size_t i = 0; i < kCalls; ++i)
    g_traced[i] = traced.find("," + std::string(kNames[i]) + ",") != std::string::npos;
}

bool Install() {
  ReadRules();
#define KFAULT_WRAP(name, result, parameters, arguments)           \
  Wrap<i_##name, result parameters>::next = sys::Own<sys::name>(); \
  sys::Replace<sys::name>(&Wrap<i_##name, result parameters>::Call);
  KESTRANE_SYSTEM_CALLS(KFAULT_WRAP)
#undef KFAULT_WRAP
  Wrap<i_open, int(const char*, int, mode_t)>::next = Open;
  Wrap<i_mkostemp, int(char*, int)>::next = Mkostemp;
  Wrap<i_close, int(int)>::next = Close;
  Wrap<i_write, ssize_t(int, const void*, size_t)>::next = Write;
  Wrap<i_pwrite, ssize_t(int, const void*, size_t, off_t)>::next = Pwrite;
  Wrap<i_read, ssize_t(int, void*, size_t)>::next = Read;
  Wrap<i_pread, ssize_t(int, void*, size_t, off_t)>::next = Pread;
  Wrap<i_link, int(const char*, const char*)>::next = Link;
  Wrap<i_linkat, int(int, const char*, int, const char*, int)>::next = Linkat;
  Wrap<i_rename, int(const char*, const char*)>::next = Rename;
  Wrap<i_renameat2, int(int, const char*, int, const char*, unsigned)>::next = Renameat2;
  Wrap<i_fstat, int(int, struct stat*)>::next = Fstat;
  Wrap<i_stat, int(const char*, struct stat*)>::next = Stat;
  Wrap<i_lstat, int(const char*, struct stat*)>::next = Lstat;
  Wrap<i_getrandom, ssize_t(void*, size_t, unsigned)>::next = Getrandom;
  return true;
}

[[maybe_unused]] const bool g_installed = Install();

}  // namespace
