/*
 * Reads the running program's path from the /proc/self/exe link.
 */
#include <unistd.h>

#include <string>

#include "platform/self_path.h"
#include "platform/system_calls.h"

namespace kestrane {

std::string ExecutablePath() {
  std::string path(4096, '\0');
  const ssize_t n = sys::readlink("/proc/self/exe", path.data(), path.size());
  // A result that fills the whole buffer may be a cut-off path, so it fails too.
  if (n <= 0 || std::size_t(n) >= path.size()) return {};
  path.resize(std::size_t(n));
  return path;
}

}  // namespace kestrane
