/*
 * Turns the command's password options into a password and converts text typed on the command line
 * to a code page. PasswordOptions first refuses --password-file and --password-stdin given
 * together. ObtainPassword then uses a file if one is named, else standard input if asked, else
 * the terminal, after keeping secrets out of core dumps. Each reader fills the caller's
 * SecretString in place and throws CliError with a usage or I/O exit code when no password can be
 * had. All three readers share one byte cap, kMaxPassword.
 */
#include "app/cli/passwords.h"

#include <cstdio>
#include <memory>

#include "app/cli/cli.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace kestrane::cli {
namespace {

// One cap in bytes for a password from any source, its line break not counted.
constexpr std::size_t kMaxPassword = 4096;

std::string Describe(char32_t c) {
  char code[16];
  // At least four hex digits, so 0xE9 prints as U+00E9 and 0x1F600 as U+1F600; 16 bytes hold even
  // U+FFFFFFFF and its terminator.
  std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
  return code;
}

void ReadFromFile(const std::string& path, std::string& out) {
  // Read to its end, not to the size the system reports: a pipe, /dev/stdin or a process
  // substitution reports none.
  // The empty stand-in for a closed standard input is no password file.
  if (WasClosed(StdStream::Input) &&
      (path == "/dev/stdin" || path == "/dev/fd/0" || path == "/proc/self/fd/0"))
    throw CliError(ExitUsage, "--password-file '" + path +
                                  "': standard input is closed; there is no password to read");
  std::unique_ptr<Stream> file = OpenFileStream(path, OpenMode::Read);
  // Three spare bytes past the cap: two for a CRLF and one more, so a file still too long after
  // its line break is stripped reads past the cap. Example: 4097 bytes plus "\n" reads 4098,
  // strips to 4097 and is refused; 4096 bytes plus "\r\n" strips to exactly 4096 and passes.
  out.assign(kMaxPassword + 3, '\0');
  std::size_t got = file->Read(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
  // One cap for every source: the password, less its line break.
  if (got >= 2 && out[got - 2] == '\r' && out[got - 1] == '\n')
    got -= 2;
  else if (got >= 1 && out[got - 1] == '\n')
    --got;
  // The buffer is wiped before the throw because it holds the file's bytes.
  if (got > kMaxPassword) {
    SecureWipeString(out);
    throw CliError(ExitUsage, "the password file '" + path + "' holds more than a password (" +
                                  std::to_string(kMaxPassword) +
                                  " bytes at most, and a line break)");
  }
  // Drops the stripped line break and the unused spare room.
  out.resize(got);
}

void ReadFromStdin(const std::string& command, std::string& out) {
  const std::string help = " (see 'kestrane " + command + " --help')";
  if (WasClosed(StdStream::Input))
    throw CliError(ExitUsage,
                   "--password-stdin: standard input is closed; there is no password "
                   "to read" +
                       help);
  // The line goes straight into out, bounded by the same cap as a password file.
  switch (ReadStandardInputLine(out, kMaxPassword, "Password: ")) {
    case LineRead::Line:
      return;
    case LineRead::Ended:
      throw CliError(ExitUsage,
                     "--password-stdin: standard input is empty; give the password "
                     "as one line (an empty line for the empty password)" +
                         help);
    case LineRead::TooLong:
      throw CliError(ExitUsage, "the password on standard input is longer than " +
                                    std::to_string(kMaxPassword) + " bytes");
    // A read failure breaks out of the switch to the I/O error thrown below it.
    case LineRead::Failed:
      break;
  }
  throw CliError(ExitIo, "--password-stdin: standard input cannot be read");
}

void ReadFromTerminal(bool confirm, const std::string& command, std::string& out) {
  // A false result covers both a missing terminal and ended input, so one message names the two
  // other ways to give the password.
  if (!ReadTerminalLine("Password: ", true, out, kMaxPassword))
    throw CliError(ExitUsage,
                   "no password: there is no terminal to ask on, or the input ended.\n"
                   "Give it with --password-file FILE or --password-stdin (see 'kestrane " +
                       command + " --help').");
  if (!confirm) return;
  // The repeat is kept in a SecretString like the first entry. A failed read and a mismatch are
  // refused alike, and out keeps the first entry.
  SecretString again;
  if (!ReadTerminalLine("Repeat password: ", true, again.Value, kMaxPassword) || again.Value != out)
    throw CliError(ExitUsage, "the two passwords differ; nothing was written");
}

}  // namespace

PasswordSource PasswordOptions(const ParsedArgs& parsed, const std::string& command) {
  PasswordSource source;
  source.File = parsed.Value("--password-file").value_or("");
  source.FromStdin = parsed.Has("--password-stdin");
  // The check is on presence, not value, so --password-stdin with an empty --password-file reports
  // the conflict first.
  if (source.FromStdin && parsed.Has("--password-file"))
    throw UsageError(command, "give either --password-file or --password-stdin");
  // An empty File later means that no file was given. An empty name would therefore fall through
  // to standard input or the terminal, so it is refused here.
  if (parsed.Has("--password-file") && source.File.empty())
    throw UsageError(command, "--password-file needs a file name");
  return source;
}

CodePage CodePageOption(const ParsedArgs& parsed, const std::string& command) {
  const auto name = parsed.Value("--codepage");
  // With no --codepage the default is used; only a name that is given and unknown is an error.
  if (!name) return DefaultCodePage;
  const auto codePage = ParseCodePage(*name);
  if (!codePage)
    throw UsageError(command, "unknown code page '" + *name + "'; use 1252 or 28591 (latin1)");
  return *codePage;
}

std::string CodePageName(CodePage codePage) {
  // Any code page other than Latin1 is named Windows-1252.
  return codePage == CodePage::Latin1 ? "ISO 8859-1 (28591)" : "Windows-1252";
}

void ObtainPassword(const PasswordSource& source, bool confirm, const std::string& command,
                    SecretString& password) {
  // From here to the end of the program the process holds a password or a key.
  KeepSecretsOutOfCoreDumps();
  // A file takes precedence over standard input; confirm matters only on the terminal, which is
  // asked only when neither is set.
  if (!source.File.empty())
    ReadFromFile(source.File, password.Value);
  else if (source.FromStdin)
    ReadFromStdin(command, password.Value);
  else
    ReadFromTerminal(confirm, command, password.Value);
}

std::string ToCodePage(const std::string& text, CodePage codePage, const std::string& what) {
  // Text that is not valid UTF-8 is returned unconverted rather than refused.
  if (!IsValidUtf8(text)) return text;
  std::string out;
  char32_t bad = 0;
  // On failure bad holds a character the code page lacks, which the message shows as U+XXXX.
  if (!Utf8ToCodePage(text, codePage, out, bad))
    throw CliError(ExitUsage, what + " holds the character " + Describe(bad) + ", which " +
                                  CodePageName(codePage) +
                                  " cannot hold; choose another with "
                                  "--codepage or leave it out");
  return out;
}

}  // namespace kestrane::cli
