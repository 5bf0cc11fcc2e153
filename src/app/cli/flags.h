#pragma once
// The package option word by name, as the command line writes and shows it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/container.h"

namespace kestrane::cli {

// "show-open-after", ... in bit order; bits without a name as "0x0080".
std::vector<std::string> FlagNames(TPackageFlags flags);

// A comma-separated list of names and numbers (decimal or 0x...), combined; nullopt with the
// offending item in bad when one is neither.
std::optional<TPackageFlags> ParseFlags(std::string_view list, std::string& bad);

// The names ParseFlags accepts, for --help.
std::string FlagNameList();

// In file display mode the window shows "File:" and hides the sender.
bool ShowsSender(TPackageFlags flags);

}  // namespace kestrane::cli
