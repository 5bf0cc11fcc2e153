#include "cli/probe.h"

#include "cli/cli.h"

namespace kestrane::cli {

InputKind ProbeInput(Stream& input, const std::string& path) {
  InputKind kind;
  const std::int64_t size = input.Size();
  kind.PayloadSize = size;
  TPackageFlags flags = 0;
  // A file too short for a trailer is no package; it is then read as an encrypted stream.
  if (size < 4 || !LocateHeader(input, kind.HeaderOffset, flags)) {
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
  kind.PayloadSize = size - kind.PayloadOffset - 4;
  if (kind.PayloadSize < 0)
    throw CliError(ExitBadInput, "'" + path +
                                     "' is a damaged package: its header runs into the "
                                     "end of the file; nothing was decrypted");
  return kind;
}

}  // namespace kestrane::cli
