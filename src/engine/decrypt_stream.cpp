#include "engine/decrypt_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "base/bytes.h"
#include "base/secure_wipe.h"
#include "ciphers/blowfish.h"
#include "ciphers/rijndael.h"
#include "ciphers/twofish.h"
#include "engine/byte_cipher.h"
#include "engine/digest.h"
#include "engine/errors.h"
#include "engine/stream_common.h"

namespace kestrane {
namespace {

using stream_detail::BurnOnExit;
using stream_detail::CheckBlock;
using stream_detail::ReadUpTo;

// The output buffer of the byte path is written out when it holds this many bytes.
constexpr std::size_t kByteFlushSize = ChunkSize - 1;

// The working storage of one pass: allocated once, wiped when the pass ends.
struct PassBuffers {
  std::uint8_t In[ChunkSize];
  std::uint8_t Out[ChunkSize];
  std::uint8_t Trailer[TrailerSize];
};

// The trailer is recognised at the end of the whole source when both of its markers and the
// length field next to each are intact. Leaves the position of s undefined.
bool ReadTrailer(Stream& s, std::int64_t size, std::uint8_t (&trailer)[TrailerSize]) {
  if (size < std::int64_t(TrailerSize)) return false;
  const auto intact = [](const std::uint8_t* lengthThenMagic) {
    return LoadLE32(lengthThenMagic) == 64 &&
           std::memcmp(lengthThenMagic + 4, TrailerMagic, 4) == 0;
  };
  std::uint8_t tail[8];
  s.Seek(size - 8);
  if (ReadUpTo(s, tail) != sizeof tail || !intact(tail)) return false;
  s.Seek(size - std::int64_t(TrailerSize));
  if (ReadUpTo(s, trailer) != TrailerSize) return false;
  // Leading marker first, then its length.
  return std::memcmp(trailer, TrailerMagic, 4) == 0 && LoadLE32(trailer + 4) == 64;
}

void CheckDigest(TDigestState& digest, const TKeyMaterial& key, const std::uint8_t* trailer) {
  DigestAddKey(digest, key);
  TDigest d = DigestFinal(digest);
  const bool match = std::memcmp(d.data(), trailer + 8, d.size()) == 0;
  SecureWipe(d.data(), d.size());
  if (!match) throw EEncryptException(kCodeNoSyncSign);
}

void Report(const TProgressEvent& progress, double percent) {
  // Nearest whole number, halves to the even neighbour (the default rounding mode).
  if (progress) progress(static_cast<std::int32_t>(std::nearbyint(percent)));
}

struct PassContext {
  Stream& Source;
  Stream& Dest;
  const TKeyMaterial& Key;
  const TProgressEvent& Progress;
  PassBuffers& Buf;
  std::int64_t Start;
  std::int64_t Size;
  std::size_t N;  // bytes of the first read
  std::size_t T;  // trailer length, 0 or 80
  std::uint8_t Version;
};

template <class State>
void BlockPath(PassContext& c, TCipherKey (*transform)(const TKeyMaterial&) noexcept,
               std::int32_t keyBits) {
  constexpr std::size_t B = State::BlockSize;
  const std::uint8_t* header = c.Buf.In;
  State cipher;
  BurnOnExit<State> burn(cipher);
  {
    const TCipherKey k = transform(c.Key);
    const std::span<const std::uint8_t> keyBytes(k.data(), std::size_t(keyBits / 8));
    Init(cipher, keyBytes, keyBits);
    std::uint8_t iv[B];
    DecryptCBC(cipher, std::span(header + 2, B), iv);
    Init(cipher, keyBytes, keyBits, iv);
    SecureWipe(iv, B);
  }

  std::int64_t headerLength = B + 2;
  if (c.Version != 0) {
    CheckBlock check(c.Key);
    EncryptCBC(cipher, check.Bytes, check.Bytes);
    if (std::memcmp(check.Bytes, header + B + 2, CheckBlockSize) != 0)
      throw EEncryptException(kCodeInvalidKey);
    Reset(cipher);
    headerLength = B + 19;
  }

  // The size test does not count the stored vector nor Blowfish's check value, so a stream can
  // pass it and still end inside its own header: nothing of it is decrypted.
  const std::int64_t extent = c.Size - std::int64_t(c.T) - c.Start - headerLength;
  if (extent < 0) throw EEncryptException(kCodeFileTooSmall);
  c.Source.Seek(c.Start + headerLength);

  TDigestState digest;
  WipeOnExit<TDigestState> wipeDigest(digest);
  DigestInit(digest);

  std::int64_t done = 0;
  for (;;) {
    const std::size_t got = ReadUpTo(c.Source, c.Buf.In);
    const std::size_t m = std::size_t(std::min<std::int64_t>(std::int64_t(got), extent - done));
    if (m > 0) {
      const std::span<const std::uint8_t> chunk(c.Buf.In, m);
      if (c.T > 0) DigestUpdate(digest, chunk);
      DecryptCBC(cipher, chunk, c.Buf.Out);
      c.Dest.Write(std::span<const std::uint8_t>(c.Buf.Out, m));
      done += std::int64_t(m);
    }
    if (done >= extent) break;
    // A source that ends before the size it gave (it shrank while being read).
    if (m == 0) throw EReadError("Stream ended before its data");
    Report(c.Progress, double(done) / double(c.Size) * 100.0);
  }
  Burn(cipher);

  if (c.T > 0) CheckDigest(digest, c.Key, c.Buf.Trailer);
  Report(c.Progress, 100.0);
}

void BytePath(PassContext& c, bool twoPass, bool second) {
  const std::uint8_t* header = c.Buf.In;
  TByteCipherState state;
  WipeOnExit<TByteCipherState> wipeState(state);
  InitByteCipher(state, c.Key);
  state.Counter = DecodeStartCounter(state, header[2], header[3]);

  std::int64_t pos = 4;  // stream offset of the next byte to decrypt
  if (c.Version == 1) {
    CheckBlock check(c.Key);
    for (std::size_t i = 0; i < CheckBlockSize; ++i)
      if (DecryptByte(state, header[4 + i]) != check.Bytes[i])
        throw EEncryptException(kCodeInvalidKey);
    pos = 21;
  }

  const auto report = [&](std::int64_t r) {
    if (!c.Progress || (twoPass && second)) return;
    const double q = double(r) / double(c.Size);
    if (!twoPass && !second)
      Report(c.Progress, q * 100.0);
    else if (twoPass)
      Report(c.Progress, q * 50.0);
    else
      Report(c.Progress, 50.0 + std::nearbyint(q * 50.0));
  };

  TDigestState digest;
  WipeOnExit<TDigestState> wipeDigest(digest);
  DigestInit(digest);

  const std::int64_t dataEnd = c.Size - c.Start - std::int64_t(c.T);
  std::int64_t bufBase = 0;                    // stream offset of In[0]
  std::int64_t bufLength = std::int64_t(c.N);  // bytes held in In
  std::int64_t totalRead = bufLength;
  std::size_t outFill = 0;
  while (pos < dataEnd) {
    if (pos >= bufBase + bufLength) {
      bufBase += bufLength;
      const std::size_t got = ReadUpTo(c.Source, c.Buf.In);
      if (got == 0) throw EReadError("Stream ended before its data");
      report(totalRead);
      totalRead += std::int64_t(got);
      bufLength = std::int64_t(got);
    }
    std::size_t k = std::size_t(std::min(dataEnd, bufBase + bufLength) - pos);
    const std::uint8_t* in = c.Buf.In + (pos - bufBase);
    if (c.T > 0) DigestUpdate(digest, std::span(in, k));
    pos += std::int64_t(k);
    while (k > 0) {
      if (outFill == kByteFlushSize) {
        c.Dest.Write(std::span<const std::uint8_t>(c.Buf.Out, outFill));
        outFill = 0;
      }
      const std::size_t piece = std::min(k, kByteFlushSize - outFill);
      DecryptBytes(state, std::span(in, piece), c.Buf.Out + outFill);
      outFill += piece;
      in += piece;
      k -= piece;
    }
  }
  if (outFill > 0) c.Dest.Write(std::span<const std::uint8_t>(c.Buf.Out, outFill));

  if (c.T > 0) CheckDigest(digest, c.Key, c.Buf.Trailer);
  report(totalRead);
}

bool IsBlockAlgorithm(std::uint8_t a) noexcept {
  return a == AlgBlowfish || a == AlgTwofish || a == AlgRijndael;
}

}  // namespace

void DecryptStreamPass(Stream& source, Stream& dest, const TKeyMaterial& key, bool& twoPass,
                       const TProgressEvent& progress) {
  const bool second = twoPass;
  twoPass = false;
  const std::int64_t start = source.Position();
  const std::int64_t size = source.Size();
  // Offsets and sizes of the format are signed 32-bit.
  if (size > std::numeric_limits<std::int32_t>::max()) throw EEncryptException(kCodeStreamTooLarge);

  // Value-initialised: the header is read from a zero-filled buffer however short the stream.
  auto buffers = std::make_unique<PassBuffers>();
  WipeOnExit<PassBuffers> wipeBuffers(*buffers);
  const std::size_t n = ReadUpTo(source, buffers->In);

  const std::size_t T = ReadTrailer(source, size, buffers->Trailer) ? TrailerSize : 0;
  source.Seek(start + std::int64_t(n));

  const std::uint8_t v = buffers->In[0];
  const std::uint8_t a = buffers->In[1];
  const bool block = IsBlockAlgorithm(a);
  const bool tooSmall = (v == 0 && a != AlgBlowfish && n < T + 5) ||
                        (v == 1 && a != AlgBlowfish && n < T + 22) ||
                        (v == 0 && block && n < T + 3) || (v == 1 && block && n < T + 20);
  if (tooSmall) throw EEncryptException(kCodeFileTooSmall);

  PassContext c{source, dest, key, progress, *buffers, start, size, n, T, v};
  switch (a) {
    case AlgBlowfish:
      BlockPath<TBlowfishState>(c, BlowfishCipherKey, 448);
      return;
    case AlgTwofish:
      BlockPath<TTwofishState>(c, TwofishCipherKey, 256);
      return;
    case AlgRijndael:
      BlockPath<TRijndaelState>(c, RijndaelCipherKey, 256);
      return;
    case AlgByteCipher:
    case AlgByteCipherTwoPass:
      if (v > 1) break;
      twoPass = a == AlgByteCipherTwoPass;
      BytePath(c, twoPass, second);
      return;
    default:
      break;
  }
  throw EEncryptException(kCodeNoSyncSign);
}

std::int32_t DecryptStream(Stream& source, Stream& dest, const TKeyMaterial& key,
                           const TProgressEvent& progress, FileSystem& fs) noexcept {
  try {
    bool twoPass = false;
    DecryptStreamPass(source, dest, key, twoPass, progress);
    if (!twoPass) return kCodeSuccess;

    // The first pass gave the inner stream, reversed: put it the right way round in a file of
    // its own, then decrypt that into dest in place of the first pass's output.
    TempFileGuard copy(fs, fs.MakeTempFile("_rv"));
    {
      const std::unique_ptr<Stream> f = fs.Create(copy.Path());
      dest.Seek(0);
      CopyBytes(dest, *f, dest.Size());
    }
    TempFileGuard reversed(fs, fs.MakeTempFile("_rv"));
    const std::int32_t c = ReverseFile(copy.Path(), reversed.Path(), fs);
    if (c != kCodeSuccess) return c;
    const std::unique_ptr<Stream> inner = fs.OpenRead(reversed.Path());
    dest.Seek(0);
    dest.Truncate();
    DecryptStreamPass(*inner, dest, key, twoPass, progress);
    return kCodeSuccess;
  } catch (const std::exception& e) {
    return CodeOfException(e);
  } catch (...) {
    return kCodeOtherException;
  }
}

std::int32_t ReverseFile(const std::string& inName, const std::string& outName, FileSystem& fs) {
  if (inName == outName) throw EEncryptException(kCodeEqualNames);
  try {
    const std::unique_ptr<Stream> in = fs.OpenRead(inName);
    const std::unique_ptr<Stream> out = fs.Create(outName);
    std::array<std::uint8_t, ChunkSize> buffer;
    std::int64_t remaining = in->Size();
    while (remaining > 0) {
      const std::size_t length = std::size_t(std::min<std::int64_t>(remaining, ChunkSize));
      remaining -= std::int64_t(length);
      in->Seek(remaining);
      const std::span<std::uint8_t> block(buffer.data(), length);
      ReadExact(*in, block);
      std::reverse(block.begin(), block.end());
      out->Write(block);
    }
    return kCodeSuccess;
  } catch (...) {
    return kCodeReverseFailed;
  }
}

StreamInfo InspectStream(Stream& source) {
  StreamInfo info;
  const std::int64_t start = source.Position();
  const std::int64_t size = source.Size();
  std::uint8_t head[2] = {0, 0};
  ReadUpTo(source, head);
  std::uint8_t trailer[TrailerSize];
  info.HasTrailer = ReadTrailer(source, size, trailer);
  source.Seek(start);

  info.Version = head[0];
  info.Algorithm = head[1];
  info.Size = size - start;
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
