/* A file layer that fails on demand, preloaded (LD_PRELOAD) into the real command-line tool by the
 * fault tests. Each fault applies to files whose path contains a given text:
 *   KFAULT_WRITE_MATCH / KFAULT_WRITE_AFTER   writes stop with ENOSPC after N bytes (a full disk)
 *   KFAULT_READ_MATCH / KFAULT_READ_AFTER     reads fail with EIO after N bytes
 *   KFAULT_CREATE_MATCH                       creating such a file fails with EACCES
 *   KFAULT_RENAME_MATCH                       renaming onto such a path fails with EACCES
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FD 1024

static char watched[MAX_FD]; /* 'w' write fault, 'r' read fault, 0 none */
static long long budget[MAX_FD];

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
  watched[fd] = 0;
  if (matches(path, "KFAULT_WRITE_MATCH")) {
    watched[fd] = 'w';
    budget[fd] = after("KFAULT_WRITE_AFTER");
  } else if (matches(path, "KFAULT_READ_MATCH")) {
    watched[fd] = 'r';
    budget[fd] = after("KFAULT_READ_AFTER");
  }
}

static int open_common(int dirfd, const char* path, int flags, mode_t mode) {
  static int (*real_openat)(int, const char*, int, ...);
  if (!real_openat) real_openat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
  if ((flags & O_CREAT) && matches(path, "KFAULT_CREATE_MATCH")) {
    errno = EACCES;
    return -1;
  }
  const int fd = real_openat(dirfd, path, flags, mode);
  track(fd, path);
  return fd;
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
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
  if (flags & O_CREAT) {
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

static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_read)(int, void*, size_t);
static ssize_t do_write(int fd, size_t count, void* buf) { return real_write(fd, buf, count); }
static ssize_t do_read(int fd, size_t count, void* buf) { return real_read(fd, buf, count); }

ssize_t write(int fd, const void* buf, size_t count) {
  if (!real_write) real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  if (fd >= 0 && fd < MAX_FD && watched[fd] == 'w')
    return limited(fd, count, ENOSPC, do_write, (void*)buf);
  return real_write(fd, buf, count);
}

ssize_t read(int fd, void* buf, size_t count) {
  if (!real_read) real_read = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  if (fd >= 0 && fd < MAX_FD && watched[fd] == 'r') return limited(fd, count, EIO, do_read, buf);
  return real_read(fd, buf, count);
}

int close(int fd) {
  static int (*real_close)(int);
  if (!real_close) real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
  if (fd >= 0 && fd < MAX_FD) watched[fd] = 0;
  return real_close(fd);
}

int rename(const char* from, const char* to) {
  static int (*real_rename)(const char*, const char*);
  if (!real_rename) real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  if (matches(to, "KFAULT_RENAME_MATCH")) {
    errno = EACCES;
    return -1;
  }
  return real_rename(from, to);
}
