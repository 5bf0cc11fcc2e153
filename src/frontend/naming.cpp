#include "frontend/naming.h"

#include "package/safe_name.h"

namespace kestrane::frontend {
namespace {

constexpr std::string_view kAvoidInputSuffix = ".out";

}  // namespace

std::string_view DirectoryPart(std::string_view path) {
  return path.substr(0, path.size() - FileNamePart(path).size());
}

std::string ResultFileName(bool isPackage, std::string_view saveName, std::string_view inputPath,
                           std::string_view fallback) {
  const std::string_view input = FileNamePart(inputPath);
  std::string name = isPackage ? SafeFileName(saveName) : std::string();
  if (name.empty()) name = SafeFileName(input.substr(0, input.rfind('.')));
  if (name.empty()) name = SafeFileName(fallback);
  // The rule never yields a folder, but it may give back the input's own name.
  if (name == input) name += kAvoidInputSuffix;
  return name;
}

}  // namespace kestrane::frontend
