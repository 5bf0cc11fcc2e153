#include "app/cli/probe.h"

#include "app/cli/cli.h"
#include "app/cli/names.h"
#include "package/stream_window.h"

namespace kestrane::cli {

InputKind ProbeInput(Stream& input, const std::string& path) {
  InputKind probe = frontend::ProbeInput(input);
  if (probe.IsPackage && !probe.HeaderReadable)
    throw CliError(ExitBadInput, "'" + Printable(path) +
                                     "' is a package whose header is damaged (its strings cannot "
                                     "be read, or they run into the end of the file); nothing "
                                     "was decrypted");
  return probe;
}

StreamInfo InspectPayload(Stream& input, const InputKind& kind) {
  StreamWindow payload(input, kind.PayloadOffset, kind.PayloadSize);
  return InspectStream(payload);
}

std::string VerificationGap(const StreamInfo& stream) {
  if (stream.HasTrailer()) return "";
  // A legitimate choice of the sender, but then nothing vouches for the bytes.
  if (stream.HasCheckValue)
    return "it carries no integrity digest, so damage to it would go unnoticed";
  return "it carries neither an integrity digest nor a password check, so damage or a wrong "
         "password would go unnoticed";
}

}  // namespace kestrane::cli
