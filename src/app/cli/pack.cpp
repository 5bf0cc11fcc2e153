/*
 * Implements the pack command, which encrypts an input into a bare encrypted file or into a
 * package made from a Windows program. All the arguments are first read into a PackRequest, which
 * refuses options that conflict and header texts that do not fit, before any file is opened. Then
 * the input and the program are opened and the destination is checked, and only after that is the
 * password asked for. The result is built in a ResultFile in the destination's folder and
 * published under the output name once it is complete.
 */
#include <cstdio>
#include <optional>
#include <string>

#include "app/cli/args.h"
#include "app/cli/cli.h"
#include "app/cli/files.h"
#include "app/cli/flags.h"
#include "app/cli/input_file.h"
#include "app/cli/names.h"
#include "app/cli/passwords.h"
#include "app/cli/stubs.h"
#include "engine/decrypt_stream.h"
#include "engine/errors.h"
#include "engine/key_material.h"
#include "frontend/naming.h"
#include "frontend/password.h"
#include "package/codepage.h"
#include "package/pipeline.h"
#include "package/writer.h"
#include "platform/result_file.h"

namespace kestrane::cli {
namespace {

constexpr char kHelpHead[] = R"(Usage: kestrane pack INPUT -o OUTPUT [options]
       kestrane pack INPUT -o PACKAGE.exe --package [--win64] [package options] [options]
       kestrane pack INPUT -o PACKAGE.exe --sfx PROGRAM.exe [package options] [options]

Encrypts INPUT into OUTPUT: an encrypted file, or a package: a copy of the Windows program
with the encrypted file and its header appended, which the recipient runs.

Options:
  -o, --output PATH         the file to write (required)
      --algorithm ALG       rijndael (the default), twofish, blowfish, byte or
                            byte-two-pass
      --inner ALG           for byte-two-pass: the algorithm of the stream inside it
                            (rijndael by default; not byte-two-pass)
      --no-password-check   write format version 0: no password check value, so a
                            wrong password is only noticed by the digest
      --no-digest           no integrity digest trailer
      --no-compress         store INPUT as it is instead of compressing it with zlib
                            (unless INPUT opens like a zlib stream: then it is
                            compressed, as the reader would inflate it)
  -f, --force               replace an existing OUTPUT without asking
      --password-file F     read the password from file F (its bytes, less one trailing
                            line break)
      --password-stdin      read the password as one line from standard input
      --codepage CP         the recipient's code page for the password and the header
                            texts: 1252 (Windows-1252, the default) or 28591 (latin1)
  -h, --help                show this help

Package options:
      --package             make a package from the installed 32-bit Windows program,
                            which runs on every Windows, 64-bit ones included
      --win64               make a package from the installed 64-bit Windows program
      --sfx PROGRAM.exe     make a package from the Windows program PROGRAM.exe
      --subject TEXT        shown to the recipient as subject, or as file name in file
                            mode (default: INPUT's file name)
      --sender TEXT         shown as the sender (default: empty)
      --save-name NAME      the name the result is saved under (default: INPUT's file
                            name)
      --flags LIST          the option word: a number such as 0x37, or comma-separated
                            names: )";

constexpr char kHelpTail[] = R"(
                            (default: 0x37)

Without --password-file or --password-stdin the password is asked twice on the
terminal, without echo.

Exit status: 0 written; 1 usage error or an existing file was kept; 4 input/output error,
also when no installed Windows program is found.
)";

constexpr OptionSpec kOptions[] = {
    {"--output", "-o", true},
    {"--algorithm", "", true},
    {"--inner", "", true},
    {"--no-password-check", "", false},
    {"--no-digest", "", false},
    {"--no-compress", "", false},
    {"--force", "-f", false},
    {"--password-file", "", true},
    {"--password-stdin", "", false},
    {"--codepage", "", true},
    {"--sfx", "", true},
    {"--package", "", false},
    {"--win64", "", false},
    {"--subject", "", true},
    {"--sender", "", true},
    {"--save-name", "", true},
    {"--flags", "", true},
    {"--help", "-h", false},
};

// Maps a name to its algorithm byte; option names the flag in the error message, so --algorithm
// and --inner share this one table.
std::uint8_t ParseAlgorithm(const std::string& name, const char* option) {
  struct Named {
    const char* Name;
    std::uint8_t Byte;
  };
  static constexpr Named kAlgorithms[] = {
      {"rijndael", AlgRijndael},
      {"twofish", AlgTwofish},
      {"blowfish", AlgBlowfish},
      {"byte", AlgByteCipher},
      {"byte-two-pass", AlgByteCipherTwoPass},
  };
  for (const Named& a : kAlgorithms)
    if (name == a.Name) return a.Byte;
  throw UsageError("pack", std::string("unknown algorithm '") + name + "' for " + option +
                               "; use rijndael, twofish, blowfish, byte or byte-two-pass");
}

// The length limit applies to the bytes stored in the recipient's code page, not to the UTF-8 text
// as typed.
std::string Header(const std::string& text, CodePage codePage, const char* option) {
  std::string stored = ToCodePage(text, codePage, option);
  if (stored.size() > MaxHeaderString)
    throw UsageError("pack", std::string(option) + " is longer than " +
                                 std::to_string(MaxHeaderString) + " bytes");
  return stored;
}

// What pack is asked to make, read from its arguments before anything is opened.
struct PackRequest {
  std::string Input;
  std::string Output;
  CodePage Codes = DefaultCodePage;
  EncryptOptions Options;
  bool Compress = true;
  // Filled from --sfx, or, for --package and --win64, by FindInstalledStub at the end of
  // ReadRequest; when empty the result is a bare encrypted file.
  std::optional<std::string> Stub;  // the Windows program a package is made from
  // Filled only when a package is made; otherwise left as default-constructed and not used.
  TPackageHeader Header;
  PasswordSource Password;
  bool Force = false;
};

EncryptOptions StreamOptions(const ParsedArgs& parsed) {
  EncryptOptions options;
  options.Algorithm =
      ParseAlgorithm(parsed.Value("--algorithm").value_or("rijndael"), "--algorithm");
  if (const auto inner = parsed.Value("--inner")) {
    // --inner is accepted only with byte-two-pass, and may not itself be byte-two-pass, so nesting
    // stops at one level.
    if (options.Algorithm != AlgByteCipherTwoPass)
      throw UsageError("pack", "--inner goes with --algorithm byte-two-pass");
    options.InnerAlgorithm = ParseAlgorithm(*inner, "--inner");
    if (options.InnerAlgorithm == AlgByteCipherTwoPass)
      throw UsageError("pack", "the inner stream cannot be byte-two-pass again");
  }
  // Version 0 has no password check value and 1 has one; the inner stream takes the same version
  // but never a trailer of its own, so any digest belongs to the outer stream.
  options.Version = parsed.Has("--no-password-check") ? 0 : 1;
  options.InnerVersion = options.Version;
  options.Trailer = !parsed.Has("--no-digest");
  options.InnerTrailer = false;
  options.Random = RandomBytes;
  return options;
}

PackRequest ReadRequest(const ParsedArgs& parsed) {
  PackRequest r;
  r.Input = parsed.Positional[0];
  const auto output = parsed.Value("--output");
  // An absent -o and an empty one are refused alike.
  if (!output || output->empty()) throw UsageError("pack", "where to? -o OUTPUT is missing");
  // The result appears only once complete, which takes a file; '-' is no name for one.
  if (*output == "-") throw UsageError("pack", "pack writes a file; give -o a file name, not '-'");
  r.Output = *output;
  r.Codes = CodePageOption(parsed, "pack");
  r.Options = StreamOptions(parsed);
  r.Compress = !parsed.Has("--no-compress");
  r.Force = parsed.Has("--force");

  r.Stub = parsed.Value("--sfx");
  const bool installed = parsed.Has("--package") || parsed.Has("--win64");
  // --sfx and the installed programs exclude each other; header options with neither would have no
  // header to go into, so they are refused rather than ignored.
  if (r.Stub && installed)
    throw UsageError("pack", "--sfx names the program itself; leave out --package and --win64");
  if (!r.Stub && !installed) {
    for (const char* o : {"--subject", "--sender", "--save-name", "--flags"})
      if (parsed.Has(o)) throw UsageError("pack", std::string(o) + " goes with --package or --sfx");
  }
  if (r.Stub || installed) {
    // Subject and save name both default to INPUT's file-name part as FileNamePart gives it; the
    // sender defaults to empty.
    const std::string inputName(FileNamePart(r.Input));
    r.Header.Subject = Header(parsed.Value("--subject").value_or(inputName), r.Codes, "--subject");
    r.Header.Sender = Header(parsed.Value("--sender").value_or(""), r.Codes, "--sender");
    r.Header.SaveName =
        Header(parsed.Value("--save-name").value_or(inputName), r.Codes, "--save-name");
    // A --flags list replaces DefaultFlags entirely; it is not combined with them.
    r.Header.Flags = DefaultFlags;
    if (const auto list = parsed.Value("--flags")) {
      std::string bad;
      const auto flags = ParseFlags(*list, bad);
      if (!flags)
        throw UsageError("pack", "unknown flag '" + bad + "'; use a number or " + FlagNameList());
      r.Header.Flags = *flags;
    }
  }
  // Only where the password will come from is read here; the password itself is obtained in
  // RunPack after the destination is checked.
  r.Password = PasswordOptions(parsed, "pack");
  // The installed program is looked up last, so a usage error in the arguments is reported before
  // a missing program.
  if (installed)
    r.Stub = FindInstalledStub(parsed.Has("--win64") ? StubKind::Win64 : StubKind::Win32);
  return r;
}

// "Rijndael, password check, digest, zlib".
std::string Description(const EncryptOptions& options, bool compress) {
  // Built in the order algorithm, password check, digest, compression; byte-two-pass also names
  // its inner algorithm after "around".
  std::string what = AlgorithmName(options.Algorithm);
  if (options.Algorithm == AlgByteCipherTwoPass)
    what += std::string(" around ") + AlgorithmName(options.InnerAlgorithm);
  what += options.Version ? ", password check" : ", no password check";
  what += options.Trailer ? ", digest" : ", no digest";
  what += compress ? ", zlib" : ", uncompressed";
  return what;
}

}  // namespace

int RunPack(std::span<const std::string> args) {
  // Built at run time so that the flag names in the help come from the same table ParseFlags uses.
  const std::string help = std::string(kHelpHead) + FlagNameList() + kHelpTail;
  const std::optional<ParsedArgs> parsed = OpenCommand("pack", args, kOptions, help, "INPUT");
  if (!parsed) return ExitOk;
  PackRequest r = ReadRequest(*parsed);

  std::unique_ptr<Stream> input = OpenInput(r.Input);
  // PassesThroughAsStored tells whether the input would read back unchanged when stored; when it
  // would not, compression is switched on and a notice printed rather than failing.
  if (!r.Compress && !PassesThroughAsStored(*input)) {
    // Stored as it is, it would be inflated (its trailing bytes dropped) or refused when read.
    r.Compress = true;
    std::fprintf(stderr,
                 "kestrane: '%s' opens like a zlib stream and would not read back as it is when "
                 "stored; compressing it instead of --no-compress.\n",
                 Printable(r.Input).c_str());
  }
  std::unique_ptr<Stream> stub;
  // The program is opened, and so refused if it is not a regular file, before the destination
  // check and the password prompt.
  if (r.Stub) stub = OpenInput(*r.Stub);
  // Both the input and the program are guarded against being the output; with no program the input
  // is simply given twice.
  const bool replace = MayWrite(r.Output, r.Force, "pack", {r.Input, r.Stub.value_or(r.Input)});

  frontend::TypedKey key;
  {
    // The password lives only inside this block, and only the derived key leaves it; it is asked
    // for after MayWrite, so a refused destination never prompts.
    SecretString password;
    ObtainPassword(r.Password, true, "pack", password);
    key = frontend::KeyFromTyped(password.Value, r.Codes);
  }
  // Which character is not said: the message must tell nothing of the password.
  if (key.Unmappable)
    throw CliError(ExitUsage, "the password holds a character that " + CodePageName(r.Codes) +
                                  " cannot hold; the sender's system could not have typed it.\n"
                                  "If the recipient uses another code page, say which with "
                                  "--codepage.");

  // Built in the output's own folder, so that publishing under the output name stays within that
  // folder.
  const std::unique_ptr<ResultFile> result =
      MakeResultFile(std::string(frontend::DirectoryPart(r.Output)));
  try {
    if (stub)
      WritePackage(*stub, r.Header, *input, result->Output(), key.Key, r.Options, r.Compress,
                   Files());
    else
      CompressAndEncrypt(*input, result->Output(), key.Key, r.Options, r.Compress, Files());
  } catch (const ETooLargeError& e) {
    throw CliError(ExitBadInput, e.what());
  }
  // Taken from the output stream before it is flushed and published, for the closing message.
  const std::int64_t size = result->Output().Size();
  result->Flush();
  // replace comes from MayWrite; Exists means a file appeared under the name after that check
  // while replacing was not allowed, and that file is left alone.
  switch (result->Publish(r.Output, replace, {})) {
    case PublishStatus::Published:
      break;
    case PublishStatus::Exists:
      throw CliError(ExitUsage, "'" + r.Output +
                                    "' appeared while it was written; it was left as it is. Run "
                                    "again with --force to replace it.");
    case PublishStatus::Failed:
    case PublishStatus::Stopped:
      // Problem() can be empty; the message then says "stopped" in place of a system error text.
      throw CliError(ExitIo, "cannot write '" + r.Output + "': " +
                                 (result->Problem() ? result->Problem()->SystemText : "stopped"));
  }
  // The summary goes to standard error, so standard output stays empty.
  std::fprintf(stderr, "Wrote %s '%s' (%s; %lld bytes).\n", stub ? "package" : "encrypted file",
               Printable(r.Output).c_str(), Description(r.Options, r.Compress).c_str(),
               static_cast<long long>(size));
  return ExitOk;
}

}  // namespace kestrane::cli
