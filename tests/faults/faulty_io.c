/* A file layer that fails on demand, preloaded (LD_PRELOAD) into the real command-line tool by the
 * fault tests. Each fault applies to files whose path contains a given text:
 *   KFAULT_WRITE_MATCH / KFAULT_WRITE_AFTER   writes stop with ENOSPC after N bytes (a full disk)
 *   KFAULT_READ_MATCH / KFAULT_READ_AFTER     reads fail with EIO after N bytes
 *   KFAULT_CREATE_MATCH                       creating such a file fails with EACCES
 *   KFAULT_RENAME_MATCH                       renaming onto such a path fails with EACCES
 *   KFAULT_KILL_AT_RENAME                     renaming onto such a path kills the process
 * and to the whole process:
 *   KFAULT_NO_TMPFILE                         unnamed files (O_TMPFILE) fail with EOPNOTSUPP
 *   KFAULT_SIGNAL_MATCH / _AFTER / KFAULT_SIGNAL   raise signal KFAULT_SIGNAL once more than N
 *                                             bytes in all were written to matching files
 *   KFAULT_SHRINK_MATCH / _AFTER              the matching file is cut to N bytes once N bytes
 *                                             of it were read (KFAULT_GROW_BY: grows by so many
 *                                             bytes instead)
 *   KFAULT_PROBE_MATCH / _AFTER / _SECRET / _LOG   once more than N bytes were written to
 *                                             matching files, append to the log whether the
 *                                             process may dump core and whether the secret
 *                                             (hex) is anywhere in its writable memory
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FD 1024

static char watched[MAX_FD]; /* 'w' write fault, 'r' read fault, 0 none */
static long long budget[MAX_FD];
static char signalled[MAX_FD], probed[MAX_FD], shrinking[MAX_FD];
static long long signalWritten, probeWritten, shrinkRead;
static char shrinkPath[4096];

static int matches(const char* path, const char* var) {
  const char* text = getenv(var);
  return path && text && *text && strstr(path, text) != NULL;
}

static long long after(const char* var) {
  const char* v = getenv(var);
  return v ? atoll(v) : 0;
}

static void track(int fd, const char* path) {
  if (fd < 0 || fd >= MAX_FD) return;
  signalled[fd] = (char)matches(path, "KFAULT_SIGNAL_MATCH");
  probed[fd] = (char)matches(path, "KFAULT_PROBE_MATCH");
  shrinking[fd] = (char)matches(path, "KFAULT_SHRINK_MATCH");
  if (shrinking[fd]) snprintf(shrinkPath, sizeof shrinkPath, "%s", path);
  watched[fd] = 0;
  if (matches(path, "KFAULT_WRITE_MATCH")) {
    watched[fd] = 'w';
    budget[fd] = after("KFAULT_WRITE_AFTER");
  } else if (matches(path, "KFAULT_READ_MATCH")) {
    watched[fd] = 'r';
    budget[fd] = after("KFAULT_READ_AFTER");
  }
}

/* An unnamed file is created in the folder it names. */
static int creates(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

static int open_common(int dirfd, const char* path, int flags, mode_t mode) {
  static int (*real_openat)(int, const char*, int, ...);
  if (!real_openat) real_openat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
  if ((flags & O_TMPFILE) == O_TMPFILE && getenv("KFAULT_NO_TMPFILE")) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (creates(flags) && matches(path, "KFAULT_CREATE_MATCH")) {
    errno = EACCES;
    return -1;
  }
  const int fd = real_openat(dirfd, path, flags, mode);
  track(fd, path);
  return fd;
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (creates(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return open_common(AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (creates(flags)) {
    va_list ap;
    va_start(ap, flags);
    mode = (mode_t)va_arg(ap, int);
    va_end(ap);
  }
  return open_common(dirfd, path, flags, mode);
}

static int mkstemp_common(char* tmpl, int flags) {
  static int (*real_mkostemp)(char*, int);
  if (!real_mkostemp) real_mkostemp = (int (*)(char*, int))dlsym(RTLD_NEXT, "mkostemp");
  if (matches(tmpl, "KFAULT_CREATE_MATCH")) {
    errno = EACCES;
    return -1;
  }
  const int fd = real_mkostemp(tmpl, flags);
  track(fd, tmpl);
  return fd;
}
int mkstemp(char* tmpl) { return mkstemp_common(tmpl, 0); }
int mkstemp64(char* tmpl) { return mkstemp_common(tmpl, 0); }
int mkostemp(char* tmpl, int flags) { return mkstemp_common(tmpl, flags); }

/* A watched descriptor moves at most its remaining budget, then fails with the given error. */
static ssize_t limited(int fd, size_t count, int error, ssize_t (*op)(int, size_t, void*),
                       void* arg) {
  if (budget[fd] <= 0) {
    errno = error;
    return -1;
  }
  if ((long long)count > budget[fd]) count = (size_t)budget[fd];
  const ssize_t n = op(fd, count, arg);
  if (n > 0) budget[fd] -= n;
  return n;
}

/* Whether the secret (given in hex, so that the environment does not hold it) is in any
 * writable mapping of the process, other than the probe's own copy. */
static int secret_in_memory(void) {
  const char* hex = getenv("KFAULT_PROBE_SECRET");
  unsigned char secret[256];
  size_t n = 0;
  for (; hex && hex[0] && hex[1] && n < sizeof secret; hex += 2) {
    unsigned v;
    if (sscanf(hex, "%2x", &v) != 1) break;
    secret[n++] = (unsigned char)v;
  }
  int found = 0;
  FILE* maps = n ? fopen("/proc/self/maps", "r") : NULL;
  char line[512];
  while (maps && fgets(line, sizeof line, maps)) {
    unsigned long from, to;
    char perms[8];
    if (sscanf(line, "%lx-%lx %7s", &from, &to, perms) != 3 || perms[0] != 'r' || perms[1] != 'w')
      continue;
    for (const unsigned char* p = (const unsigned char*)from;
         (p = memmem(p, (size_t)((const unsigned char*)to - p), secret, n)) != NULL; ++p)
      if (p != secret) found = 1;
  }
  if (maps) fclose(maps);
  memset(secret, 0, sizeof secret);
  return found;
}

/* The signal, shrink and probe watches, after count bytes moved on fd. */
static void after_write(int fd, ssize_t count) {
  if (count <= 0 || fd < 0 || fd >= MAX_FD) return;
  if (signalled[fd] && signalWritten <= after("KFAULT_SIGNAL_AFTER") &&
      (signalWritten += count) > after("KFAULT_SIGNAL_AFTER"))
    raise((int)after("KFAULT_SIGNAL"));
  if (probed[fd] && probeWritten <= after("KFAULT_PROBE_AFTER") &&
      (probeWritten += count) > after("KFAULT_PROBE_AFTER")) {
    FILE* log = fopen(getenv("KFAULT_PROBE_LOG"), "a");
    if (log) {
      fprintf(log, "dumpable=%d secret=%d\n", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0),
              secret_in_memory());
      fclose(log);
    }
  }
}

static void after_read(int fd, ssize_t count) {
  if (count <= 0 || fd < 0 || fd >= MAX_FD || !shrinking[fd]) return;
  const long long at = after("KFAULT_SHRINK_AFTER");
  if (shrinkRead <= at && (shrinkRead += count) > at) {
    struct stat st;
    const long long grow = after("KFAULT_GROW_BY");
    if (grow > 0 && stat(shrinkPath, &st) == 0)
      truncate(shrinkPath, st.st_size + (off_t)grow);
    else
      truncate(shrinkPath, (off_t)at);
  }
}

static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_read)(int, void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static ssize_t (*real_pread)(int, void*, size_t, off_t);
static ssize_t do_write(int fd, size_t count, void* buf) { return real_write(fd, buf, count); }
static ssize_t do_read(int fd, size_t count, void* buf) { return real_read(fd, buf, count); }
static off_t offset;
static ssize_t do_pwrite(int fd, size_t count, void* buf) {
  return real_pwrite(fd, buf, count, offset);
}
static ssize_t do_pread(int fd, size_t count, void* buf) {
  return real_pread(fd, buf, count, offset);
}

ssize_t write(int fd, const void* buf, size_t count) {
  if (!real_write) real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  ssize_t n;
  if (fd >= 0 && fd < MAX_FD && watched[fd] == 'w')
    n = limited(fd, count, ENOSPC, do_write, (void*)buf);
  else
    n = real_write(fd, buf, count);
  after_write(fd, n);
  return n;
}

ssize_t read(int fd, void* buf, size_t count) {
  if (!real_read) real_read = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  ssize_t n;
  if (fd >= 0 && fd < MAX_FD && watched[fd] == 'r')
    n = limited(fd, count, EIO, do_read, buf);
  else
    n = real_read(fd, buf, count);
  after_read(fd, n);
  return n;
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t at) {
  if (!real_pwrite)
    real_pwrite = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
  ssize_t n;
  if (fd >= 0 && fd < MAX_FD && watched[fd] == 'w') {
    offset = at;
    n = limited(fd, count, ENOSPC, do_pwrite, (void*)buf);
  } else {
    n = real_pwrite(fd, buf, count, at);
  }
  after_write(fd, n);
  return n;
}
ssize_t pwrite64(int fd, const void* buf, size_t count, off_t at) __attribute__((alias("pwrite")));

ssize_t pread(int fd, void* buf, size_t count, off_t at) {
  if (!real_pread) real_pread = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
  ssize_t n;
  if (fd >= 0 && fd < MAX_FD && watched[fd] == 'r') {
    offset = at;
    n = limited(fd, count, EIO, do_pread, buf);
  } else {
    n = real_pread(fd, buf, count, at);
  }
  after_read(fd, n);
  return n;
}
ssize_t pread64(int fd, void* buf, size_t count, off_t at) __attribute__((alias("pread")));

int close(int fd) {
  static int (*real_close)(int);
  if (!real_close) real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (fd >= 0 && fd < MAX_FD) watched[fd] = signalled[fd] = probed[fd] = shrinking[fd] = 0;
  return real_close(fd);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static int (*real_linkat)(int, const char*, int, const char*, int);
  if (!real_linkat)
    real_linkat = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  if (matches(to, "KFAULT_RENAME_MATCH")) {
    errno = EACCES;
    return -1;
  }
  return real_linkat(fromDir, from, toDir, to, flags);
}

int rename(const char* from, const char* to) {
  static int (*real_rename)(const char*, const char*);
  if (!real_rename) real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  if (matches(to, "KFAULT_RENAME_MATCH")) {
    errno = EACCES;
    return -1;
  }
  if (matches(to, "KFAULT_KILL_AT_RENAME")) raise(SIGKILL);
  return real_rename(from, to);
}
