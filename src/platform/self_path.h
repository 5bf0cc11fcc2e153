#pragma once
// Where the running program lives, so that it can find the files installed beside it.
#include <string>

namespace kestrane {

// The running executable's full path (UTF-8), or empty when the system does not say.
std::string ExecutablePath();

}  // namespace kestrane
