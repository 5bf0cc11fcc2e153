/*
 * Encrypts a stream into the layout the decrypting side reads. That layout is a header with
 * version and algorithm bytes, an encrypted start vector or start counter and an optional
 * encrypted check block, then the data chunk by chunk, then an optional trailer. EncryptStream
 * either runs one pass through EncryptOne, or for the two-pass algorithm first encrypts an inner
 * stream into a temporary file and then byte-encrypts it, read back reversed. Block ciphers share
 * EncryptBlockStream; the byte cipher goes through EncryptByte.
 */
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
#include "engine/workspace.h"

namespace kestrane {
namespace {

using stream_detail::FillCheckBlock;
using stream_detail::PassBuffers;
using stream_detail::ReadUpTo;
using stream_detail::TCheckBlock;

using RandomSource = std::function<void(std::span<std::uint8_t>)>;

// Largest header (Twofish/Rijndael with a check value) plus the trailer.
constexpr std::int64_t kMaxOverhead = std::int64_t(BlockHeaderLength(16, true) + TrailerSize);

// The trailer is magic, length, the 64-byte digest, length, magic. The digest covers the stored
// data bytes and is then closed with the digest of the key material, so the same data under
// another key gives another trailer.
void WriteTrailer(Stream& dest, TDigestState& digest, const TKeyMaterial& key) {
  DigestAddKey(digest, key);
  const TDigest result = DigestFinal(digest);
  std::uint8_t trailer[TrailerSize];
  std::memcpy(trailer + TrailerLeadMagicOffset, TrailerMagic, TrailerMagicSize);
  StoreLE32(trailer + TrailerLeadLengthOffset, TrailerDigestLength);
  std::memcpy(trailer + TrailerDigestOffset, result.data(), result.size());
  StoreLE32(trailer + TrailerTailLengthOffset, TrailerDigestLength);
  std::memcpy(trailer + TrailerTailMagicOffset, TrailerMagic, TrailerMagicSize);
  dest.Write(trailer);
}

// The byte cipher's encrypting direction: the decrypting step run backwards through the
// inverses of its two substitutions, with the same state changes.
struct InverseTables {
  // Each inverse is built by swapping index and value. This is complete only if InTable and
  // OutTable are permutations of 0..255, so that every entry is written exactly once.
  std::uint8_t In[256];
  std::uint8_t Out[256];
  InverseTables() noexcept {
    for (int i = 0; i < 256; ++i) {
      In[InTable[i]] = std::uint8_t(i);
      Out[OutTable[i]] = std::uint8_t(i);
    }
  }
};

// Function-local static: built on the first call, and the language runs its construction once even
// with concurrent callers.
const InverseTables& Inverse() noexcept {
  static const InverseTables tables;
  return tables;
}

// Advance before and Absorb after are the same state changes as the decrypting step. Skipping or
// reordering either would put every later byte out of step with the state the decryption keeps.
std::uint8_t EncryptByte(TByteCipherState& s, std::uint8_t plain) noexcept {
  const InverseTables& inv = Inverse();
  byte_cipher_detail::Advance(s);
  // The key position after Advance, cut to a byte. It both indexes RunningKey and is added to the
  // value.
  const std::uint8_t p = std::uint8_t(s.KeyPos);
  std::uint8_t v = inv.Out[ReverseBits(plain)];
  v = std::uint8_t(v + s.Countdown);
  v = std::uint8_t(v ^ s.RunningByte);
  v = std::uint8_t(v + (s.Counter & 0xFF));
  v = std::uint8_t(v ^ ((s.Counter >> 8) + 0x20));
  v = std::uint8_t(v + (p + 0x20));
  // The value absorbed into the state is a, the stored byte before its bit reversal, not the plain
  // byte.
  const std::uint8_t a = inv.In[std::uint8_t(v ^ s.RunningKey[p])];
  byte_cipher_detail::Absorb(s, a);
  return ReverseBits(a);
}

// The data of a stream, chunk by chunk through encrypt, with the digest of the stored bytes in
// the trailer when asked for.
template <class EncryptChunk>
void EncryptData(Stream& source, Stream& dest, const TKeyMaterial& key, bool trailer,
                 EncryptChunk encrypt) {
  // The digest absorbs only the encrypted data bytes; the header is never added.
  TDigestState digest;
  DigestInit(digest);
  WorkspaceObject<PassBuffers> buffers;
  // ReadUpTo returning 0 ends the loop. An empty source still gets its header and, if asked for, a
  // trailer over no data.
  while (const std::size_t length = ReadUpTo(source, buffers->In)) {
    const std::span<const std::uint8_t> out(buffers->Out, length);
    encrypt(std::span<const std::uint8_t>(buffers->In, length), buffers->Out);
    if (trailer) DigestUpdate(digest, out);
    dest.Write(out);
  }
  if (trailer) WriteTrailer(dest, digest, key);
}

// State supplies BlockSize and the Init, EncryptCBC and Reset overloads. The transform maps the
// key material to a cipher key of which only keyBits/8 bytes are used: 448 bits gives 56 bytes for
// Blowfish, 256 bits gives 32.
template <class State>
void EncryptBlockStream(Stream& source, Stream& dest, const TKeyMaterial& key,
                        std::uint8_t algorithm, std::uint8_t version, bool trailer,
                        const RandomSource& random,
                        TCipherKey (*transform)(const TKeyMaterial&) noexcept,
                        std::int32_t keyBits) {
  constexpr std::size_t kBlockSize = State::BlockSize;
  State cipher;
  // Sized for a header with a check value; only BlockHeaderLength(kBlockSize, hasCheckValue) bytes
  // of it are written.
  SecretBytes<BlockHeaderLength(kBlockSize, true)> header;
  header[VersionOffset] = version;
  header[AlgorithmOffset] = algorithm;
  {
    // The inner scope ends the life of the cipher key and the plain vector as soon as the cipher
    // is keyed with them.
    const TCipherKey cipherKey = transform(key);
    const std::span<const std::uint8_t> keyBytes(cipherKey.data(), std::size_t(keyBits / 8));
    SecretBytes<kBlockSize> iv;
    random(iv.Bytes);
    // Stored so that its CBC decryption from the key's own vector gives the real one back.
    Init(cipher, keyBytes, keyBits);
    // The order matters. The first Init has no vector, so the vector is stored encrypted as one
    // block. The second Init makes the data chain start from the real vector.
    EncryptCBC(cipher, iv.Bytes, header.data() + StoredIvOffset);
    Init(cipher, keyBytes, keyBits, iv.Bytes);
  }
  // Any nonzero version adds a check value to a block stream; only the byte cipher is limited to
  // versions 0 and 1.
  const bool hasCheckValue = version != 0;
  if (hasCheckValue) {
    TCheckBlock check;
    FillCheckBlock(key, check);
    EncryptCBC(cipher, check.Bytes, header.data() + BlockCheckValueOffset(kBlockSize));
    // Reset runs only when a check block was encrypted, so the data follows it from the cipher's
    // reset state.
    Reset(cipher);
  }
  dest.Write(
      std::span<const std::uint8_t>(header.data(), BlockHeaderLength(kBlockSize, hasCheckValue)));

  // Whole chunks keep one chain; only the last can end in a partial block.
  EncryptData(source, dest, key, trailer, [&](std::span<const std::uint8_t> in, std::uint8_t* out) {
    EncryptCBC(cipher, in, out);
  });
}

// The header holds version, algorithm, the two encoded start-counter bytes and, for version 1
// only, the check block encrypted byte by byte with the same state that then encrypts the data.
void EncryptByteStream(Stream& source, Stream& dest, const TKeyMaterial& key,
                       std::uint8_t algorithm, std::uint8_t version, bool trailer,
                       const RandomSource& random) {
  TByteCipherState state;
  InitByteCipher(state, key);

  std::uint8_t randomBytes[StartCounterSize];
  random(randomBytes);
  // The counter lies in CounterMin to CounterMin + CounterTableSize - 1. It comes from the two
  // random bytes read little-endian, taken modulo the table size.
  const auto counter = std::uint16_t(CounterMin + LoadLE16(randomBytes) % CounterTableSize);
  // The inverse of the start counter's decoding, from the running key before the first step.
  const std::uint8_t* runningKey = state.RunningKey;
  // The subtraction of 0xE0 wraps in 8 bits: a high byte of 0xE5 is stored from 0x05, and one of
  // 0x10 from 0x30.
  const auto high = std::uint8_t(counter >> 8);
  const auto low = std::uint8_t(counter);
  SecretBytes<ByteHeaderLength(true)> header;
  header[VersionOffset] = version;
  header[AlgorithmOffset] = algorithm;
  // Each counter byte is XORed with, added to and XORed with running-key bytes (0, 2, 4 for the
  // low byte; 1, 6, 8 for the high byte), then bit-reversed. RunningKey is read before any
  // EncryptByte call changes it.
  header[StartCounterOffset] = ReverseBits(
      std::uint8_t(std::uint8_t((low ^ runningKey[0]) + runningKey[2]) ^ runningKey[4]));
  header[StartCounterOffset + 1] = ReverseBits(std::uint8_t(
      std::uint8_t((std::uint8_t(high - 0xE0) ^ runningKey[1]) + runningKey[6]) ^ runningKey[8]));
  // The counter is set before the check bytes because EncryptByte already depends on it.
  state.Counter = counter;

  // Unlike block streams, only version 1 adds check bytes; version 0 stores none.
  const bool hasCheckBytes = version == 1;
  if (hasCheckBytes) {
    TCheckBlock check;
    FillCheckBlock(key, check);
    for (std::size_t i = 0; i < CheckBlockSize; ++i)
      header[ByteCheckOffset + i] = EncryptByte(state, check[i]);
  }
  dest.Write(std::span<const std::uint8_t>(header.data(), ByteHeaderLength(hasCheckBytes)));

  EncryptData(source, dest, key, trailer, [&](std::span<const std::uint8_t> in, std::uint8_t* out) {
    // The state carries over from chunk to chunk, so the chunk size does not change the output.
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = EncryptByte(state, in[i]);
  });
}

// One stream, no nesting: a two-pass algorithm byte here just labels a byte-cipher stream.
void EncryptOne(Stream& source, Stream& dest, const TKeyMaterial& key, std::uint8_t algorithm,
                std::uint8_t version, bool trailer, const RandomSource& random) {
  // Only the bytes from the current position count. A source with INT32_MAX bytes left already
  // fails because the largest header and trailer are added. In the two-pass form the outer pass
  // checks the inner stream, whose own overhead is included.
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
      // Versions above 1 are rejected for the byte cipher before anything is written.
      if (version > 1) throw std::invalid_argument("The byte cipher has versions 0 and 1 only");
      return EncryptByteStream(source, dest, key, algorithm, version, trailer, random);
    default:
      throw std::invalid_argument("Unknown algorithm byte");
  }
}

}  // namespace

void EncryptStream(Stream& source, Stream& dest, const TKeyMaterial& key,
                   const EncryptOptions& options, FileSystem& fs) {
  // Checked first, so a missing random source writes nothing.
  if (!options.Random) throw std::invalid_argument("EncryptOptions::Random is required");
  if (options.Algorithm != AlgByteCipherTwoPass) {
    EncryptOne(source, dest, key, options.Algorithm, options.Version, options.Trailer,
               options.Random);
    return;
  }
  // The inner stream is encrypted first, read back reversed, and the whole run byte-encrypted.
  TempFileGuard inner(fs, fs.MakeTempFile("_rv"));
  // Declared after the guard, so the inner stream is destroyed first, before the guard goes out of
  // scope.
  const std::unique_ptr<Stream> innerStream = fs.Create(inner.Path());
  EncryptOne(source, *innerStream, key, options.InnerAlgorithm, options.InnerVersion,
             options.InnerTrailer, options.Random);
  // The outer pass is labelled AlgByteCipherTwoPass, so EncryptOne takes the byte-cipher path with
  // the outer Version and Trailer and rejects a Version above 1.
  ReversedStream reversed(*innerStream);
  EncryptOne(reversed, dest, key, AlgByteCipherTwoPass, options.Version, options.Trailer,
             options.Random);
}

}  // namespace kestrane
