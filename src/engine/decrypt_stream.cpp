#include "engine/decrypt_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "base/secure_wipe.h"
#include "ciphers/blowfish.h"
#include "ciphers/rijndael.h"
#include "ciphers/twofish.h"
#include "engine/byte_cipher.h"
#include "engine/digest.h"
#include "engine/errors.h"
#include "engine/stream_common.h"
#include "engine/workspace.h"

namespace kestrane {
namespace {

using stream_detail::FillCheckBlock;
using stream_detail::PassBuffers;
using stream_detail::ReadUpTo;
using stream_detail::TCheckBlock;

// The output buffer of the byte path is written out when it holds this many bytes.
constexpr std::size_t kByteFlushSize = ChunkSize - 1;

// The trailer is recognised at the end of the whole source when both of its markers and the
// length field next to each are intact. Leaves the position of source undefined.
bool ReadTrailer(Stream& source, std::int64_t size, std::uint8_t (&trailer)[TrailerSize]) {
  if (size < std::int64_t(TrailerSize)) return false;
  const auto intact = [](const std::uint8_t* lengthThenMagic) {
    return LoadLE32(lengthThenMagic) == TrailerDigestLength &&
           std::memcmp(lengthThenMagic + 4, TrailerMagic, TrailerMagicSize) == 0;
  };
  constexpr std::size_t kTailSize = TrailerSize - TrailerTailLengthOffset;
  std::uint8_t tail[kTailSize];
  source.Seek(size - std::int64_t(kTailSize));
  if (ReadUpTo(source, tail) != kTailSize || !intact(tail)) return false;
  source.Seek(size - std::int64_t(TrailerSize));
  if (ReadUpTo(source, trailer) != TrailerSize) return false;
  // Leading marker first, then its length.
  return std::memcmp(trailer + TrailerLeadMagicOffset, TrailerMagic, TrailerMagicSize) == 0 &&
         LoadLE32(trailer + TrailerLeadLengthOffset) == TrailerDigestLength;
}

// How many of a trailer's four marker fields (each marker and the length beside it) are intact
// in the TrailerSize bytes at t.
int IntactMarkerFields(const std::uint8_t* t) {
  const auto magic = [](const std::uint8_t* p) {
    return std::memcmp(p, TrailerMagic, TrailerMagicSize) == 0;
  };
  const auto length = [](const std::uint8_t* p) { return LoadLE32(p) == TrailerDigestLength; };
  return int(magic(t + TrailerLeadMagicOffset)) + int(length(t + TrailerLeadLengthOffset)) +
         int(length(t + TrailerTailLengthOffset)) + int(magic(t + TrailerTailMagicOffset));
}

// Whether the last bytes are the opening of a trailer whose rest is missing: its marker and as
// much of its length as is left. Four bytes of marker at the very least, so that ordinary data
// ends that way about once in four billion.
bool EndsInCutTrailer(std::span<const std::uint8_t> end) {
  if (end.size() > TrailerSize - 1) end = end.subspan(end.size() - (TrailerSize - 1));
  std::uint8_t opening[TrailerLeadLengthOffset + 4];
  std::memcpy(opening, TrailerMagic, TrailerMagicSize);
  StoreLE32(opening + TrailerLeadLengthOffset, TrailerDigestLength);
  for (std::size_t at = 0; at + TrailerMagicSize <= end.size(); ++at) {
    const std::size_t compared = std::min(end.size() - at, sizeof opening);
    if (std::memcmp(end.data() + at, opening, compared) == 0) return true;
  }
  return false;
}

// What the last bytes of a stream (end, up to DisplacedTrailerSearch + TrailerSize of them) show.
// A whole trailer at the end comes first, then one further back, nearest the end first: bytes
// appended to a file leave its trailer whole. Two intact fields of four make a damaged trailer;
// random data matches even one about once in a billion.
TrailerEvidence EvidenceOfEnd(std::span<const std::uint8_t> end, std::int64_t& extra) {
  extra = 0;
  const std::size_t n = end.size();
  if (n >= TrailerSize && IntactMarkerFields(end.data() + n - TrailerSize) == 4)
    return TrailerEvidence::Intact;
  for (std::size_t at = n > TrailerSize ? n - TrailerSize : 0; at-- > 0;) {
    if (end[at] == std::uint8_t(TrailerMagic[0]) && IntactMarkerFields(end.data() + at) == 4) {
      extra = std::int64_t(n - TrailerSize - at);
      return TrailerEvidence::Displaced;
    }
  }
  if (n >= TrailerSize && IntactMarkerFields(end.data() + n - TrailerSize) >= 2)
    return TrailerEvidence::Damaged;
  if (EndsInCutTrailer(end)) return TrailerEvidence::Cut;
  return TrailerEvidence::None;
}

// The digest on the pass's own thread, its state in a workspace object that wipes it whole.
class InPlaceDigest final : public DigestSink {
 public:
  void Begin() override { DigestInit(*state_); }
  void Absorb(std::span<const std::uint8_t> data) override { DigestUpdate(*state_, data); }
  TDigest End(const TKeyMaterial& key) override {
    DigestAddKey(*state_, key);
    return DigestFinal(*state_);
  }

 private:
  WorkspaceObject<TDigestState> state_;
};

void CheckDigest(DigestSink& digest, const TKeyMaterial& key, const std::uint8_t* trailer,
                 bool* matched) {
  const TDigest result = digest.End(key);
  if (std::memcmp(result.data(), trailer + TrailerDigestOffset, result.size()) != 0)
    throw EEncryptException(kCodeNoSyncSign);
  if (matched) *matched = true;
}

void Report(const TProgressEvent& progress, double percent) {
  // Nearest whole number, halves to the even neighbour (the default rounding mode).
  if (progress) progress(static_cast<std::int32_t>(std::nearbyint(percent)));
}

// What a path needs of its pass: the streams, the key, the buffers holding the first read and
// the trailer, and what the pass found out before choosing the path.
struct OpenedStream {
  Stream& Source;
  Stream& Dest;
  const TKeyMaterial& Key;
  const TProgressEvent& Progress;
  PassBuffers& Buffers;
  std::int64_t Start;           // position of the stream's first byte in Source
  std::int64_t SourceSize;      // the whole of Source, Start included
  std::size_t FirstReadLength;  // bytes the first read put into Buffers.In
  std::size_t TrailerLength;    // TrailerSize, or 0 without a trailer
  std::uint8_t Version;
  DigestSink& Digest;
  bool* DigestMatched;
};

template <class State>
void BlockPath(const OpenedStream& stream, TCipherKey (*transform)(const TKeyMaterial&) noexcept,
               std::int32_t keyBits) {
  constexpr std::size_t kBlockSize = State::BlockSize;
  const std::uint8_t* header = stream.Buffers.In;
  // Each record in a workspace object of its own, which it wipes whole when the pass ends.
  WorkspaceObject<State> cipher;
  WorkspaceObject<SecretBytes<kBlockSize>> initialVector;
  WorkspaceObject<TCheckBlock> check;
  {
    const TCipherKey cipherKey = transform(stream.Key);
    const std::span<const std::uint8_t> keyBytes(cipherKey.data(), std::size_t(keyBits / 8));
    Init(*cipher, keyBytes, keyBits);
    DecryptCBC(*cipher, std::span(header + StoredIvOffset, kBlockSize), initialVector->data());
    Init(*cipher, keyBytes, keyBits, initialVector->Bytes);
  }

  const bool hasCheckValue = stream.Version != 0;
  if (hasCheckValue) {
    FillCheckBlock(stream.Key, *check);
    EncryptCBC(*cipher, check->Bytes, check->data());
    const std::uint8_t* stored = header + BlockCheckValueOffset(kBlockSize);
    if (std::memcmp(check->data(), stored, CheckBlockSize) != 0)
      throw EEncryptException(kCodeInvalidKey);
    Reset(*cipher);
  }
  const auto headerLength = std::int64_t(BlockHeaderLength(kBlockSize, hasCheckValue));

  // The size test does not count the stored vector nor Blowfish's check value, so a stream can
  // pass it and still end inside its own header: nothing of it is decrypted.
  const std::int64_t extent =
      stream.SourceSize - std::int64_t(stream.TrailerLength) - stream.Start - headerLength;
  if (extent < 0) throw EEncryptException(kCodeFileTooSmall);
  stream.Source.Seek(stream.Start + headerLength);

  DigestSink& digest = stream.Digest;
  if (stream.TrailerLength > 0) digest.Begin();

  std::int64_t done = 0;
  for (;;) {
    const std::size_t got = ReadUpTo(stream.Source, stream.Buffers.In);
    const auto chunkLength = std::size_t(std::min<std::int64_t>(std::int64_t(got), extent - done));
    if (chunkLength > 0) {
      const std::span<const std::uint8_t> chunk(stream.Buffers.In, chunkLength);
      if (stream.TrailerLength > 0) digest.Absorb(chunk);
      DecryptCBC(*cipher, chunk, stream.Buffers.Out);
      stream.Dest.Write(std::span<const std::uint8_t>(stream.Buffers.Out, chunkLength));
      done += std::int64_t(chunkLength);
    }
    if (done >= extent) break;
    // A source that ends before the size it gave (it shrank while being read).
    if (chunkLength == 0) throw EReadError("Stream ended before its data");
    Report(stream.Progress, double(done) / double(stream.SourceSize) * 100.0);
  }

  if (stream.TrailerLength > 0)
    CheckDigest(digest, stream.Key, stream.Buffers.Trailer, stream.DigestMatched);
  Report(stream.Progress, 100.0);
}

void BytePath(const OpenedStream& stream, bool twoPass, bool second) {
  const std::uint8_t* header = stream.Buffers.In;
  WorkspaceObject<TByteCipherState> cipher;
  WorkspaceObject<TCheckBlock> check;
  InitByteCipher(*cipher, stream.Key);
  cipher->Counter =
      DecodeStartCounter(*cipher, header[StartCounterOffset], header[StartCounterOffset + 1]);

  const bool hasCheckBytes = stream.Version == 1;
  if (hasCheckBytes) {
    FillCheckBlock(stream.Key, *check);
    for (std::size_t i = 0; i < CheckBlockSize; ++i)
      if (DecryptByte(*cipher, header[ByteCheckOffset + i]) != (*check)[i])
        throw EEncryptException(kCodeInvalidKey);
  }
  // Stream offset of the next byte to decrypt.
  auto position = std::int64_t(ByteHeaderLength(hasCheckBytes));

  const auto report = [&](std::int64_t bytesRead) {
    if (!stream.Progress || (twoPass && second)) return;
    const double fraction = double(bytesRead) / double(stream.SourceSize);
    if (!twoPass && !second)
      Report(stream.Progress, fraction * 100.0);
    else if (twoPass)
      Report(stream.Progress, fraction * 50.0);
    else
      Report(stream.Progress, 50.0 + std::nearbyint(fraction * 50.0));
  };

  DigestSink& digest = stream.Digest;
  if (stream.TrailerLength > 0) digest.Begin();

  const std::int64_t dataEnd =
      stream.SourceSize - stream.Start - std::int64_t(stream.TrailerLength);
  std::int64_t bufBase = 0;                               // stream offset of In[0]
  auto bufLength = std::int64_t(stream.FirstReadLength);  // bytes held in In
  std::int64_t totalRead = bufLength;
  std::size_t outFill = 0;
  while (position < dataEnd) {
    if (position >= bufBase + bufLength) {
      bufBase += bufLength;
      const std::size_t got = ReadUpTo(stream.Source, stream.Buffers.In);
      if (got == 0) throw EReadError("Stream ended before its data");
      report(totalRead);
      totalRead += std::int64_t(got);
      bufLength = std::int64_t(got);
    }
    auto left = std::size_t(std::min(dataEnd, bufBase + bufLength) - position);
    const std::uint8_t* in = stream.Buffers.In + (position - bufBase);
    if (stream.TrailerLength > 0) digest.Absorb(std::span(in, left));
    position += std::int64_t(left);
    while (left > 0) {
      if (outFill == kByteFlushSize) {
        stream.Dest.Write(std::span<const std::uint8_t>(stream.Buffers.Out, outFill));
        outFill = 0;
      }
      const std::size_t piece = std::min(left, kByteFlushSize - outFill);
      DecryptBytes(*cipher, std::span(in, piece), stream.Buffers.Out + outFill);
      outFill += piece;
      in += piece;
      left -= piece;
    }
  }
  if (outFill > 0) stream.Dest.Write(std::span<const std::uint8_t>(stream.Buffers.Out, outFill));

  if (stream.TrailerLength > 0)
    CheckDigest(digest, stream.Key, stream.Buffers.Trailer, stream.DigestMatched);
  report(totalRead);
}

// Peeks at the algorithm byte; the position of source stays where it was.
bool OpensTwoPassStream(Stream& source) {
  const std::int64_t start = source.Position();
  std::uint8_t head[AlgorithmOffset + 1] = {};
  const std::size_t got = ReadUpTo(source, head);
  source.Seek(start);
  return got == sizeof head && head[AlgorithmOffset] == AlgByteCipherTwoPass;
}

bool IsBlockAlgorithm(std::uint8_t algorithm) noexcept {
  return algorithm == AlgBlowfish || algorithm == AlgTwofish || algorithm == AlgRijndael;
}

}  // namespace

void DecryptStreamPass(Stream& source, Stream& dest, const TKeyMaterial& key, bool secondPass,
                       const TProgressEvent& progress, const PassHooks& hooks) {
  const std::int64_t start = source.Position();
  const std::int64_t size = source.Size();
  // Offsets and sizes of the format are signed 32-bit.
  if (size > std::numeric_limits<std::int32_t>::max()) throw EEncryptException(kCodeStreamTooLarge);

  // Value-initialised: the header is read from a zero-filled buffer however short the stream.
  WorkspaceObject<PassBuffers> buffers;
  const std::size_t firstReadLength = ReadUpTo(source, buffers->In);

  const std::size_t trailerLength = ReadTrailer(source, size, buffers->Trailer) ? TrailerSize : 0;
  source.Seek(start + std::int64_t(firstReadLength));

  const std::uint8_t version = buffers->In[VersionOffset];
  const std::uint8_t algorithm = buffers->In[AlgorithmOffset];
  // Only versions 0 and 1 have a minimum; others pass untested.
  if (version <= 1 && firstReadLength < trailerLength + MinimumStreamSize(algorithm, version == 1))
    throw EEncryptException(kCodeFileTooSmall);

  InPlaceDigest inPlace;
  const OpenedStream stream{source,
                            dest,
                            key,
                            progress,
                            *buffers,
                            start,
                            size,
                            firstReadLength,
                            trailerLength,
                            version,
                            hooks.Digest ? *hooks.Digest : inPlace,
                            hooks.DigestMatched};
  switch (algorithm) {
    case AlgBlowfish:
      BlockPath<TBlowfishState>(stream, BlowfishCipherKey, 448);
      return;
    case AlgTwofish:
      BlockPath<TTwofishState>(stream, TwofishCipherKey, 256);
      return;
    case AlgRijndael:
      BlockPath<TRijndaelState>(stream, RijndaelCipherKey, 256);
      return;
    case AlgByteCipher:
    case AlgByteCipherTwoPass:
      if (version > 1) break;
      BytePath(stream, algorithm == AlgByteCipherTwoPass, secondPass);
      return;
    default:
      break;
  }
  throw EEncryptException(kCodeNoSyncSign);
}

std::int32_t DecryptStream(Stream& source, Stream& dest, const TKeyMaterial& key,
                           const TProgressEvent& progress, FileSystem& fs,
                           const PassHooks& hooks) noexcept {
  try {
    if (!OpensTwoPassStream(source)) {
      DecryptStreamPass(source, dest, key, false, progress, hooks);
      return kCodeSuccess;
    }
    // The first pass gives the inner stream reversed. It is kept in the one temporary file and
    // read backwards from there, so that dest only ever receives the result, in order.
    const bool outerChecked = InspectStream(source).HasCheckValue;
    TempFileGuard outer(fs, fs.MakeTempFile("_rv"));
    const std::unique_ptr<Stream> firstPass = fs.Create(outer.Path());
    DecryptStreamPass(source, *firstPass, key, false, progress, hooks);
    ReversedStream inner(*firstPass);
    try {
      DecryptStreamPass(inner, dest, key, true, progress, hooks);
    } catch (const EEncryptException& e) {
      // The first pass proved the password right: an inner stream that disagrees is damaged,
      // most often cut short, which takes its start.
      if (outerChecked && e.Code == kCodeInvalidKey) throw EEncryptException(kCodeNoSyncSign);
      throw;
    }
    return kCodeSuccess;
  } catch (const std::exception& e) {
    return CodeOfException(e);
  } catch (...) {
    return kCodeOtherException;
  }
}

StreamInfo InspectStream(Stream& source) {
  StreamInfo info;
  const std::int64_t start = source.Position();
  const std::int64_t size = source.Size();
  std::uint8_t head[2] = {0, 0};
  ReadUpTo(source, head);
  const std::int64_t length = std::max<std::int64_t>(size - start, 0);
  std::vector<std::uint8_t> end(
      std::size_t(std::min(length, DisplacedTrailerSearch + std::int64_t(TrailerSize))));
  source.Seek(size - std::int64_t(end.size()));
  end.resize(ReadUpTo(source, end));
  info.Trailer = EvidenceOfEnd(end, info.Extra);
  source.Seek(start);

  info.Version = head[0];
  info.Algorithm = head[1];
  info.Size = length;
  const bool block = IsBlockAlgorithm(info.Algorithm);
  const bool byte = info.Algorithm == AlgByteCipher || info.Algorithm == AlgByteCipherTwoPass;
  info.KnownAlgorithm = block || (byte && info.Version <= 1);
  info.HasCheckValue = (block && info.Version != 0) || (byte && info.Version == 1);
  return info;
}

const char* AlgorithmName(std::uint8_t algorithm) noexcept {
  switch (algorithm) {
    case AlgBlowfish:
      return "Blowfish";
    case AlgTwofish:
      return "Twofish";
    case AlgRijndael:
      return "Rijndael";
    case AlgByteCipher:
      return "byte cipher";
    case AlgByteCipherTwoPass:
      return "byte cipher, two-pass";
    default:
      return "unknown";
  }
}

}  // namespace kestrane
