/*
 * Translates the package option word between its bits and the names used on the command line.
 * kNames pairs each named bit with its text. FlagNames walks the low 16 bits to list the set ones,
 * ParseFlags ORs a comma list of names or numbers back into one word, and FlagNameList gives the
 * accepted names for help. ShowsSender reads the FileMode bit alone.
 */
#include "app/cli/flags.h"

#include <charconv>
#include <cstdio>

namespace kestrane::cli {
namespace {

struct Named {
  const char* Name;
  TPackageFlags Bit;
};
constexpr Named kNames[] = {
    {"show-open-after", ShowOpenAfter},
    {"open-after-checked", OpenAfterChecked},
    {"ask-save-location", AskSaveLocation},
    {"delete-output-at-exit", DeleteOutputAtExit},
    {"file-mode", FileMode},
    {"save-in-current-dir", SaveInCurrentDir},
    {"hide-download", HideDownload},
};

// Decimal unless the text starts with 0x or 0X; the whole rest must be digits, so "0x" alone,
// "12k" or "-1" give nullopt. Example: "0x37" becomes 55.
std::optional<unsigned> ParseNumber(std::string_view s) {
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    s.remove_prefix(2);
    base = 16;
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::vector<std::string> FlagNames(TPackageFlags flags) {
  std::vector<std::string> names;
  // Only bits 0 to 15 are listed, matching the 0xFFFF limit ParseFlags keeps; a set bit without a
  // name, such as 0x0080, is printed as that hex value.
  for (unsigned bit = 0; bit < 16; ++bit) {
    const TPackageFlags mask = TPackageFlags(1u << bit);
    if (!(flags & mask)) continue;
    const char* name = nullptr;
    for (const Named& n : kNames)
      if (n.Bit == mask) name = n.Name;
    if (name) {
      names.emplace_back(name);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%04X", unsigned(mask));
      names.emplace_back(hex);
    }
  }
  return names;
}

std::optional<TPackageFlags> ParseFlags(std::string_view list, std::string& bad) {
  unsigned flags = 0;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // An empty list or a trailing comma ends the loop; empty items, as in "a,,b" or " , ", are
    // skipped after trimming spaces.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) continue;
    bool known = false;
    for (const Named& n : kNames)
      if (item == n.Name) {
        flags |= n.Bit;
        known = true;
      }
    if (known) continue;
    const auto number = ParseNumber(item);
    // A number above 0xFFFF is refused with its item in bad, so the result fits the 16-bit word; a
    // repeated name or bit only ORs the same bit again.
    if (!number || *number > 0xFFFF) {
      bad = std::string(item);
      return std::nullopt;
    }
    flags |= *number;
  }
  return TPackageFlags(flags);
}

std::string FlagNameList() {
  std::string s;
  for (const Named& n : kNames) {
    if (!s.empty()) s += ", ";
    s += n.Name;
  }
  return s;
}

bool ShowsSender(TPackageFlags flags) { return (flags & FileMode) == 0; }

}  // namespace kestrane::cli
