// kestrane: decrypts packages and encrypted files on the command line, describes them, and makes
// them for testing.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "app/cli/build_info.h"
#include "app/cli/cli.h"
#include "app/cli/names.h"
#include "app/cli/progress.h"
#include "package/inflate.h"
#include "platform/terminal.h"

namespace {

constexpr char kHelp[] = R"(Usage: kestrane COMMAND [options]

Commands:
  decrypt FILE    decrypt a package or an encrypted file
  info FILE       show what a package or an encrypted file holds, without a password
  pack INPUT      make an encrypted file or a package

Options:
  -h, --help      show this help
  --version       show the version, the inflate library and the commit built from

'kestrane COMMAND --help' tells more about each.
)";

using namespace kestrane;
using namespace kestrane::cli;

int Fail(int code, const std::string& message) {
  // Messages quote names from packages and the file system: each line is made printable.
  const std::string oneLine = OneLine(message);
  std::string text;
  std::string_view rest = oneLine;
  for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;
       rest.remove_prefix(end + 1))
    text += Printable(rest.substr(0, end)) + '\n';
  text += Printable(rest);
  std::fprintf(stderr, "kestrane: %s\n", text.c_str());
  return code;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::fputs(kHelp, stderr);
    return ExitUsage;
  }
  const std::string& command = args[1];
  const std::span<const std::string> rest(args.data() + 2, args.size() - 2);
  try {
    if (command == "decrypt") return RunDecrypt(rest);
    if (command == "info") return RunInfo(rest);
    if (command == "pack") return RunPack(rest);
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(kHelp, stdout);
      return ExitOk;
    }
    if (command == "--version") {
      std::printf("kestrane %s\ninflate: %s\ncommit: %s\n", KESTRANE_BUILD_VERSION,
                  InflateBackendName(), KESTRANE_COMMIT);
      return ExitOk;
    }
    return Fail(ExitUsage, "unknown command '" + command + "'; see 'kestrane --help'");
  } catch (const CliError& e) {
    return Fail(e.Code, e.what());
  } catch (const std::bad_alloc&) {
    return Fail(ExitIo, "out of memory");
  } catch (const std::exception& e) {
    // A decryption tells its own endings; what else fails is a file that could not be used.
    return Fail(ExitIo, e.what());
  }
}

}  // namespace

int main(int argc, char** argv) {
  PrepareConsole();
  return Run(Utf8Arguments(argc, argv));
}
