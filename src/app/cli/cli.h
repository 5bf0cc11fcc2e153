#pragma once
// What the commands of the command-line tool share: exit codes, the error that ends a command,
// and the commands themselves.
#include <span>
#include <stdexcept>
#include <string>

namespace kestrane::cli {

enum ExitCode : int {
  ExitOk = 0,
  ExitUsage = 1,
  ExitWrongPassword = 2,
  ExitBadInput = 3,  // damaged or invalid input, including one that holds no data
  ExitIo = 4,
};

// Ends a command with a message for stderr and an exit code.
class CliError : public std::runtime_error {
 public:
  CliError(int code, const std::string& message) : std::runtime_error(message), Code(code) {}
  int Code;
};

inline CliError UsageError(const std::string& command, const std::string& message) {
  return CliError(ExitUsage, message + "\nTry 'kestrane " + command + " --help'.");
}

// Each takes the arguments after the command's name and returns the exit code; errors leave as
// CliError or as the system's exceptions, which main turns into messages and codes.
int RunDecrypt(std::span<const std::string> args);
int RunInfo(std::span<const std::string> args);
int RunPack(std::span<const std::string> args);

}  // namespace kestrane::cli
