/*
 * Wraps the front end's shared input probe with this tool's refusals, and turns what the encrypted
 * stream says of its end into words for `kestrane info`. ProbeInput runs first and throws for a
 * cut input or a package with an unreadable header. Its payload offset and size then feed
 * InspectPayload, whose StreamInfo feeds VerificationGap and TrailerText.
 */
#include "app/cli/probe.h"

#include "app/cli/cli.h"
#include "app/cli/names.h"
#include "package/stream_window.h"

namespace kestrane::cli {

InputKind ProbeInput(Stream& input, const std::string& path) {
  InputKind probe = frontend::ProbeInput(input);
  // Cut is checked first, so a truncated package gets the missing-end message even when its header
  // is also unreadable.
  if (probe.Container == PackageFound::Cut)
    throw CliError(ExitBadInput, "'" + Printable(path) +
                                     "' is damaged or incomplete: a package or a program whose end "
                                     "is missing; nothing was decrypted");
  if (probe.IsPackage && !probe.HeaderReadable)
    throw CliError(ExitBadInput, "'" + Printable(path) +
                                     "' is a package whose header is damaged (its strings cannot "
                                     "be read, or they run into the end of the file); nothing "
                                     "was decrypted");
  return probe;
}

StreamInfo InspectPayload(Stream& input, const InputKind& kind) {
  // The window confines inspection to the payload's range, so bytes outside it are not read as
  // part of the stream.
  StreamWindow payload(input, kind.PayloadOffset, kind.PayloadSize);
  return InspectStream(payload);
}

std::string VerificationGap(const StreamInfo& stream) {
  // Any trailer that was found, even displaced or damaged, counts as verifiable and gives the
  // empty string.
  switch (stream.Trailer) {
    case TrailerEvidence::Intact:
    case TrailerEvidence::Displaced:
    case TrailerEvidence::Damaged:
      return "";
    case TrailerEvidence::Cut:
      return "its end is missing";
    case TrailerEvidence::None:
      break;
  }
  // A legitimate choice of the sender, but then only compressed data vouch for the bytes.
  if (stream.HasCheckValue)
    return "no integrity digest was found, so damage to it would go unnoticed but for the check "
           "of its compressed data";
  // With neither a trailer nor a check value, only the check of the compressed data remains.
  return "neither an integrity digest nor a password check was found, so damage or a wrong "
         "password would go unnoticed but for the check of its compressed data";
}

std::string TrailerText(const StreamInfo& stream) {
  switch (stream.Trailer) {
    case TrailerEvidence::Intact:
      return "yes";
    case TrailerEvidence::Displaced:
      return "yes, followed by " + std::to_string(stream.Extra) +
             " bytes that are none of the stream's (they are ignored)";
    case TrailerEvidence::Damaged:
      return "yes, its markers damaged (its digest is still checked)";
    case TrailerEvidence::Cut:
      return "cut short: the end of the file is missing";
    case TrailerEvidence::None:
      break;
  }
  return "no";
}

}  // namespace kestrane::cli
