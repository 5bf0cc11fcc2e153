#include "engine/encrypt_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "base/bytes.h"
#include "base/secure_wipe.h"
#include "ciphers/blowfish.h"
#include "ciphers/rijndael.h"
#include "ciphers/twofish.h"
#include "engine/byte_cipher.h"
#include "engine/byte_cipher_step.h"
#include "engine/digest.h"
#include "engine/errors.h"
#include "engine/stream_common.h"

namespace kestrane {
namespace {

using stream_detail::BurnOnExit;
using stream_detail::CheckBlock;
using stream_detail::ReadUpTo;

using RandomSource = std::function<void(std::span<std::uint8_t>)>;

// Largest header (Twofish/Rijndael with a check value) plus the trailer.
constexpr std::int64_t kMaxOverhead = 35 + std::int64_t(TrailerSize);

struct Buffers {
  std::uint8_t In[ChunkSize];
  std::uint8_t Out[ChunkSize];
};

void WriteTrailer(Stream& dest, TDigestState& digest, const TKeyMaterial& key) {
  DigestAddKey(digest, key);
  const TDigest d = DigestFinal(digest);
  std::uint8_t trailer[TrailerSize];
  std::memcpy(trailer, TrailerMagic, 4);
  StoreLE32(trailer + 4, 64);
  std::memcpy(trailer + 8, d.data(), d.size());
  StoreLE32(trailer + 72, 64);
  std::memcpy(trailer + 76, TrailerMagic, 4);
  dest.Write(trailer);
}

// The byte cipher's encrypting direction: the decrypting step run backwards through the
// inverses of its two substitutions, with the same state changes.
struct InverseTables {
  std::uint8_t In[256];
  std::uint8_t Out[256];
  InverseTables() noexcept {
    for (int i = 0; i < 256; ++i) {
      In[InTable[i]] = std::uint8_t(i);
      Out[OutTable[i]] = std::uint8_t(i);
    }
  }
};

const InverseTables& Inverse() noexcept {
  static const InverseTables tables;
  return tables;
}

std::uint8_t EncryptByte(TByteCipherState& s, std::uint8_t plain) noexcept {
  const InverseTables& inv = Inverse();
  byte_cipher_detail::Advance(s);
  const std::uint8_t p = std::uint8_t(s.KeyPos);
  std::uint8_t v = inv.Out[ReverseBits(plain)];
  v = std::uint8_t(v + s.Countdown);
  v = std::uint8_t(v ^ s.RunningByte);
  v = std::uint8_t(v + (s.Counter & 0xFF));
  v = std::uint8_t(v ^ ((s.Counter >> 8) + 0x20));
  v = std::uint8_t(v + (p + 0x20));
  const std::uint8_t a = inv.In[std::uint8_t(v ^ s.RunningKey[p])];
  byte_cipher_detail::Absorb(s, a);
  return ReverseBits(a);
}

// The data of a stream, chunk by chunk through encrypt, with the digest of the stored bytes in
// the trailer when asked for.
template <class EncryptChunk>
void EncryptData(Stream& source, Stream& dest, const TKeyMaterial& key, bool trailer,
                 EncryptChunk encrypt) {
  TDigestState digest;
  WipeOnExit<TDigestState> wipeDigest(digest);
  DigestInit(digest);
  auto buffers = std::make_unique<Buffers>();
  WipeOnExit<Buffers> wipeBuffers(*buffers);
  while (const std::size_t m = ReadUpTo(source, buffers->In)) {
    const std::span<const std::uint8_t> out(buffers->Out, m);
    encrypt(std::span<const std::uint8_t>(buffers->In, m), buffers->Out);
    if (trailer) DigestUpdate(digest, out);
    dest.Write(out);
  }
  if (trailer) WriteTrailer(dest, digest, key);
}

template <class State>
void EncryptBlockStream(Stream& source, Stream& dest, const TKeyMaterial& key,
                        std::uint8_t algorithm, std::uint8_t version, bool trailer,
                        const RandomSource& random,
                        TCipherKey (*transform)(const TKeyMaterial&) noexcept,
                        std::int32_t keyBits) {
  constexpr std::size_t B = State::BlockSize;
  State cipher;
  BurnOnExit<State> burn(cipher);
  std::uint8_t header[B + 19];
  WipeOnExit<decltype(header)> wipeHeader(header);
  header[0] = version;
  header[1] = algorithm;
  {
    const TCipherKey k = transform(key);
    const std::span<const std::uint8_t> keyBytes(k.data(), std::size_t(keyBits / 8));
    std::uint8_t iv[B];
    WipeOnExit<decltype(iv)> wipeIv(iv);
    random(iv);
    // Stored so that its CBC decryption from the key's own vector gives the real one back.
    Init(cipher, keyBytes, keyBits);
    EncryptCBC(cipher, iv, header + 2);
    Init(cipher, keyBytes, keyBits, iv);
  }
  std::size_t headerLength = B + 2;
  if (version != 0) {
    const CheckBlock check(key);
    EncryptCBC(cipher, check.Bytes, header + B + 2);
    Reset(cipher);
    headerLength = B + 19;
  }
  dest.Write(std::span<const std::uint8_t>(header, headerLength));

  // Whole chunks keep one chain; only the last can end in a partial block.
  EncryptData(source, dest, key, trailer,
              [&](std::span<const std::uint8_t> in, std::uint8_t* out) {
                EncryptCBC(cipher, in, out);
              });
}

void EncryptByteStream(Stream& source, Stream& dest, const TKeyMaterial& key,
                       std::uint8_t algorithm, std::uint8_t version, bool trailer,
                       const RandomSource& random) {
  TByteCipherState state;
  WipeOnExit<TByteCipherState> wipeState(state);
  InitByteCipher(state, key);

  std::uint8_t r[2];
  random(r);
  const std::uint16_t counter = std::uint16_t(CounterMin + LoadLE16(r) % CounterTableSize);
  // The inverse of the start counter's decoding, from the running key before the first step.
  const std::uint8_t* k = state.RunningKey;
  const std::uint8_t hi = std::uint8_t(counter >> 8);
  const std::uint8_t lo = std::uint8_t(counter);
  std::uint8_t header[21];
  WipeOnExit<decltype(header)> wipeHeader(header);
  header[0] = version;
  header[1] = algorithm;
  header[2] = ReverseBits(std::uint8_t(std::uint8_t((lo ^ k[0]) + k[2]) ^ k[4]));
  header[3] =
      ReverseBits(std::uint8_t(std::uint8_t((std::uint8_t(hi - 0xE0) ^ k[1]) + k[6]) ^ k[8]));
  state.Counter = counter;

  std::size_t headerLength = 4;
  if (version == 1) {
    const CheckBlock check(key);
    for (std::size_t i = 0; i < CheckBlockSize; ++i)
      header[4 + i] = EncryptByte(state, check.Bytes[i]);
    headerLength = 21;
  }
  dest.Write(std::span<const std::uint8_t>(header, headerLength));

  EncryptData(source, dest, key, trailer,
              [&](std::span<const std::uint8_t> in, std::uint8_t* out) {
                for (std::size_t i = 0; i < in.size(); ++i) out[i] = EncryptByte(state, in[i]);
              });
}

// One stream, no nesting: a two-pass algorithm byte here just labels a byte-cipher stream.
void EncryptOne(Stream& source, Stream& dest, const TKeyMaterial& key, std::uint8_t algorithm,
                std::uint8_t version, bool trailer, const RandomSource& random) {
  if (source.Size() - source.Position() + kMaxOverhead > std::numeric_limits<std::int32_t>::max())
    throw ETooLargeError("An encrypted stream must stay below 2 GiB");
  switch (algorithm) {
    case AlgBlowfish:
      return EncryptBlockStream<TBlowfishState>(source, dest, key, algorithm, version, trailer,
                                                random, BlowfishCipherKey, 448);
    case AlgTwofish:
      return EncryptBlockStream<TTwofishState>(source, dest, key, algorithm, version, trailer,
                                               random, TwofishCipherKey, 256);
    case AlgRijndael:
      return EncryptBlockStream<TRijndaelState>(source, dest, key, algorithm, version, trailer,
                                                random, RijndaelCipherKey, 256);
    case AlgByteCipher:
    case AlgByteCipherTwoPass:
      if (version > 1) throw std::invalid_argument("The byte cipher has versions 0 and 1 only");
      return EncryptByteStream(source, dest, key, algorithm, version, trailer, random);
    default:
      throw std::invalid_argument("Unknown algorithm byte");
  }
}

}  // namespace

void EncryptStream(Stream& source, Stream& dest, const TKeyMaterial& key,
                   const EncryptOptions& options, FileSystem& fs) {
  if (!options.Random) throw std::invalid_argument("EncryptOptions::Random is required");
  if (options.Algorithm != AlgByteCipherTwoPass) {
    EncryptOne(source, dest, key, options.Algorithm, options.Version, options.Trailer,
               options.Random);
    return;
  }
  // The inner stream is encrypted first, stored reversed, and the whole run byte-encrypted.
  TempFileGuard inner(fs, fs.MakeTempFile("_rv"));
  {
    const std::unique_ptr<Stream> f = fs.Create(inner.Path());
    EncryptOne(source, *f, key, options.InnerAlgorithm, options.InnerVersion, options.InnerTrailer,
               options.Random);
  }
  TempFileGuard reversed(fs, fs.MakeTempFile("_rv"));
  const std::int32_t c = ReverseFile(inner.Path(), reversed.Path(), fs);
  if (c != kCodeSuccess) throw EEncryptException(c);
  const std::unique_ptr<Stream> r = fs.OpenRead(reversed.Path());
  EncryptOne(*r, dest, key, AlgByteCipherTwoPass, options.Version, options.Trailer, options.Random);
}

}  // namespace kestrane
