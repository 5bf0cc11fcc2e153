/*
 * Runs the decrypt command. It parses and checks every option, opens and probes FILE, fixes the
 * destination and shows the package header before any password is read, then derives a key and
 * passes input, key and a ToolPeer to frontend::RunDecryption. ToolPeer is the flow's view of the
 * tool: it forwards progress to the TerminalReport, asks about replacing at most once, and opens
 * one OutputGate over standard output, an existing destination or a PendingFile, which every
 * attempt shares. A typed password is asked for again up to kTerminalTries times on the same peer.
 * Outcomes become exit statuses, and ToolPeer::ExplainFailure adds what the pipeline cannot know.
 */
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/args.h"
#include "cli/cli.h"
#include "cli/files.h"
#include "cli/flags.h"
#include "cli/names.h"
#include "cli/output.h"
#include "cli/passwords.h"
#include "cli/probe.h"
#include "cli/progress.h"
#include "engine/errors.h"
#include "engine/key_material.h"
#include "frontend/decrypt_flow.h"
#include "frontend/naming.h"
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
--force.

Standard output (-o -), a device or a FIFO (or a link to one) is written to as it is,
never replaced, and without asking (a terminal as standard output only with --force).
Such a result cannot appear all at once: when the check at the end fails, kestrane
says so and exits with a failure status, and what was already written is not the
decrypted file and must be discarded.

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
without echo, up to three times. A password that is valid UTF-8 is converted to the
sender's code page; other bytes are used as they are. An empty password selects the
built-in default key.

Exit status: 0 decrypted; 1 usage error, an existing file was kept, or FILE is not a
regular file; 2 wrong password; 3 damaged or invalid input, input that holds no data, or
a result past --max-size; 4 input/output error, or FILE changed while it was read.
)";

constexpr OptionSpec kOptions[] = {
    {"--output", "-o", true},        {"--force", "-f", false}, {"--password-file", "", true},
    {"--password-stdin", "", false}, {"--codepage", "", true}, {"--max-size", "", true},
    {"--help", "-h", false},
};

constexpr int kTerminalTries = 3;

// --max-size: bytes, or a number with K, M, G or T; -1 without the option.
std::int64_t MaxSizeOption(const ParsedArgs& parsed) {
  // Digits are read first. Once the value passes 2^50 the loop stops with a digit still unread,
  // which the suffix check below then rejects, so value * 10 never overflows.
  const auto text = parsed.Value("--max-size");
  if (!text) return -1;
  std::int64_t value = 0;
  std::size_t i = 0;
  for (; i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9'; ++i) {
    if (value > (std::int64_t(1) << 50)) break;
    value = value * 10 + ((*text)[i] - '0');
  }
  // At most one character may follow the digits. Clearing bit 0x20 folds a lower-case letter to
  // upper case, so '2g' reads as '2G'. With no character left, unit is 0 and matches the '\0'
  // entry, which means shift 0.
  int shift = -1;
  if (i > 0 && i + 1 >= text->size()) {
    const char unit = i < text->size() ? char((*text)[i] & ~0x20) : 0;
    for (const auto& [letter, bits] :
         {std::pair{'\0', 0}, {'K', 10}, {'M', 20}, {'G', 30}, {'T', 40}})
      if (unit == letter) shift = bits;
  }
  // value may be at most 2^(62 - shift), so the shifted result stays at or below 2^62. Example:
  // '2G' gives value 2 and shift 30, and returns 2 << 30 = 2147483648. '500X', '1.5G' and an empty
  // text leave shift at -1 and are refused.
  if (shift < 0 || value > (std::int64_t(1) << (62 - shift)))
    throw UsageError("decrypt", "--max-size takes a size such as 500M or 2G, not '" + *text + "'");
  return value << shift;
}

// Picks between the two failure statuses for an engine error. The four listed codes give ExitIo,
// status 4 in the help, and any other code, known or not, gives ExitBadInput, status 3.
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

// "standard output" or the quoted path, for messages.
std::string Where(const Destination& to) {
  if (to.StandardOutput) return "standard output";
  std::string where = "'";
  where += Printable(to.Path);
  where += '\'';
  return where;
}

// InputChange compares the input with the stamp taken right after it was opened and returns an
// empty text when nothing differs. Otherwise the report's held message is dropped and the run ends
// with ExitIo, so nothing goes on with a changed input.
void RefuseChangedInput(Stream& input, const InputStamp& stamp, const std::string& path,
                        TerminalReport& report) {
  const std::string change = InputChange(input, stamp);
  if (change.empty()) return;
  report.DropMessage();
  throw CliError(ExitIo,
                 "'" + path + "' changed while it was read (" + change + "); nothing was kept");
}

// The tool's side of the decryption flow. The destination is fixed by the arguments before the
// password is read; what is left to ask once the password is right is whether to replace an
// existing file. The result is written through an OutputGate into a PendingFile beside the
// destination, or straight into a destination that cannot be replaced; the peer owns both, so
// what they counted can still be told after a failure, and a file never committed leaves
// nothing behind when the peer goes.
class ToolPeer : public frontend::DecryptionPeer {
 public:
  ToolPeer(Stream& input, const InputStamp& stamp, const std::string& path, const Destination& to,
           Replacing replacing, std::int64_t maxSize, TerminalReport& report)
      : input_(input),
        stamp_(stamp),
        path_(path),
        to_(to),
        replacing_(replacing),
        maxSize_(maxSize),
        report_(report) {}

  void EngineProgress(std::int32_t value) override { report_.EngineProgress(value); }
  void InflateProgress(std::int32_t value) override { report_.InflateProgress(value); }
  bool StopRequested() override { return report_.StopRequested(); }
  void DecryptionError(DecryptOutcome outcome, std::int32_t engineCode) override {
    report_.DecryptionError(outcome, engineCode);
  }

  // The replace question is asked at most once. After the answer, replacing_ becomes Replace, so a
  // later call on the same peer, such as after a retried password, goes straight to HoldResult.
  // The report is cleared before the question is asked.
  std::unique_ptr<frontend::PendingResult> ChooseDestination(frontend::PendingResult*) override {
    if (replacing_ == Replacing::Ask) {
      report_.Clear();
      ConfirmReplacing(to_.Path, "decrypt");
      replacing_ = Replacing::Replace;
    }
    return HoldResult();
  }
  // Open does nothing after its first call, so every Result handed out writes into the same gate.
  // Each Result refers to this peer and must not outlive it.
  std::unique_ptr<frontend::PendingResult> HoldResult() override {
    Open();
    return std::make_unique<Result>(*this);
  }

  // Bytes the gate has counted, or 0 when no output was ever opened.
  std::int64_t Size() const { return gate_ ? gate_->Size() : 0; }

  // What a failed run tells beyond the pipeline's own message: the input changed under it, the
  // result passed --max-size, or bytes went to a destination that cannot take them back.
  void ExplainFailure() {
    report_.Clear();
    // Only a Direct destination keeps bytes after a failure, because a PendingFile is removed
    // along with the peer. The notice is printed before the checks below, since either of them may
    // throw.
    const std::int64_t released = gate_ ? gate_->Released() : 0;
    if (to_.Direct && released > 0) {
      report_.ShowMessage();
      std::fprintf(stderr,
                   "kestrane: %lld bytes were already written to %s; they are not the decrypted "
                   "file and must be discarded.\n",
                   static_cast<long long>(released), Where(to_).c_str());
    }
    // A changed input is reported before --max-size. Each case throws a CliError that replaces the
    // exception the caller is handling. When neither applies, the function returns and the
    // caller's own error stands.
    RefuseChangedInput(input_, stamp_, path_, report_);
    if (gate_ && gate_->LimitPassed()) {
      report_.DropMessage();
      throw CliError(ExitBadInput, "the result would be larger than --max-size (" +
                                       SizeText(maxSize_) + "); stopped, nothing was kept");
    }
  }

 private:
  // The PendingResult handed to the flow. Output and Publish both go back to the peer, which keeps
  // the output alive after the Result is gone.
  class Result : public frontend::PendingResult {
   public:
    explicit Result(ToolPeer& peer) : peer_(peer) {}
    Stream& Output() override { return *peer_.gate_; }
    void Publish() override { peer_.Publish(); }

   private:
    ToolPeer& peer_;
  };

  // One output for the whole run: a held result is published from where it was written.
  void Open() {
    // After the first call, exactly one of direct_ and pending_ is set and the gate writes into
    // it. A PendingFile writes to a temporary file beside to_.Path, not to the destination itself.
    if (gate_) return;
    if (to_.StandardOutput)
      direct_ = StandardOutputStream();
    else if (to_.Direct)
      direct_ = OpenExistingForWriting(to_.Path);
    else
      pending_.emplace(to_.Path);
    // The gate is told whether the destination is Direct and gets maxSize_, which is -1 without
    // --max-size. The report reads the gate's byte counter, which lives in gate_ for as long as
    // the peer does.
    gate_.emplace(direct_ ? *direct_ : pending_->Output(), to_.Direct, maxSize_);
    report_.CountBytes(&gate_->BytesWritten());
  }

  void Publish() {
    // A result read from an input that changed meanwhile is nobody's file.
    RefuseChangedInput(input_, stamp_, path_, report_);
    // A pending result is renamed onto the destination and replaces an existing file only when
    // replacing_ is Replace. A direct result has no rename and only flushes what the gate still
    // holds.
    if (!direct_) {
      pending_->Commit(replacing_ == Replacing::Replace);
      return;
    }
    gate_->Flush();
  }

  // References to objects that RunDecrypt creates before the peer; they must outlive it.
  Stream& input_;
  const InputStamp& stamp_;
  const std::string& path_;
  const Destination& to_;
  // Not const, because ChooseDestination turns Ask into Replace.
  Replacing replacing_;
  std::int64_t maxSize_;
  TerminalReport& report_;
  // At most one of pending_ and direct_ is set. gate_ is declared last, so it is destroyed first,
  // before the stream it writes into. Destroying pending_ removes a temporary file that was never
  // committed.
  std::optional<PendingFile> pending_;
  std::unique_ptr<Stream> direct_;
  std::optional<OutputGate> gate_;
};

}  // namespace

int RunDecrypt(std::span<const std::string> args) {
  const ParsedArgs parsed = ParseArgs("decrypt", args, kOptions);
  if (parsed.Has("--help")) {
    std::fputs(kHelp, stdout);
    return ExitOk;
  }
  // Every option is parsed and checked before FILE is opened, so a usage error never touches the
  // input.
  if (parsed.Positional.size() != 1)
    throw UsageError("decrypt", parsed.Positional.empty() ? "which file? FILE is missing"
                                                          : "one FILE at a time");
  const std::string& path = parsed.Positional[0];
  const PasswordSource passwordSource = PasswordOptions(parsed, "decrypt");
  const CodePage codePage = CodePageOption(parsed, "decrypt");
  const std::int64_t maxSize = MaxSizeOption(parsed);

  std::unique_ptr<Stream> input = OpenInput(path);
  // The stamp is taken at once, before ProbeInput looks at the file, so RefuseChangedInput can
  // detect any later change.
  const InputStamp stamp = StampOf(*input);
  const InputKind kind = ProbeInput(*input, path);

  // The package's save name is in the sender's code page and is converted to UTF-8 first.
  // ResultFileName also gets the input path and a built-in fallback name.
  const std::string name = frontend::ResultFileName(
      kind.IsPackage, CodePageToUtf8(kind.Header.SaveName, codePage), path,
      frontend::Utf8FromWide(frontend::BuiltInTexts().Get(IDS_FALLBACK_SAVE_NAME)));
  // A package's result goes to the current directory, an encrypted file's beside it.
  std::string destination =
      kind.IsPackage ? name : std::string(frontend::DirectoryPart(path)) + name;
  if (const auto output = parsed.Value("--output")) {
    if (output->empty()) throw UsageError("decrypt", "-o needs a path");
    // A folder receives the result under its default name.
    if (*output != "-" && IsDirectory(*output)) {
      const std::string_view folder = *output;
      const bool separated = folder.ends_with('/') || folder.ends_with('\\');
      destination = std::string(folder) + (separated ? "" : "/") + name;
    } else {
      destination = *output;
    }
  }
  const Destination to =
      ResolveDestination(destination, NameFromPackage(kind.IsPackage, parsed.Value("--output")),
                         parsed.Has("--force"));

  if (kind.IsPackage) {
    // '%-9s' pads each label to nine columns so the values line up; 'From:' is followed by four
    // spaces.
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
  // A folder that cannot take the result is found before the password is asked for.
  if (!to.Direct) {
    // A Direct destination is written in place, so only a destination reached through a temporary
    // file in its folder is checked here.
    const std::string problem =
        FolderRefusesFile(std::string(frontend::DirectoryPart(to.Path)), FileNamePart(to.Path));
    if (!problem.empty())
      throw CliError(ExitIo,
                     "cannot write " + Where(to) + ": " + problem + "; nothing was decrypted");
  }
  // What will be written, before the password is asked for.
  std::fprintf(stderr, "%-9s%s\n", "Save as:", Where(to).c_str());

  // A Direct destination is never replaced, so there is nothing to ask. Otherwise CheckReplacing
  // is given --force and FILE.
  const Replacing replacing =
      to.Direct ? Replacing::NoFile
                : CheckReplacing(to.Path, parsed.Has("--force"), "decrypt", {path});
  // Only a typed password is asked for again in the loop below.
  const bool typed = passwordSource.File.empty() && !passwordSource.FromStdin;

  SecretString password;
  ObtainPassword(passwordSource, codePage, false, "decrypt", password);

  // The report is built after the password is read and before the peer, which keeps a reference to
  // it.
  TerminalReport report(IsTerminal(StdStream::Error));
  ToolPeer peer(*input, stamp, path, to, replacing, maxSize, report);
  // Decoding on a thread of its own beside the engine: the tool has the cores to spare.
  const std::unique_ptr<DecodingHost> secondThread = SecondThreadDecoding();
  DecryptOptions options;
  options.DecodeElsewhere = secondThread.get();
  frontend::FlowResult flow;
  // Each attempt derives a key from the current password and wipes the password right away. The
  // same peer serves every attempt, so the output is opened once and the replace question is asked
  // only once.
  for (int attempt = 1;; ++attempt) {
    // Once the key is derived the password is not needed.
    const TKeyMaterial key = DeriveKeyMaterial(password.Value);
    SecureWipeString(password.Value);
    try {
      flow = frontend::RunDecryption(*input, kind, key, peer, Files(), options);
    } catch (const CliError&) {
      throw;
    } catch (const std::exception&) {
      peer.ExplainFailure();
      throw;
    }
    report.Finish();
    // The loop ends on any outcome other than a wrong password, on a password that was not typed,
    // or after the third attempt. With three wrong typed passwords, attempts 1 and 2 ask again and
    // attempt 3 leaves with WrongPassword, status 2.
    if (flow.Outcome != frontend::FlowOutcome::WrongPassword || !typed || attempt == kTerminalTries)
      break;
    // The failed attempt's message is shown before the next password is asked for.
    report.ShowMessage();
    ObtainPassword(passwordSource, codePage, false, "decrypt", password);
  }

  const DecryptResult& r = flow.Decryption;
  // A flow that did not publish is explained first. ExplainFailure may throw for a changed input
  // or for --max-size before the outcome below is checked.
  if (flow.Outcome != frontend::FlowOutcome::Published) {
    peer.ExplainFailure();
    report.ShowMessage();
  }
  // Ok falls through to the success report; every other outcome returns or throws its exit status.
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
      throw CliError(ExitBadInput,
                     "'" + path + "': " +
                         frontend::Utf8FromWide(frontend::BuiltInTexts().Get(IDS_EMPTY_RESULT)) +
                         " Nothing was written.");
  }
  // peer.Size is the count of bytes that went through the gate, or 0 if none was opened.
  const std::int64_t size = peer.Size();
  std::fprintf(stderr, "Decrypted to %s (%lld bytes%s).\n", Where(to).c_str(),
               static_cast<long long>(size), r.Inflated ? "" : ", stored uncompressed");
  WarnIfUnverified(*input, kind);
  return ExitOk;
}

}  // namespace kestrane::cli
