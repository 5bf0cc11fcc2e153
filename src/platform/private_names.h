#pragma once
// POSIX only: the names a result has in its folder before it is published: none (an unnamed
// file, which takes one by a link), or a hidden one (.kestrane-RANDOM.part); and the removal of
// what killed runs left under them.
#include <sys/types.h>

#include <functional>
#include <string>

namespace kestrane::platform_detail {

// A name of the kind in folder (ending in '/', or "" for the current one) that nobody can guess.
// Throws EFCreateError when the system gives no random numbers.
std::string PrivateName(const std::string& folder);

// make(path) under fresh private names in folder until one was not taken: what make returned
// (name receives the name), or -1 with errno of the failure. make answers -1 with errno, EEXIST
// for a name taken. Each name is noted for removal on interrupt while make runs, and kept noted
// when it succeeds. Throws EFCreateError when the system gives no random numbers.
int UnderPrivateName(const std::string& folder, const std::function<int(const std::string&)>& make,
                     std::string& name);

// Whether the unnamed file fd can take a name later: only through its entry in /proc, since
// AT_EMPTY_PATH needs a privilege. Without one, the work would be lost at the end.
bool CanNameLater(int fd);
// Gives the unnamed file fd the name path, never replacing a file there: 0, or -1 with errno.
int LinkUnnamed(int fd, const std::string& path);

// A new private file in folder, for the owner only, under a name of the kind that did not exist
// (name receives it): its descriptor. Throws EFCreateError.
int CreatePrivateFile(const std::string& folder, std::string& name);

// Removes the files of the kind in folder that the user owns, that no running program holds (a
// lock) and that nobody wrote to for a long while, by the file system's own clock: now is the
// modification time of a file just made there.
void RemoveStaleFiles(const std::string& folder, time_t now);

}  // namespace kestrane::platform_detail
