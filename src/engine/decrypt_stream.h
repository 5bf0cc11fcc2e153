#pragma once
// The stream engine: one decryption pass, and the outer call with the two-pass form.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/errors.h"
#include "engine/key_material.h"
#include "engine/stream.h"
#include "engine/stream_format.h"

namespace kestrane {

// Receives a whole percentage, normally 0 to 100. May be empty.
using TProgressEvent = std::function<void(std::int32_t percent)>;

// Decrypts the stream from the current position of source to its end into dest. Returns 0 or a
// negative engine code; never throws. dest is only written, in order. A two-pass stream keeps
// its first pass in one temporary file made through fs.
std::int32_t DecryptStream(Stream& source, Stream& dest, const TKeyMaterial& key,
                           const TProgressEvent& progress, FileSystem& fs) noexcept;

// One pass; throws EEncryptException or the stream layer's errors. secondPass: the inner stream
// of a two-pass stream, read from its first pass.
void DecryptStreamPass(Stream& source, Stream& dest, const TKeyMaterial& key, bool secondPass,
                       const TProgressEvent& progress);

// What the first bytes and the trailer of a stream say, without a password (for `info`).
struct StreamInfo {
  std::uint8_t Version = 0;
  std::uint8_t Algorithm = 0;
  bool KnownAlgorithm = false;
  bool HasCheckValue = false;
  bool HasTrailer = false;
  // No whole trailer, but the stream ends in the start of one: a file cut short.
  bool TrailerCut = false;
  std::int64_t Size = 0;
};
// Reads from the current position of source; leaves the position where it was.
StreamInfo InspectStream(Stream& source);
const char* AlgorithmName(std::uint8_t algorithm) noexcept;

}  // namespace kestrane
