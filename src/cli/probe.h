#pragma once
// Tells a package from an encrypted file, whatever its name, by its trailer and magic.
#include <cstdint>
#include <string>

#include "engine/decrypt_stream.h"
#include "engine/stream.h"
#include "package/container.h"

namespace kestrane::cli {

struct InputKind {
  bool IsPackage = false;
  std::int64_t HeaderOffset = 0;  // 0 for an encrypted file
  TPackageHeader Header;
  std::int64_t PayloadOffset = 0;  // the whole file for an encrypted file
  std::int64_t PayloadSize = 0;
};

// Throws CliError (damaged input) when a package is found but its header cannot be read or its
// payload would end before it starts.
InputKind ProbeInput(Stream& input, const std::string& path);

// What the encrypted stream of the input says of itself; the input's position is kept.
StreamInfo InspectPayload(Stream& input, const InputKind& kind);

// Why a result of this stream cannot be verified (it has no digest trailer); empty when it can.
std::string VerificationGap(const StreamInfo& stream);

// Says on stderr that the result could not be verified, when that is so.
void WarnIfUnverified(Stream& input, const InputKind& kind);

}  // namespace kestrane::cli
