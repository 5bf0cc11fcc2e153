/*
 * Answers, through the sys wrappers, what a path names before anything is written to it. SameFile
 * compares device and inode, ResolvedPath and LinkTarget wrap realpath and readlink, and
 * SystemLetsReplace applies the sticky-folder rule. DescriptorNamedBy walks a chain of links one
 * hop at a time. At each hop it checks whether the path is a number inside this process's
 * descriptor folder, and hands a hit to Describe, which fstats the descriptor and recovers a
 * regular file's current name from /proc/self/fd.
 */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/paths.h"
#include "platform/posix_io.h"
#include "platform/system_calls.h"

namespace kestrane {
namespace {

// A link leads through at most this many others, as the system allows.
constexpr int kLinkHops = 40;

// No slash means the current folder, and a slash only at the start means the root: "/x" gives "/",
// "a/b/c" gives "a/b".
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool IsNumber(const std::string& text) {
  // Fewer than ten digits keeps std::stoi in Describe within int range; "999999999" is the largest
  // name accepted.
  return !text.empty() && text.size() < 10 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// The folder of this process's descriptors, as /proc/self/fd and /proc/thread-self/fd resolve.
bool IsDescriptorFolder(const std::string& resolved) {
  // /proc/self resolves to /proc/<pid>, so the resolved folder carries this process's id; a
  // thread's folder resolves under /proc/<pid>/task/<tid>/fd.
  const std::string self = "/proc/" + std::to_string(sys::getpid());
  if (resolved == self + "/fd") return true;
  return resolved.starts_with(self + "/task/") && resolved.ends_with("/fd");
}

NamedDescriptor Describe(int fd) {
  NamedDescriptor d;
  d.Fd = fd;
  struct stat st;
  // A closed descriptor leaves Open false and Kind Missing, with Fd still set.
  if (sys::fstat(fd, &st) != 0) return d;
  d.Open = true;
  d.Kind = platform_detail::KindOfMode(st.st_mode);
  d.Terminal = sys::isatty(fd) == 1;
  if (d.Kind != PathKind::Regular) return d;
  // The name it was opened by, if the same file still has it.
  std::string path = LinkTarget("/proc/self/fd/" + std::to_string(fd));
  struct stat named;
  // The name is kept only while it still leads to the same device and inode, so a file renamed or
  // removed since it was opened gets no FilePath.
  if (!path.empty() && sys::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
      named.st_ino == st.st_ino)
    d.FilePath = std::move(path);
  return d;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first, second;
  return sys::stat(a.c_str(), &first) == 0 && sys::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  // An empty path resolves as the current folder; a path realpath cannot resolve gives an empty
  // string.
  return sys::realpath(path.empty() ? "." : path.c_str(), resolved) ? resolved : "";
}

std::string LinkTarget(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = sys::readlink(path.c_str(), target.data(), target.size());
  // A result that fills the whole buffer may have been cut short, so it counts as failure, as does
  // an empty or failed read.
  if (n <= 0 || std::size_t(n) >= target.size()) return {};
  target.resize(std::size_t(n));
  return target;
}

NamedDescriptor DescriptorNamedBy(const std::string& path) {
  std::string p = path;
  for (int hop = 0; hop < kLinkHops; ++hop) {
    const std::string folder = FolderOf(p);
    const std::string name = p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
    // Tested before the link test, so that /proc/self/fd/N, itself a link to the file, is
    // described rather than followed.
    if (IsNumber(name) && IsDescriptorFolder(ResolvedPath(folder)))
      return Describe(std::stoi(name));
    // Only the user's own links and the system's (/dev/stdout is root's) are followed.
    struct stat st;
    if (sys::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) ||
        (st.st_uid != sys::geteuid() && st.st_uid != 0))
      return {};
    const std::string target = LinkTarget(p);
    if (target.empty()) return {};
    // A relative target is taken from the link's own folder: a link "/dev/out" holding "fd/1"
    // becomes "/dev/fd/1".
    p = target.starts_with('/') ? target : folder + "/" + target;
  }
  // Running out of hops without reaching a descriptor counts as naming none, which also ends a
  // loop of links.
  return {};
}

bool SystemLetsReplace(const std::string& path) {
  struct stat file, folder;
  // A missing file has nothing to protect, so replacing it is allowed.
  if (sys::lstat(path.c_str(), &file) != 0) return true;
  const uid_t user = sys::geteuid();
  // Root passes the sticky bit.
  if (user == 0 || file.st_uid == user) return true;
  // A folder that cannot be examined is not held against the replace.
  if (sys::stat(FolderOf(path).c_str(), &folder) != 0) return true;
  return (folder.st_mode & S_ISVTX) == 0 || folder.st_uid == user;
}

}  // namespace kestrane
