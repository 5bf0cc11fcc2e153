#pragma once
// What a path names before anything is written there: the file behind links and behind the
// system's names for the program's own descriptors, and whether the system lets this user
// replace a file. Paths are UTF-8 on every system.
#include <string>

#include "platform/file_system.h"

namespace kestrane {

// True when both paths name the same existing file.
bool SameFile(const std::string& a, const std::string& b);
// The path with every link, "." and ".." resolved; empty when that cannot be done.
std::string ResolvedPath(const std::string& path);
// What the symbolic link at path holds; empty when path is no link.
std::string LinkTarget(const std::string& path);

// One of this program's open descriptors, named by a path such as /dev/stdout, /dev/fd/N,
// /proc/self/fd/N, or a spelling or a link that leads to one of those (a link of the user's own
// or of the system's: another user's is not followed).
struct NamedDescriptor {
  int Fd = -1;  // -1: the path names no descriptor
  bool Open = false;
  PathKind Kind = PathKind::Missing;  // what the descriptor leads to
  bool Terminal = false;
  std::string FilePath;  // a regular file's path, when it still has one
};
NamedDescriptor DescriptorNamedBy(const std::string& path);

// False when the system would not let this user replace the existing file at path: a file that
// another user owns, in a folder that is sticky (as /tmp is) and not the user's either.
bool SystemLetsReplace(const std::string& path);

}  // namespace kestrane
