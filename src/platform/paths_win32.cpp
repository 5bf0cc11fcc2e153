#include <filesystem>
#include <string>

#include "platform/paths.h"

namespace kestrane {
namespace {

std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(PathOf(a), PathOf(b), error) && !error;
}

std::string ResolvedPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::canonical(PathOf(path), error);
  return error ? std::string() : Utf8Of(resolved);
}

std::string LinkTarget(const std::string& path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(PathOf(path), error);
  return error ? std::string() : Utf8Of(target);
}

// Windows names no descriptor by a path.
NamedDescriptor DescriptorNamedBy(const std::string&) { return {}; }

// Who may replace a file is the file's own access list, which the replace itself asks.
bool SystemLetsReplace(const std::string&) { return true; }

}  // namespace kestrane
