#pragma once
// A small command-line parser: options with and without values, "--name=value", and "--" before
// arguments that start with a dash.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::cli {

struct OptionSpec {
  std::string_view Name;       // "--output"
  std::string_view ShortName;  // "-o", or empty
  bool TakesValue = false;
};

class ParsedArgs {
 public:
  std::vector<std::string> Positional;

  bool Has(std::string_view name) const { return values_.count(std::string(name)) > 0; }
  std::optional<std::string> Value(std::string_view name) const;

  void Set(std::string_view name, std::string value) {
    values_[std::string(name)] = std::move(value);
  }

 private:
  std::map<std::string, std::string> values_;
};

// Throws CliError (usage) for an unknown option, a missing value, or an option given twice.
ParsedArgs ParseArgs(std::string_view command, std::span<const std::string> args,
                     std::span<const OptionSpec> specs);

// How every command opens: its arguments parsed, its help printed on --help (then nothing is
// returned), and exactly one positional argument, called what in the messages ("FILE").
std::optional<ParsedArgs> OpenCommand(std::string_view command, std::span<const std::string> args,
                                      std::span<const OptionSpec> specs, std::string_view help,
                                      std::string_view what);

}  // namespace kestrane::cli
