/*
 * Routes every listed system call through one table of entries that a test can swap at run time.
 * The own namespace gives each call the exact type its line in the list names. Entries builds the
 * table from that list, and each typed sys:: caller loads its entry's current function and calls
 * it. Find looks up an entry by name or by caller address, and RestoreAll puts the system's
 * functions back.
 */
#include "platform/system_calls.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/random.h>
#endif

#include <cstdio>
#include <cstring>

namespace kestrane::sys {
namespace {

// The system's own functions, each with the entry's exact type.
namespace own {

#ifdef __linux__
int sync_file_range(int fd, off_t at, off_t size, unsigned flags) {
  return ::sync_file_range(fd, at, size, flags);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return ::renameat2(fromDir, from, toDir, to, flags);
}
ssize_t getrandom(void* buffer, size_t size, unsigned flags) {
  return ::getrandom(buffer, size, flags);
}
// prctl takes variable arguments; this two-argument form passes zeros for the rest.
int prctl(int option, unsigned long argument) { return ::prctl(option, argument, 0, 0, 0); }
#else
// Off Linux these four return -1 with errno set to ENOSYS, so callers take their failure path.
int sync_file_range(int, off_t, off_t, unsigned) { return errno = ENOSYS, -1; }
int renameat2(int, const char*, int, const char*, unsigned) { return errno = ENOSYS, -1; }
ssize_t getrandom(void*, size_t, unsigned) { return errno = ENOSYS, -1; }
int prctl(int, unsigned long) { return errno = ENOSYS, -1; }
#endif
int setrlimit(int resource, const struct rlimit* limit) {
#ifdef __GLIBC__
  // glibc declares the resource parameter as its own enum type, so the int is cast to it.
  return ::setrlimit(static_cast<__rlimit_resource_t>(resource), limit);
#else
  return ::setrlimit(resource, limit);  // the page's build: no glibc there
#endif
}
// open, fcntl and ioctl take variable arguments in the system headers; these wrappers fix the
// argument list the entry uses.
int open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int ioctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }
// Also the name of a record, which a using-declaration would bring along.
int flock(int fd, int operation) { return ::flock(fd, operation); }

// The rest are the system's own as they stand.
using ::access;
using ::close;
using ::closedir;
using ::fchmod;
using ::fdatasync;
using ::fstat;
using ::fsync;
using ::ftruncate;
using ::geteuid;
using ::getpid;
using ::isatty;
using ::link;
using ::linkat;
using ::lseek;
using ::lstat;
using ::mkostemp;
using ::opendir;
using ::pathconf;
using ::pread;
using ::pwrite;
using ::read;
using ::readdir;
using ::readlink;
using ::realpath;
using ::rename;
using ::stat;
using ::tcgetattr;
using ::tcsetattr;
using ::umask;
using ::unlink;
using ::write;

}  // namespace own

// One index per list line, in list order, so k_name picks that call's slot in Entries; kCount is
// the number of calls.
enum Index : std::size_t {
#define KESTRANE_INDEX(name, result, parameters, arguments) k_##name,
  KESTRANE_SYSTEM_CALLS(KESTRANE_INDEX)
#undef KESTRANE_INDEX
      kCount
};

// Stores any function pointer as AnyCall; it is only called after Current casts it back to its own
// type.
template <typename F>
AnyCall Erase(F* f) noexcept {
  return reinterpret_cast<AnyCall>(f);
}

// Made on first use, so that a replacement made while the program starts finds it made.
SystemCall* Entries() noexcept {
  // Each entry holds the name, the address of the typed caller sys::name (the key Replace and Own
  // search by), and the own function twice: once as Own and once as the starting Current.
  static SystemCall table[] = {
#define KESTRANE_ENTRY(name, result, parameters, arguments)                           \
  {#name, Erase<result parameters>(&sys::name), Erase<result parameters>(&own::name), \
   Erase<result parameters>(&own::name)},
      KESTRANE_SYSTEM_CALLS(KESTRANE_ENTRY)
#undef KESTRANE_ENTRY
  };
  // Keeps the table and the index enum the same length.
  static_assert(sizeof table / sizeof table[0] == kCount);
  return table;
}

template <typename F>
F* Current(Index i) noexcept {
  // The cast back to F is right only while the entry holds a function of the caller's type, which
  // Replace's parameter type requires.
  return reinterpret_cast<F*>(Entries()[i].Current.load(std::memory_order_relaxed));
}

}  // namespace

// Each typed caller looks up its entry and calls it with its arguments; for example,
// sys::close(fd) runs Current<int(int)>(k_close)(fd).
#define KESTRANE_DEFINE_CALL(name, result, parameters, arguments) \
  result name parameters { return Current<result parameters>(k_##name) arguments; }
KESTRANE_SYSTEM_CALLS(KESTRANE_DEFINE_CALL)
#undef KESTRANE_DEFINE_CALL

std::span<SystemCall> Table() noexcept { return {Entries(), kCount}; }

SystemCall* Find(std::string_view name) noexcept {
  // Linear search that compares the name text of each entry.
  for (SystemCall& call : Table())
    if (name == call.Name) return &call;
  return nullptr;
}

SystemCall* Find(AnyCall caller) noexcept {
  // Matches by the typed caller's address, the key that Replace and Own use.
  for (SystemCall& call : Table())
    if (caller == call.Caller) return &call;
  return nullptr;
}

void RestoreAll() noexcept {
  // Sets each entry's Current back to its Own, whether or not it was replaced.
  for (SystemCall& call : Table()) call.Current.store(call.Own, std::memory_order_relaxed);
}

}  // namespace kestrane::sys
