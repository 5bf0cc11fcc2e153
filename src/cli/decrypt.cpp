#include <cstdio>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/files.h"
#include "cli/flags.h"
#include "cli/names.h"
#include "cli/passwords.h"
#include "cli/probe.h"
#include "cli/progress.h"
#include "engine/errors.h"
#include "package/codepage.h"
#include "package/pipeline.h"
#include "platform/terminal.h"

namespace kestrane::cli {
namespace {

constexpr char kHelp[] = R"(Usage: kestrane decrypt FILE [options]

Decrypts FILE: a package (a program with an encrypted file appended, recognised by its
contents whatever its name) or an encrypted file (.ombx). For a package, shows who sent
it and what it is first.

The result goes to:
  a package         the name the sender chose (its file-name part only), in the
                    current directory; the input's name without extension when the
                    package names none
  an encrypted file the input's path without its extension
It appears there only once it is complete; a failure leaves nothing behind. An
existing file is not replaced unless you confirm on the terminal or give --force.

Options:
  -o, --output PATH        write the result to PATH; when PATH is a folder, to the
                           default name in it
  -f, --force              replace an existing file without asking
      --password-file F    read the password from file F (its bytes, less one trailing
                           line break)
      --password-stdin     read the password as one line from standard input
      --codepage CP        the sender's code page: 1252 (Windows-1252, the default) or
                           28591 (ISO 8859-1, also "latin1")
  -h, --help               show this help

Without --password-file or --password-stdin the password is asked on the terminal,
without echo. A password that is valid UTF-8 is converted to the sender's code page;
other bytes are used as they are. An empty password selects the built-in default key.

Exit status: 0 decrypted; 1 usage error or an existing file was kept; 2 wrong password;
3 damaged or invalid input, or input that holds no data; 4 input/output error.
)";

constexpr OptionSpec kOptions[] = {
    {"--output", "-o", true},        {"--force", "-f", false}, {"--password-file", "", true},
    {"--password-stdin", "", false}, {"--codepage", "", true}, {"--help", "-h", false},
};

int CodeForEngineFailure(std::int32_t code) {
  switch (code) {
    case kCodeReverseFailed:
    case kCodeCreateError:
    case kCodeOpenError:
    case kCodeWriteError:
      return ExitIo;
    default:
      return ExitBadInput;
  }
}

}  // namespace

int RunDecrypt(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs("decrypt", args, kOptions);
  if (parsed.Has("--help")) {
    std::fputs(kHelp, stdout);
    return ExitOk;
  }
  if (parsed.Positional.size() != 1)
    throw UsageError("decrypt", parsed.Positional.empty() ? "which file? FILE is missing"
                                                          : "one FILE at a time");
  const std::string& path = parsed.Positional[0];
  const PasswordSource passwordSource = PasswordOptions(parsed, "decrypt");
  const CodePage codePage = CodePageOption(parsed, "decrypt");

  std::unique_ptr<Stream> input = OpenInput(path);
  const InputKind kind = ProbeInput(*input, path);

  std::string destination =
      kind.IsPackage ? PackageDestination(CodePageToUtf8(kind.Header.SaveName, codePage), path)
                     : EncryptedFileDestination(path);
  if (const auto output = parsed.Value("--output")) {
    if (output->empty()) throw UsageError("decrypt", "-o needs a path");
    // A folder receives the result under its default name.
    if (IsDirectory(*output)) {
      const std::string_view folder = *output;
      const bool separated = folder.ends_with('/') || folder.ends_with('\\');
      destination =
          std::string(folder) + (separated ? "" : "/") + std::string(FileNamePart(destination));
    } else {
      destination = *output;
    }
  }

  if (kind.IsPackage) {
    const auto show = [&](const char* label, const std::string& text) {
      std::fprintf(stderr, "%-9s%s\n", label, Printable(CodePageToUtf8(text, codePage)).c_str());
    };
    if (ShowsSender(kind.Header.Flags)) {
      show("From:", kind.Header.Sender);
      show("Subject:", kind.Header.Subject);
    } else {
      show("File:", kind.Header.Subject);
    }
  }

  const bool replace = MayWrite(destination, parsed.Has("--force"), "decrypt", {path});

  SecretString password;
  ObtainPassword(passwordSource, codePage, false, "decrypt", password);

  PendingFile result(destination);
  input->Seek(kind.HeaderOffset);
  TerminalReport report(IsTerminal(StdStream::Error));
  // The tool reads the payload in place and inflates straight into the result: the same bytes
  // as through the temporary copies, without writing them twice.
  DecryptOptions options;
  options.DirectPayload = true;
  options.InflateWhileDecrypting = true;
  options.DecodeOnSecondThread = true;
  const DecryptResult r = DecryptPackage(*input, result.Output(), password.Value, kind.IsPackage,
                                         &report, &report, Files(), options);
  SecureWipeString(password.Value);
  report.Clear();

  switch (r.Outcome) {
    case DecryptOutcome::Ok:
      break;
    case DecryptOutcome::WrongPassword:
      return ExitWrongPassword;
    case DecryptOutcome::EngineError:
      return CodeForEngineFailure(r.EngineCode);
    case DecryptOutcome::DamagedCompression:
      return ExitBadInput;
    case DecryptOutcome::InvalidHeader:
      throw CliError(ExitBadInput, "'" + path + "' has a damaged package header");
    case DecryptOutcome::Empty:
      throw CliError(
          ExitBadInput,
          "'" + path + "' holds no data: it decrypts to an empty file; nothing was written");
  }
  const std::int64_t size = result.Output().Size();
  result.Commit(replace);
  std::fprintf(stderr, "Decrypted to '%s' (%lld bytes%s).\n", Printable(destination).c_str(),
               static_cast<long long>(size), r.Inflated ? "" : ", stored uncompressed");
  return ExitOk;
}

}  // namespace kestrane::cli
