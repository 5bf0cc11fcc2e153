#include <cstdio>
#include <memory>
#include <optional>

#include "app/cli/args.h"
#include "app/cli/cli.h"
#include "app/cli/destination.h"
#include "app/cli/files.h"
#include "app/cli/flags.h"
#include "app/cli/input_file.h"
#include "app/cli/names.h"
#include "app/cli/passwords.h"
#include "app/cli/progress.h"
#include "app/cli/results.h"
#include "frontend/decrypt_flow.h"
#include "frontend/naming.h"
#include "frontend/password.h"
#include "frontend/texts.h"
#include "package/codepage.h"
#include "package/pipeline.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace kestrane::cli {
namespace {

constexpr char kHelp[] = R"(Usage: kestrane decrypt FILE [options]

Decrypts FILE: a package (a program with an encrypted file appended, recognised by its
contents whatever its name) or an encrypted file (.ombx). For a package, shows who sent
it and what it is first. FILE must be a regular file.

The result goes to:
  a package         the name the sender chose (its file-name part only), in the
                    current directory; the input's name without extension when the
                    package names none
  an encrypted file the input's path without its extension
It appears there only once it is complete; a failure or an interrupt leaves nothing
behind. An existing file is not replaced unless you confirm on the terminal or give
--force (which also replaces a file that appears meanwhile).

Standard output (-o -), a device or your own FIFO named with -o (or a link to one) is
opened before the password and written to as it is, never replaced, and without asking
(a terminal, by any name, only with --force). A FIFO another user owns or that no
program reads from, a socket, or any of these at a package's own name is refused. Such
a result cannot appear all at once: when the check at the end fails, kestrane says so
and exits with a failure status, and what was already written is not the decrypted
file and must be discarded.

Options:
  -o, --output PATH        write the result to PATH; when PATH is a folder, to the
                           default name in it; "-" for standard output
  -f, --force              replace an existing file without asking
      --password-file F    read the password from file F (its bytes, less one trailing
                           line break; a pipe or /dev/stdin is read to its end)
      --password-stdin     read the password as one line from standard input (an empty
                           line is the empty password; no line at all is an error)
      --codepage CP        the sender's code page: 1252 (Windows-1252, the default) or
                           28591 (ISO 8859-1, also "latin1")
      --max-size SIZE      stop when the result would grow past SIZE bytes (suffixes K,
                           M, G, T: powers of 1024); no limit by default
  -h, --help               show this help

Without --password-file or --password-stdin the password is asked on the terminal,
without echo, up to three times. A password that is valid UTF-8 is typed in the sender's
code page as Windows types it there: a character the code page has no byte for becomes a
similar one or '?', and a wrong password then says so. Other bytes are used as they are.
An empty password selects the built-in default key.

A file cut short or damaged never ends as a success. Bytes appended after an integrity
digest that still matches are ignored, and said to be. A result without a digest is
written with a warning that says what, if anything, vouches for it.

Exit status: 0 decrypted; 1 usage error, an existing file was kept, or FILE is not a
regular file; 2 wrong password; 3 damaged or invalid input, input that holds no data, or
a result past --max-size; 4 input/output error, or FILE changed while it was read;
5 written, but nothing proves it whole (stored data without a digest, or with one that
leaves their start uncovered).
)";

constexpr OptionSpec kOptions[] = {
    {"--output", "-o", true},        {"--force", "-f", false}, {"--password-file", "", true},
    {"--password-stdin", "", false}, {"--codepage", "", true}, {"--max-size", "", true},
    {"--help", "-h", false},
};

constexpr int kTerminalTries = 3;

// --max-size: bytes, or a number with K, M, G or T; -1 without the option.
std::int64_t MaxSizeOption(const ParsedArgs& parsed) {
  const auto text = parsed.Value("--max-size");
  if (!text) return -1;
  std::int64_t value = 0;
  std::size_t i = 0;
  for (; i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9'; ++i) {
    if (value > (std::int64_t(1) << 50)) break;
    value = value * 10 + ((*text)[i] - '0');
  }
  int shift = -1;
  if (i > 0 && i + 1 >= text->size()) {
    const char unit = i < text->size() ? char((*text)[i] & ~0x20) : 0;
    for (const auto& [letter, bits] :
         {std::pair{'\0', 0}, {'K', 10}, {'M', 20}, {'G', 30}, {'T', 40}})
      if (unit == letter) shift = bits;
  }
  if (shift < 0 || value > (std::int64_t(1) << (62 - shift)))
    throw UsageError("decrypt", "--max-size takes a size such as 500M or 2G, not '" + *text + "'");
  return value << shift;
}

// The tool's side of the decryption flow. The destination is fixed by the arguments before the
// password is read; what is left to ask once the password is right is whether to replace an
// existing file, on the terminal when there is one.
class ToolPeer : public frontend::DecryptionPeer {
 public:
  ToolPeer(const Destination& to, frontend::ReplacePolicy replacing, TerminalReport& report)
      : to_(to), replacing_(replacing), report_(report) {}

  void EngineProgress(std::int32_t value) override { report_.EngineProgress(value); }
  void InflateProgress(std::int32_t value) override { report_.InflateProgress(value); }
  bool StopRequested() override { return report_.StopRequested(); }

  // The one place the arguments named; there is no other to offer.
  std::optional<frontend::Destination> Where(bool again) override {
    if (again) return std::nullopt;
    frontend::Destination d;
    d.Path = to_.Path;
    if (to_.StandardOutput) d.Name = "standard output";
    // What reaches a device or FIFO is written as it is: nothing there is replaced.
    d.Replacing = to_.Direct ? frontend::ReplacePolicy::Always : replacing_;
    return d;
  }
  bool MayReplace(const frontend::Destination& d, bool appeared) override {
    report_.Clear();
    return AskYes("'" + d.Path + (appeared ? "' appeared while decrypting." : "' exists.") +
                  " Replace it?");
  }

 private:
  const Destination& to_;
  frontend::ReplacePolicy replacing_;
  TerminalReport& report_;
};

// The ending, in the words every front end uses; the tool's own exit status.
int Tell(const frontend::EndingFacts& ending, const frontend::Texts& texts) {
  const frontend::Conclusion c = frontend::Conclude(ending, texts);
  if (c.Text.empty()) return c.ExitStatus;
  const std::string lead = c.Class == frontend::EndingClass::Warning ? "warning" : c.Caption;
  std::fprintf(stderr, "kestrane: %s%s%s\n", lead.c_str(), lead.empty() ? "" : ": ",
               Printable(OneLine(c.Text)).c_str());
  if (ending.What == frontend::Ending::Kept)
    std::fputs(
        "Add --force to replace it, or choose another name with -o (see 'kestrane "
        "decrypt --help').\n",
        stderr);
  return c.ExitStatus;
}

// What decrypt is asked to do, read from its arguments before anything is opened.
struct DecryptRequest {
  std::string Path;
  PasswordSource Password;
  CodePage Codes = DefaultCodePage;
  std::int64_t MaxSize = -1;
  std::optional<std::string> Output;
  bool Force = false;
};

DecryptRequest ReadRequest(const ParsedArgs& parsed) {
  DecryptRequest r;
  r.Path = parsed.Positional[0];
  r.Password = PasswordOptions(parsed, "decrypt");
  r.Codes = CodePageOption(parsed, "decrypt");
  r.MaxSize = MaxSizeOption(parsed);
  r.Output = parsed.Value("--output");
  if (r.Output && r.Output->empty()) throw UsageError("decrypt", "-o needs a path");
  r.Force = parsed.Has("--force");
  return r;
}

// Where the result goes, fixed by the arguments before the password: the default name in its
// default folder (a package's in the current one, an encrypted file's beside it), or -o's path,
// or the default name in -o's folder.
Destination DestinationOf(const DecryptRequest& r, const frontend::Opened& opened) {
  std::string destination = opened.DefaultFolder + opened.DefaultName;
  if (r.Output) {
    destination = *r.Output;
    if (*r.Output != "-" && IsDirectory(*r.Output)) {
      const bool separated = r.Output->ends_with('/') || r.Output->ends_with('\\');
      destination = *r.Output + (separated ? "" : "/") + opened.DefaultName;
    }
  }
  const Destination to =
      ResolveDestination(destination, NameFromPackage(opened.Probe.IsPackage, r.Output), r.Force);
  // A folder that cannot take the result is found before the password is asked for.
  if (!to.Direct) {
    const std::string problem =
        FolderRefusesFile(std::string(frontend::DirectoryPart(to.Path)), FileNamePart(to.Path));
    if (!problem.empty())
      throw CliError(ExitIo,
                     "cannot write " + Where(to) + ": " + problem + "; nothing was decrypted");
  }
  return to;
}

// Who sent what, and where it will be written, before the password is asked for.
void ShowWhatAndWhere(const frontend::Opened& opened, const Destination& to) {
  const auto show = [](const char* label, const std::string& text) {
    std::fprintf(stderr, "%-9s%s\n", label, text.c_str());
  };
  if (opened.Probe.IsPackage) {
    if (opened.ShowsSender) {
      show("From:", Printable(opened.Sender));
      show("Subject:", Printable(opened.Subject));
    } else {
      show("File:", Printable(opened.Subject));
    }
  }
  show("Save as:", Where(to));
}

// The flow, asking again for a password typed wrong on the terminal.
frontend::FlowResult DecryptWithRetries(const DecryptRequest& r, Stream& input,
                                        const frontend::Opened& opened, ToolPeer& peer,
                                        ToolResults& results, frontend::FlowOptions& options,
                                        TerminalReport& report, const frontend::Texts& texts) {
  const bool typed = r.Password.File.empty() && !r.Password.FromStdin;
  // Decoding and the digest on threads of their own beside the engine: the tool has the cores
  // to spare.
  const std::unique_ptr<DecodingHost> decoding = SecondThreadDecoding();
  const std::unique_ptr<DigestSink> digest = SecondThreadDigest();
  options.Decrypt.DecodeElsewhere = decoding.get();
  options.Decrypt.DigestElsewhere = digest.get();
  SecretString password;
  ObtainPassword(r.Password, false, "decrypt", password);
  for (int attempt = 1;; ++attempt) {
    // Once the key is derived the password is not needed.
    const frontend::TypedKey key = frontend::KeyFromTyped(password.Value, r.Codes);
    SecureWipeString(password.Value);
    const frontend::FlowResult flow =
        frontend::RunDecryption(input, opened, key, peer, Files(), results, options);
    report.Finish();
    if (flow.Ending.What != frontend::Ending::WrongPassword || !typed || attempt == kTerminalTries)
      return flow;
    Tell(flow.Ending, texts);
    ObtainPassword(r.Password, false, "decrypt", password);
  }
}

// What a failed run tells beyond its ending: bytes already gone to a destination that cannot
// take them back.
void TellReleased(const Destination& to, const ToolResults& results) {
  const std::int64_t released = results.Gate() ? results.Gate()->Released() : 0;
  if (to.Direct && released > 0)
    std::fprintf(stderr,
                 "kestrane: %lld bytes were already written to %s; they are not the decrypted "
                 "file and must be discarded.\n",
                 static_cast<long long>(released), Where(to).c_str());
}

int Decrypt(const DecryptRequest& r, Stream& input, const InputStamp& stamp,
            const frontend::Opened& opened, const frontend::Texts& texts) {
  const Destination to = DestinationOf(r, opened);
  ShowWhatAndWhere(opened, to);
  // With --force the person agreed to replace whatever is there when the result is ready, also a
  // file that appears meanwhile; else they are asked on the terminal, when there is one.
  auto replacing = frontend::ReplacePolicy::Always;
  if (!to.Direct) {
    switch (CheckReplacing(to.Path, r.Force, {r.Path})) {
      case Replacing::Kept:
        return Tell(frontend::KeptAt(to.Path), texts);
      case Replacing::NoFile:
      case Replacing::Ask:
        if (!r.Force)
          replacing = IsTerminal(StdStream::Error) ? frontend::ReplacePolicy::Ask
                                                   : frontend::ReplacePolicy::Never;
        break;
      case Replacing::Replace:
        break;
    }
  }

  TerminalReport report(IsTerminal(StdStream::Error));
  ToolPeer peer(to, replacing, report);
  ToolResults results(to, report);
  frontend::FlowOptions options;
  options.Limit = r.MaxSize;
  options.LimitText = "--max-size (" + SizeText(r.MaxSize) + ")";
  // A result read from an input that changed meanwhile is nobody's file.
  options.InputChange = [&] { return InputChange(input, stamp); };
  const frontend::FlowResult flow =
      DecryptWithRetries(r, input, opened, peer, results, options, report, texts);
  if (!flow.Published()) {
    TellReleased(to, results);
    return Tell(flow.Ending, texts);
  }
  std::fprintf(stderr, "Decrypted to %s (%lld bytes%s).\n", Where(to).c_str(),
               static_cast<long long>(flow.Size),
               flow.Decryption.Inflated() ? "" : ", stored uncompressed");
  return Tell(flow.Ending, texts);
}

}  // namespace

int RunDecrypt(std::span<const std::string> args) {
  const std::optional<ParsedArgs> parsed = OpenCommand("decrypt", args, kOptions, kHelp, "FILE");
  if (!parsed) return ExitOk;
  const DecryptRequest r = ReadRequest(*parsed);
  const frontend::BuiltInTexts texts;
  try {
    std::unique_ptr<Stream> input = OpenInput(r.Path);
    const InputStamp stamp = StampOf(*input);
    const frontend::Opened opened = frontend::OpenInput(
        *input, r.Path, [&](std::string_view s) { return CodePageToUtf8(s, r.Codes); }, texts);
    // Refused before anything is asked: a damaged header, or no encrypted stream at all.
    if (opened.Refusal) return Tell(*opened.Refusal, texts);
    return Decrypt(r, *input, stamp, opened, texts);
  } catch (const CliError&) {
    throw;
  } catch (...) {
    // The input could not be opened or read before the flow began.
    return Tell(frontend::EndingOfException(std::current_exception(), r.Path), texts);
  }
}

}  // namespace kestrane::cli
