/*
 * Walks the arguments once, sorting them into positionals and options from a spec list, and stores
 * each option under its long name in ParsedArgs. OpenCommand is the opening step every command
 * shares: it parses, prints help and returns nothing on --help, and otherwise requires exactly one
 * positional. Each refusal is a usage CliError that names the command.
 */
#include "app/cli/args.h"

#include <cstdio>

#include "app/cli/cli.h"

namespace kestrane::cli {

// A flag stored without a value gives an empty string; an absent option gives nullopt.
std::optional<std::string> ParsedArgs::Value(std::string_view name) const {
  const auto it = values_.find(std::string(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

ParsedArgs ParseArgs(std::string_view command, std::span<const std::string> args,
                     std::span<const OptionSpec> specs) {
  const std::string cmd(command);
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" is positional, and after "--" every argument is.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.Positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string> inlineValue;
    // Only long options take "=value"; "-o=x" is looked up whole and refused as unknown.
    if (const auto eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
      inlineValue = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    const OptionSpec* option = nullptr;
    // A short name matches only when the spec has one.
    for (const OptionSpec& s : specs)
      if (name == s.Name || (!s.ShortName.empty() && name == s.ShortName)) option = &s;
    if (!option) throw UsageError(cmd, "unknown option '" + std::string(name) + "'");
    // Checked by long name, so "-o a --output b" is refused as given twice.
    if (parsed.Has(option->Name))
      throw UsageError(cmd, "option '" + std::string(option->Name) + "' is given twice");
    if (!option->TakesValue) {
      if (inlineValue)
        throw UsageError(cmd, "option '" + std::string(option->Name) + "' takes no value");
      parsed.Set(option->Name, "");
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size())
        throw UsageError(cmd, "option '" + std::string(name) + "' needs a value");
      // The next argument is taken even when it starts with a dash, so "-o -" gives "-".
      inlineValue = args[++i];
    }
    parsed.Set(option->Name, std::move(*inlineValue));
  }
  return parsed;
}

std::optional<ParsedArgs> OpenCommand(std::string_view command, std::span<const std::string> args,
                                      std::span<const OptionSpec> specs, std::string_view help,
                                      std::string_view what) {
  ParsedArgs parsed = ParseArgs(command, args, specs);
  // Parsing comes first, so an unknown option is refused even alongside --help.
  if (parsed.Has("--help")) {
    std::fwrite(help.data(), 1, help.size(), stdout);
    return std::nullopt;
  }
  if (parsed.Positional.size() != 1)
    throw UsageError(std::string(command), parsed.Positional.empty()
                                               ? "which file? " + std::string(what) + " is missing"
                                               : "one " + std::string(what) + " at a time");
  return parsed;
}

}  // namespace kestrane::cli
