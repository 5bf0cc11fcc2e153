#pragma once
// POSIX only. Every call this layer makes into the system goes through one table of named
// entries, so that a test can put a function of its own in place of any of them (to fail it, to
// watch the order of calls, to shift a clock) and put the system's own back. The typed callers
// below (sys::open, sys::fdatasync, ...) are the only way the layer reaches the system; signal
// dispositions are the one thing set directly.
//
// The list is kept in one macro, KESTRANE_SYSTEM_CALLS, from which come the table, the typed
// callers and the system's own functions; a fault layer may make its replacements from it too.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>

// X(name, result, (parameters), (arguments))
#define KESTRANE_SYSTEM_CALLS(X)                                                                 \
  X(open, int, (const char* path, int flags, mode_t mode), (path, flags, mode))                  \
  X(close, int, (int fd), (fd))                                                                  \
  X(read, ssize_t, (int fd, void* buffer, size_t size), (fd, buffer, size))                      \
  X(write, ssize_t, (int fd, const void* data, size_t size), (fd, data, size))                   \
  X(pread, ssize_t, (int fd, void* buffer, size_t size, off_t at), (fd, buffer, size, at))       \
  X(pwrite, ssize_t, (int fd, const void* data, size_t size, off_t at), (fd, data, size, at))    \
  X(lseek, off_t, (int fd, off_t offset, int whence), (fd, offset, whence))                      \
  X(ftruncate, int, (int fd, off_t size), (fd, size))                                            \
  X(fstat, int, (int fd, struct stat* st), (fd, st))                                             \
  X(stat, int, (const char* path, struct stat* st), (path, st))                                  \
  X(lstat, int, (const char* path, struct stat* st), (path, st))                                 \
  X(fchmod, int, (int fd, mode_t mode), (fd, mode))                                              \
  X(fdatasync, int, (int fd), (fd))                                                              \
  X(fsync, int, (int fd), (fd))                                                                  \
  X(sync_file_range, int, (int fd, off_t at, off_t size, unsigned flags), (fd, at, size, flags)) \
  X(link, int, (const char* from, const char* to), (from, to))                                   \
  X(linkat, int, (int fromDir, const char* from, int toDir, const char* to, int flags),          \
    (fromDir, from, toDir, to, flags))                                                           \
  X(unlink, int, (const char* path), (path))                                                     \
  X(rename, int, (const char* from, const char* to), (from, to))                                 \
  X(renameat2, int, (int fromDir, const char* from, int toDir, const char* to, unsigned flags),  \
    (fromDir, from, toDir, to, flags))                                                           \
  X(access, int, (const char* path, int how), (path, how))                                       \
  X(pathconf, long, (const char* path, int name), (path, name))                                  \
  X(flock, int, (int fd, int operation), (fd, operation))                                        \
  X(fcntl, int, (int fd, int command, int argument), (fd, command, argument))                    \
  X(mkostemp, int, (char* pattern, int flags), (pattern, flags))                                 \
  X(opendir, DIR*, (const char* path), (path))                                                   \
  X(readdir, dirent*, (DIR * dir), (dir))                                                        \
  X(closedir, int, (DIR * dir), (dir))                                                           \
  X(readlink, ssize_t, (const char* path, char* buffer, size_t size), (path, buffer, size))      \
  X(realpath, char*, (const char* path, char* resolved), (path, resolved))                       \
  X(umask, mode_t, (mode_t mask), (mask))                                                        \
  X(geteuid, uid_t, (), ())                                                                      \
  X(getpid, pid_t, (), ())                                                                       \
  X(getrandom, ssize_t, (void* buffer, size_t size, unsigned flags), (buffer, size, flags))      \
  X(isatty, int, (int fd), (fd))                                                                 \
  X(ioctl, int, (int fd, unsigned long request, void* argument), (fd, request, argument))        \
  X(tcgetattr, int, (int fd, struct termios* t), (fd, t))                                        \
  X(tcsetattr, int, (int fd, int when, const struct termios* t), (fd, when, t))                  \
  X(prctl, int, (int option, unsigned long argument), (option, argument))                        \
  X(setrlimit, int, (int resource, const struct rlimit* limit), (resource, limit))

namespace kestrane::sys {

#define KESTRANE_DECLARE_CALL(name, result, parameters, arguments) result name parameters;
KESTRANE_SYSTEM_CALLS(KESTRANE_DECLARE_CALL)
#undef KESTRANE_DECLARE_CALL

// One entry: the system's name, its own function, and the one called now.
using AnyCall = void (*)();
struct SystemCall {
  const char* Name;
  AnyCall Caller;  // the typed caller above, which a test names to replace the entry
  AnyCall Own;
  std::atomic<AnyCall> Current;
};

std::span<SystemCall> Table() noexcept;
// The entry of that name, or of that typed caller; nullptr when there is none.
SystemCall* Find(std::string_view name) noexcept;
SystemCall* Find(AnyCall caller) noexcept;

// Puts call in place of the entry of Caller (sys::fdatasync, ...), typed as the caller is.
template <auto& Caller>
void Replace(std::remove_reference_t<decltype(Caller)>* call) noexcept {
  Find(reinterpret_cast<AnyCall>(&Caller))
      ->Current.store(reinterpret_cast<AnyCall>(call), std::memory_order_relaxed);
}
// The system's own function behind Caller, for a replacement that passes calls on.
template <auto& Caller>
auto Own() noexcept -> std::remove_reference_t<decltype(Caller)>* {
  return reinterpret_cast<std::remove_reference_t<decltype(Caller)>*>(
      Find(reinterpret_cast<AnyCall>(&Caller))->Own);
}
// Every entry back to the system's own.
void RestoreAll() noexcept;

}  // namespace kestrane::sys
