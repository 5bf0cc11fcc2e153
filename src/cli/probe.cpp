/*
 * Tells a package from a bare encrypted stream and describes its payload. ProbeInput finds the
 * header through LocateHeader, reads it, and works out where the payload starts and how long it
 * is. InspectPayload then sees only that range through a StreamWindow. VerificationGap and
 * WarnIfUnverified turn the stream's own description into a warning when nothing checks the
 * result.
 */
#include "cli/probe.h"

#include <cstdio>

#include "cli/cli.h"
#include "package/stream_window.h"

namespace kestrane::cli {

InputKind ProbeInput(Stream& input, const std::string& path) {
  InputKind kind;
  const std::int64_t size = input.Size();
  kind.PayloadSize = size;
  TPackageFlags flags = 0;
  // A file too short for a trailer is no package; it is then read as an encrypted stream.
  if (size < 4 || !LocateHeader(input, kind.HeaderOffset, flags)) {
    // Reset so that a non-package always reports HeaderOffset 0, whatever the failed search left
    // there; PayloadSize stays the whole file.
    kind.HeaderOffset = 0;
    return kind;
  }
  input.Seek(kind.HeaderOffset);
  if (!ReadPackageHeader(input, kind.Header))
    throw CliError(ExitBadInput, "'" + path +
                                     "' is a package whose header is damaged (its strings cannot "
                                     "be read); nothing was decrypted");
  kind.IsPackage = true;
  kind.PayloadOffset = input.Position();
  // The payload runs from the end of the header to the file's last four bytes. A 1000-byte file
  // whose header ends at 700 gives a PayloadSize of 296.
  kind.PayloadSize = size - kind.PayloadOffset - 4;
  if (kind.PayloadSize < 0)
    throw CliError(ExitBadInput, "'" + path +
                                     "' is a damaged package: its header runs into the "
                                     "end of the file; nothing was decrypted");
  return kind;
}

StreamInfo InspectPayload(Stream& input, const InputKind& kind) {
  StreamWindow payload(input, kind.PayloadOffset, kind.PayloadSize);
  return InspectStream(payload);
}

std::string VerificationGap(const StreamInfo& stream) {
  // A digest trailer means the result can be checked, so there is nothing to warn about.
  if (stream.HasTrailer) return "";
  // A legitimate choice of the sender, but then nothing vouches for the bytes.
  if (stream.HasCheckValue)
    return "it carries no integrity digest, so damage to it would go unnoticed";
  return "it carries neither an integrity digest nor a password check, so damage or a wrong "
         "password would go unnoticed";
}

void WarnIfUnverified(Stream& input, const InputKind& kind) {
  // InspectPayload keeps the input's position, so this can run between probing and decrypting.
  const std::string gap = VerificationGap(InspectPayload(input, kind));
  if (!gap.empty())
    std::fprintf(stderr, "kestrane: warning: the result could not be verified: %s.\n", gap.c_str());
}

}  // namespace kestrane::cli
