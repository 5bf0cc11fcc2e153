#pragma once
// The stream engine: one decryption pass, and the outer call with the two-pass form.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/digest.h"
#include "engine/errors.h"
#include "engine/key_material.h"
#include "engine/stream.h"
#include "engine/stream_format.h"

namespace kestrane {

// Receives a whole percentage, normally 0 to 100. May be empty.
using TProgressEvent = std::function<void(std::int32_t percent)>;

// What a caller may add to a decryption: where the digest is absorbed (none: on the pass's own
// thread), and word of whether a digest trailer (the stream's own, or a two-pass stream's inner
// one) matched.
struct PassHooks {
  DigestSink* Digest = nullptr;
  bool* DigestMatched = nullptr;
};

// Decrypts the stream from the current position of source to its end into dest. Returns 0 or a
// negative engine code; never throws. dest is only written, in order. A two-pass stream keeps
// its first pass in one temporary file made through fs.
std::int32_t DecryptStream(Stream& source, Stream& dest, const TKeyMaterial& key,
                           const TProgressEvent& progress, FileSystem& fs,
                           const PassHooks& hooks = {}) noexcept;

// One pass; throws EEncryptException or the stream layer's errors. secondPass: the inner stream
// of a two-pass stream, read from its first pass.
void DecryptStreamPass(Stream& source, Stream& dest, const TKeyMaterial& key, bool secondPass,
                       const TProgressEvent& progress, const PassHooks& hooks = {});

// What the end of a stream shows of its digest trailer.
enum class TrailerEvidence {
  Intact,     // a whole trailer ends the stream
  Displaced,  // a whole trailer, followed by bytes that are none of the stream's (Extra)
  Damaged,    // the last bytes are a trailer whose markers are partly damaged
  Cut,        // the stream ends inside the opening of a trailer: its end is missing
  None,
};

// What the first bytes and the end of a stream say, without a password.
struct StreamInfo {
  std::uint8_t Version = 0;
  std::uint8_t Algorithm = 0;
  bool KnownAlgorithm = false;
  bool HasCheckValue = false;
  TrailerEvidence Trailer = TrailerEvidence::None;
  std::int64_t Extra = 0;  // Displaced: the bytes after the trailer
  std::int64_t Size = 0;
  bool HasTrailer() const noexcept { return Trailer == TrailerEvidence::Intact; }
};
// How far before the end a displaced trailer is looked for: a padded download or a block-sized
// copy adds a few bytes to a few KiB.
inline constexpr std::int64_t DisplacedTrailerSearch = 65536;
// Reads from the current position of source; leaves the position where it was.
StreamInfo InspectStream(Stream& source);
const char* AlgorithmName(std::uint8_t algorithm) noexcept;

}  // namespace kestrane
