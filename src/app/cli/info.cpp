/*
 * Implements the info command, which describes a file without a password. It opens the input as a
 * regular file, lets ProbeInput tell a package from a bare encrypted stream, and lets
 * InspectPayload read the stream's algorithm, version and trailer evidence. The findings are
 * printed as aligned text lines or as one JSON object. Header texts are converted from the chosen
 * code page, and every name passes through Printable or Json before it is shown. A file whose
 * algorithm is unknown still gets its description printed before the command ends with
 * ExitBadInput.
 */
#include <cstdio>
#include <string>

#include "app/cli/args.h"
#include "app/cli/cli.h"
#include "app/cli/flags.h"
#include "app/cli/input_file.h"
#include "app/cli/names.h"
#include "app/cli/passwords.h"
#include "app/cli/probe.h"
#include "engine/decrypt_stream.h"
#include "package/codepage.h"
#include "package/safe_name.h"

namespace kestrane::cli {
namespace {

constexpr char kHelp[] = R"(Usage: kestrane info FILE [options]

Shows what FILE is without decrypting it: for a package its header (option flags by
name, subject, sender, the name to save under, payload size), and for the encrypted
stream its algorithm, format version, whether it carries a password check value and
whether it ends in an integrity digest (without one, a result cannot be verified). No
password is needed.

Options:
      --json        print one JSON object instead of text
      --codepage CP the sender's code page for the header's texts: 1252 (the default)
                    or 28591 (latin1)
  -h, --help        show this help

Exit status: 0 described; 1 usage error; 3 a damaged package, or a file that is neither
a package nor an encrypted stream this tool knows; 4 input/output error.
)";

constexpr OptionSpec kOptions[] = {
    {"--json", "", false},
    {"--codepage", "", true},
    {"--help", "-h", false},
};

// A JSON string. Bytes that are not UTF-8 (a file name can hold any) become U+FFFD, and
// characters that would act on a terminal are escaped.
std::string Json(std::string_view utf8) {
  // Walks the text one character at a time; DecodeUtf8 advances i past a decoded character, so
  // start..i holds that character's original bytes.
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    const std::int32_t c = DecodeUtf8(utf8, i);
    // A negative result marks a byte that does not decode; it is stepped over here by one, so each
    // such byte gives one U+FFFD.
    if (c < 0) {
      out += "\\ufffd";
      ++i;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (IsInvisibleCharacter(char32_t(c))) {
      // Past the first plane, as a surrogate pair.
      char esc[16];
      const auto unit = [&](unsigned u) {
        std::snprintf(esc, sizeof esc, "\\u%04x", u);
        out += esc;
      };
      if (c >= 0x10000) {
        unit(0xD800 + ((unsigned(c) - 0x10000) >> 10));
        unit(0xDC00 + ((unsigned(c) - 0x10000) & 0x3FF));
      } else {
        unit(unsigned(c));
      }
    } else {
      // Other characters are copied as their original UTF-8 bytes, which JSON strings allow as
      // they are.
      out.append(utf8.substr(start, i - start));
    }
  }
  return out + "\"";
}

// Two lower-case hex digits per byte, high half first, so a name's exact bytes survive even where
// Json replaced some of them; "A/" gives "412f".
std::string HexBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char b : bytes) {
    out += kHex[std::uint8_t(b) >> 4];
    out += kHex[std::uint8_t(b) & 15];
  }
  return out;
}

// digits is a minimum width padded with zeros, not a cap: Hex(0x37, 4) is "0x0037", and a wider
// value prints all its digits.
std::string Hex(unsigned value, int digits) {
  char s[16];
  std::snprintf(s, sizeof s, "0x%0*X", digits, value);
  return s;
}

// quote picks Json-escaped items for a JSON array and plain ones for the text line.
std::string Join(const std::vector<std::string>& items, const char* separator, bool quote) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += quote ? Json(item) : item;
  }
  return out;
}

// None leaves the switch to share the final return, which also answers for any value not listed.
const char* TrailerName(TrailerEvidence t) {
  switch (t) {
    case TrailerEvidence::Intact:
      return "intact";
    case TrailerEvidence::Displaced:
      return "displaced";
    case TrailerEvidence::Damaged:
      return "damaged";
    case TrailerEvidence::Cut:
      return "cut";
    case TrailerEvidence::None:
      break;
  }
  return "none";
}

}  // namespace

int RunInfo(std::span<const std::string> args) {
  const std::optional<ParsedArgs> opened = OpenCommand("info", args, kOptions, kHelp, "FILE");
  // An empty result from OpenCommand ends the command successfully without opening any file.
  if (!opened) return ExitOk;
  const ParsedArgs& parsed = *opened;
  const CodePage codePage = CodePageOption(parsed, "info");
  const std::string& path = parsed.Positional[0];
  const bool json = parsed.Has("--json");

  std::unique_ptr<Stream> input = OpenInput(path);
  const InputKind kind = ProbeInput(*input, path);
  const StreamInfo stream = InspectPayload(*input, kind);
  const std::string gap = VerificationGap(stream);
  // A digest trailer counts as present when it is intact, displaced or damaged; Cut and None count
  // as none, while the exact evidence is still shown through TrailerName.
  const bool digest = stream.Trailer == TrailerEvidence::Intact ||
                      stream.Trailer == TrailerEvidence::Displaced ||
                      stream.Trailer == TrailerEvidence::Damaged;
  const TPackageHeader& h = kind.Header;
  // Bytes past the package's end; JSON always gives the number, and text shows it only when it is
  // positive.
  const std::int64_t afterPackage = input->Size() - kind.End;
  // Header texts are stored in the sender's code page and become UTF-8 here, before any escaping.
  const auto text = [&](const std::string& s) { return CodePageToUtf8(s, codePage); };
  // AlgorithmName is consulted only for a known byte; the raw byte still appears as algorithm_byte
  // or in hex.
  const char* algorithm = stream.KnownAlgorithm ? AlgorithmName(stream.Algorithm) : "unknown";

  if (json) {
    // The name's exact bytes too: one that is not UTF-8 shows U+FFFD in "file".
    std::string out = "{\"file\":" + Json(path) + ",\"file_hex\":\"" + HexBytes(path) + "\"" +
                      ",\"kind\":" + (kind.IsPackage ? "\"package\"" : "\"encrypted-file\"") +
                      ",\"package\":";
    // package is null for a bare encrypted stream, so a reader can test that one key.
    if (kind.IsPackage) {
      out += "{\"header_offset\":" + std::to_string(kind.HeaderOffset) +
             ",\"flags\":" + std::to_string(h.Flags) + ",\"flag_names\":[" +
             Join(FlagNames(h.Flags), ",", true) + "],\"subject\":" + Json(text(h.Subject)) +
             ",\"sender\":" + Json(text(h.Sender)) + ",\"third\":" + Json(text(h.ThirdString)) +
             ",\"save_name\":" + Json(text(h.SaveName)) +
             ",\"payload_offset\":" + std::to_string(kind.PayloadOffset) +
             ",\"payload_size\":" + std::to_string(kind.PayloadSize) +
             ",\"after_package\":" + std::to_string(afterPackage) + "}";
    } else {
      out += "null";
    }
    out += ",\"stream\":{\"algorithm\":" + Json(algorithm) +
           ",\"algorithm_byte\":" + std::to_string(stream.Algorithm) +
           ",\"known\":" + (stream.KnownAlgorithm ? "true" : "false") +
           ",\"version\":" + std::to_string(stream.Version) +
           ",\"password_check\":" + (stream.HasCheckValue ? "true" : "false") +
           ",\"digest_trailer\":" + (digest ? "true" : "false") +
           ",\"trailer\":" + Json(TrailerName(stream.Trailer)) +
           ",\"after_trailer\":" + std::to_string(stream.Extra) +
           ",\"verifiable\":" + (gap.empty() ? "true" : "false") +
           ",\"size\":" + std::to_string(stream.Size) + "}}\n";
    // The object is built whole and written once with a trailing newline, so the output is a
    // single JSON line.
    std::fputs(out.c_str(), stdout);
  } else {
    const auto line = [](const char* label, const std::string& value) {
      // Labels are padded to 16 columns, so that "Header offset:" and the shorter labels line up
      // their values.
      std::printf("%-16s%s\n", label, value.c_str());
    };
    line("File:", Printable(path));
    line("Kind:", kind.IsPackage ? "package" : "encrypted file");
    if (kind.IsPackage) {
      const std::vector<std::string> names = FlagNames(h.Flags);
      line("Header offset:", std::to_string(kind.HeaderOffset));
      line("Flags:",
           Hex(h.Flags, 4) + (names.empty() ? "" : " (" + Join(names, ", ", false) + ")"));
      line("Subject:", Printable(text(h.Subject)));
      line("Sender:", Printable(text(h.Sender)));
      line("Third string:", Printable(text(h.ThirdString)));
      line("Save name:", Printable(text(h.SaveName)));
      line("Payload:", std::to_string(kind.PayloadSize) + " bytes at offset " +
                           std::to_string(kind.PayloadOffset));
      if (afterPackage > 0)
        line("After it:", std::to_string(afterPackage) +
                              " bytes that are none of the package (they are ignored)");
    }
    line("Algorithm:", std::string(algorithm) + " (" + Hex(stream.Algorithm, 2) + ")");
    line("Version:",
         std::to_string(stream.Version) + (stream.HasCheckValue ? " (with password check value)"
                                                                : " (no password check value)"));
    line("Digest trailer:", TrailerText(stream));
    line("Verifiable:", gap.empty() ? "yes" : "no: " + gap);
  }
  // Checked after printing, so an unrecognised file still gets its description before the exit
  // status says it was not understood.
  if (!stream.KnownAlgorithm) {
    std::fprintf(stderr,
                 "kestrane: '%s' is neither a package nor an encrypted stream this tool "
                 "knows\n",
                 Printable(path).c_str());
    return ExitBadInput;
  }
  return ExitOk;
}

}  // namespace kestrane::cli
