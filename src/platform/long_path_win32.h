#pragma once
// Windows only: the form in which a path reaches the system, the same for publishing a result
// and for checking or deleting it later, so that both mean one file.
#include <string>

namespace kestrane {

// Past MAX_PATH, the path's \\?\ form (\\?\UNC\ for a share); shorter ones, and any with . or ..
// parts (which that form takes literally), as they stand.
std::wstring LongPathForm(std::wstring path);

}  // namespace kestrane
