/*
 * Checks the decrypting engine end to end. Streams built by the test Encrypt helper, or read from
 * fixture files, go through Decrypt, and the tests compare the returned code, the plaintext, the
 * progress percentages and the files left in a MemoryFileSystem. Failure cases are table-driven:
 * each pairs a crafted or damaged stream and a key with the expected code and the number of bytes
 * written. Faults injected into streams (short reads, wrong reported sizes, short writes) and into
 * the file system reach the error paths. The last two tests cover ReversedStream, which reads a
 * base stream backwards, and InspectStream, which reports header and trailer facts without moving
 * the source.
 */
#include "engine/decrypt_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "engine/errors.h"
#include "engine/key_material.h"
#include "fixtures.h"
#include "sha256.h"
#include "stream_helpers.h"

namespace kestrane {
namespace {

using namespace kestrane::testing;

// Function-local static, so the key is derived once and every test shares the same bytes.
const TKeyMaterial& Key() {
  static const TKeyMaterial km = DeriveKeyMaterial("Harbour-Lights 7");
  return km;
}
// Differs from Key only in the case of its first letter, so the wrong-password cases also show
// that case matters.
const TKeyMaterial& WrongKey() {
  static const TKeyMaterial km = DeriveKeyMaterial("harbour-Lights 7");
  return km;
}

// Takes a by value, so the caller's buffer stays untouched; the result is a followed by b.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Checks the test's own hash helper first, because the Fixtures test judges plaintext only by its
// size and Sha256Hex.
TEST(Sha256Helper, PublishedVectors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Sha256Hex(ToBytes(in)), out) << in;
}

// Every encrypted file of the independent encryptor, through the engine: the code, and the size
// and hash of what is written. Packages contribute their payload.
TEST(DecryptStream, Fixtures) {
  for (const auto& f : Fixtures()) {
    // A fixture whose Code is empty has no expected engine result and is skipped.
    if (!f.Code) continue;  // not decrypted at all (the header cannot be read)
    SCOPED_TRACE(f.Name);
    MemoryFileSystem fs;
    // Each fixture carries its own password, derived here rather than using Key().
    const Decrypted d = Decrypt(FixtureStream(f), DeriveKeyMaterial(f.Password), fs);
    EXPECT_EQ(d.Code, *f.Code);
    if (*f.Code == 0) {
      EXPECT_EQ(std::int64_t(d.Plain.size()), f.PlainSize);
      EXPECT_EQ(Sha256Hex(d.Plain), f.PlainSha256);
    } else if (f.What != "digest-mismatch") {
      EXPECT_TRUE(d.Plain.empty());
    }
    // Whatever the code, any temporary file the engine made must be gone by the time Decrypt
    // returns.
    EXPECT_TRUE(fs.Files().empty()) << "temporary files left behind";
  }
}

// Copies the stream and overwrites one byte; byte 0 holds the version, so this also forges
// headers.
Bytes WithByte(Bytes b, std::size_t at, std::uint8_t value) {
  b[at] = value;
  return b;
}

TEST(DecryptStream, FailureTable) {
  const Bytes plain = Pattern(1000);
  // An empty plaintext, so the stream is exactly its header; the first case expects code 0 with
  // nothing written.
  const Bytes bf0 = Encrypt({}, Key(), Options(AlgBlowfish, 0, false));
  // One plaintext byte plus the 4-byte v0 header gives 5 bytes; cutting the last byte leaves 4,
  // which must fail with -6.
  const Bytes byte0 = Encrypt(Pattern(1), Key(), Options(AlgByteCipher, 0, false));
  // With a wrong key or one changed data byte, all 1000 bytes are still written before the trailer
  // check returns -8.
  const Bytes tf0Trailer = Encrypt(plain, Key(), Options(AlgTwofish, 0, true));
  const Bytes aa1 = Encrypt(plain, Key(), Options(AlgByteCipher, 1, true));
  const Bytes bf1 = Encrypt(plain, Key(), Options(AlgBlowfish, 1, false));
  const Bytes rj1 = Encrypt(plain, Key(), Options(AlgRijndael, 1, false));
  const Bytes aa0 = Encrypt(plain, Key(), Options(AlgByteCipher, 0, false));
  // Version 0 with algorithm byte 0, which no cipher uses: 20 bytes give -8, while the 4-byte cut
  // gives -6 instead.
  Bytes alg0(20, 0x33);
  alg0[0] = 0;
  alg0[1] = 0;

  // The last two rows show that a Twofish v0 stream cut inside its vector fails on size, even when
  // an 80-byte trailer is added, and that a 3-byte Blowfish version 2 stream reaches the key check
  // (-14) rather than a size error.
  const struct {
    const char* what;
    Bytes stream;
    const TKeyMaterial* key;
    std::int32_t code;
    std::int64_t written;  // -1: the plaintext itself
  } cases[] = {
      {"Blowfish v0 of exactly its header", bf0, &Key(), 0, 0},
      {"byte cipher v0 of 4 bytes", Bytes(byte0.begin(), byte0.end() - 1), &Key(), -6, 0},
      {"byte cipher v0 of 5 bytes", byte0, &Key(), 0, 1},
      {"unknown algorithm, 20 bytes", alg0, &Key(), -8, 0},
      {"unknown algorithm, 4 bytes", Bytes(alg0.begin(), alg0.begin() + 4), &Key(), -6, 0},
      {"byte cipher version 2", WithByte(aa0, 0, 2), &Key(), -8, 0},
      {"byte cipher v1, wrong password", aa1, &WrongKey(), -14, 0},
      {"Blowfish v1, wrong password", bf1, &WrongKey(), -14, 0},
      {"Rijndael v1, wrong password", rj1, &WrongKey(), -14, 0},
      {"v0 with trailer, wrong password", tf0Trailer, &WrongKey(), -8, 1000},
      {"v0 with trailer, one data byte changed", WithByte(tf0Trailer, 40, tf0Trailer[40] ^ 1),
       &Key(), -8, 1000},
      {"Blowfish version 2 reads as version 1", WithByte(bf1, 0, 2), &Key(), 0, -1},
      {"Twofish v0 ending inside its vector", Bytes(tf0Trailer.begin(), tf0Trailer.begin() + 10),
       &Key(), -6, 0},
      {"Twofish v0 whose trailer overlaps its vector",
       Concat(Bytes(tf0Trailer.begin(), tf0Trailer.begin() + 10),
              Bytes(tf0Trailer.end() - 80, tf0Trailer.end())),
       &Key(), -6, 0},
      {"Blowfish version 2 of 3 bytes (no size test)", Bytes{2, AlgBlowfish, 0}, &Key(), -14, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decrypted d = Decrypt(c.stream, *c.key);
    EXPECT_EQ(d.Code, c.code);
    // A negative written value is used only by the Blowfish version 2 row, which must decrypt to
    // the full plaintext.
    if (c.written < 0) {
      EXPECT_EQ(d.Plain, plain);
    } else {
      EXPECT_EQ(std::int64_t(d.Plain.size()), c.written);
    }
  }
}

// A trailer with a damaged marker or length is not one: its 80 bytes are decrypted as data.
TEST(DecryptStream, DamagedTrailerIsReadAsData) {
  // Whole blocks, so the trailer's bytes continue the chain instead of ending a partial block.
  const Bytes plain = Pattern(2992);
  // 2992 is 187 whole 16-byte blocks, so the 80 trailer bytes decrypt as further full blocks.
  for (std::uint8_t alg : {AlgRijndael, AlgByteCipher}) {
    const Bytes s = Encrypt(plain, Key(), Options(alg, 1, true));
    // The bytes hit are the ends of the first eight and last eight trailer bytes, outside the 64
    // digest bytes that the digest test reads starting 72 bytes before the end.
    for (std::size_t at : {0u, 3u, 4u, 7u, 72u, 75u, 76u, 79u}) {
      SCOPED_TRACE(std::to_string(alg) + " trailer byte " + std::to_string(at));
      const std::size_t pos = s.size() - 80 + at;
      const Decrypted d = Decrypt(WithByte(s, pos, s[pos] ^ 0x40), Key());
      EXPECT_EQ(d.Code, 0);
      // The output is the plaintext plus 80 decrypted trailer bytes; only the plaintext prefix has
      // a known value to compare.
      ASSERT_EQ(d.Plain.size(), plain.size() + 80);
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), d.Plain.begin()));
    }
  }
}

// The header is read where the source stands; the trailer is still found at its end, and the
// percentages are of the whole source.
TEST(DecryptStream, StartsAtTheSourcePosition) {
  const Bytes plain = Pattern(70000);
  for (std::uint8_t alg : {AlgBlowfish, AlgByteCipher}) {
    const Bytes prefix = Pattern(70000, 99);
    const Bytes whole = Concat(prefix, Encrypt(plain, Key(), Options(alg, 1, true)));
    MemoryFileSystem fs;
    // The last argument places the source at the end of the prefix, where the header begins.
    const Decrypted d = Decrypt(whole, Key(), fs, {}, std::int64_t(prefix.size()));
    EXPECT_EQ(d.Code, 0);
    EXPECT_EQ(d.Plain, plain);
    ASSERT_FALSE(d.Progress.empty());
    // Fractions of the whole source, prefix included: after the first chunk of 32768 bytes,
    // and at the end, where the byte path counts the bytes it read and the block path says 100.
    const double total = double(whole.size());
    // Byte cipher: 70000 + 21 header + 70000 + 80 trailer = 140101 bytes, so the first report is
    // lround(32768 / 140101 * 100) = 23, and the last is lround(70101 / 140101 * 100) = 50, not
    // 100.
    EXPECT_EQ(d.Progress.front(), std::lround(32768.0 / total * 100));
    EXPECT_EQ(
        d.Progress.back(),
        alg == AlgBlowfish ? 100 : std::lround(double(whole.size() - prefix.size()) / total * 100));
  }
}

TEST(DecryptStream, StreamLayerFaults) {
  const Bytes plain = Pattern(100000);
  for (std::uint8_t alg : {AlgTwofish, AlgByteCipher, AlgByteCipherTwoPass}) {
    SCOPED_TRACE(int(alg));
    const Bytes s = Encrypt(plain, Key(), Options(alg, 1, true));
    MemoryFileSystem fs;
    // Short reads change nothing: every chunk is filled before it is decrypted.
    Decrypted d = Decrypt(s, Key(), fs, StreamFaults::ShortReads(1000));
    EXPECT_EQ(d.Code, 0);
    EXPECT_EQ(d.Plain, plain);
    // A source that ends before the size it reported fails instead of looping.
    d = Decrypt(s, Key(), fs, StreamFaults::ClaimSize(std::int64_t(s.size()) + 5000));
    EXPECT_EQ(d.Code, kCodeOtherException);
    // Offsets of 2 GiB and more are refused before anything is read.
    d = Decrypt(s, Key(), fs, StreamFaults::ClaimSize(std::int64_t(1) << 31));
    EXPECT_EQ(d.Code, kCodeStreamTooLarge);
    EXPECT_TRUE(d.Plain.empty());
    EXPECT_TRUE(fs.Files().empty());
  }
  // A write that stores fewer bytes than asked.
  for (std::uint8_t alg : {AlgRijndael, AlgByteCipher}) {
    MemoryStream source(Encrypt(plain, Key(), Options(alg, 0, false)));
    // At most 40000 of the 100000 plaintext bytes can be stored, so DecryptStream must report
    // kCodeWriteError for both the block path and the byte path.
    MemoryStream dest(std::make_shared<Bytes>(), StreamFaults::StoreAtMost(40000));
    MemoryFileSystem fs;
    EXPECT_EQ(DecryptStream(source, dest, Key(), {}, fs), kCodeWriteError) << int(alg);
  }
}

// Cut or scrambled streams end with some code, never a crash or a read outside a buffer.
TEST(DecryptStream, HostileInputEndsCleanly) {
  // Fixed seed, so a failing round can be replayed exactly.
  std::mt19937 rng(12345);
  for (std::uint8_t alg :
       {AlgBlowfish, AlgTwofish, AlgRijndael, AlgByteCipher, AlgByteCipherTwoPass}) {
    const Bytes s = Encrypt(Pattern(300), Key(), Options(alg, 1, true));
    // Every seventh prefix length, from the empty stream up to the whole; the code is not checked,
    // only that Decrypt returns and leaves no file.
    for (std::size_t n = 0; n <= s.size(); n += 7) {
      MemoryFileSystem fs;
      Decrypt(Bytes(s.begin(), s.begin() + std::ptrdiff_t(n)), Key(), fs);
      ASSERT_TRUE(fs.Files().empty());
    }
    for (int round = 0; round < 200; ++round) {
      Bytes m = s;
      // Three random positions anywhere in the stream get random values; odd rounds also hit the
      // first four bytes.
      for (int k = 0; k < 3; ++k) m[rng() % m.size()] = std::uint8_t(rng());
      if (round % 2) m[rng() % 4] = std::uint8_t(rng());  // the header itself
      MemoryFileSystem fs;
      Decrypt(m, Key(), fs);
      ASSERT_TRUE(fs.Files().empty());
    }
  }
}

// Wraps an inner stream in a two-pass outer layer under Key(), so callers need pass only the inner
// bytes.
Bytes TwoPassAround(const Bytes& inner) { return testing::TwoPassAround(inner, Key()); }

TEST(DecryptStream, TwoPassTemporaryFilesAlwaysGo) {
  const Bytes plain = Pattern(50000);
  // Version 0 with algorithm byte 0x77, so the first pass succeeds and the second pass fails with
  // -8.
  Bytes badInner(40, 0x11);
  badInner[0] = 0;
  badInner[1] = 0x77;  // unknown algorithm
  const struct {
    const char* what;
    Bytes stream;
    FileSystemFaults faults;
    std::int32_t code;
    std::size_t tempFiles;
  } cases[] = {
      {"success", Encrypt(plain, Key(), Options(AlgByteCipherTwoPass, 1, true)), {}, 0, 1},
      {"second pass fails", TwoPassAround(badInner), {}, -8, 1},
      {"inner stream too short", TwoPassAround(Bytes{0, AlgTwofish}), {}, -6, 1},
      {"temporary file cannot be made", TwoPassAround(plain), FileSystemFaults::Allow(0, -1), -19,
       0},
      {"temporary file cannot be created", TwoPassAround(plain),
       FileSystemFaults::Allow(-1, -1, false), -19, 1},
  };
  // The two fault rows both end in -19; they differ in whether a temporary name was made before
  // creation failed (1 versus 0).
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem fs;
    fs.Faults = c.faults;
    const Decrypted d = Decrypt(c.stream, Key(), fs);
    EXPECT_EQ(d.Code, c.code);
    if (c.code == 0) {
      EXPECT_EQ(d.Plain, plain);
    }
    EXPECT_EQ(fs.TempFilesMade().size(), c.tempFiles);
    // rfind at position 0 checks a prefix: every temporary name must begin with "_rv".
    for (const auto& name : fs.TempFilesMade()) EXPECT_EQ(name.rfind("_rv", 0), 0u) << name;
    EXPECT_TRUE(fs.Files().empty());
  }
}

// is_sorted with the default ordering, so repeated percentages count as non-decreasing.
bool NonDecreasing(const std::vector<std::int32_t>& v) {
  return std::is_sorted(v.begin(), v.end());
}

TEST(DecryptStream, ProgressReports) {
  // 262144 bytes in all: reads end at eighths of the size, so halves occur and go to even.
  const Bytes byteStream = Encrypt(Pattern(262144 - 4), Key(), Options(AlgByteCipher, 0, false));
  EXPECT_EQ(Decrypt(byteStream, Key()).Progress,
            (std::vector<std::int32_t>{12, 25, 38, 50, 62, 75, 88, 100}));
  // Header 21, data and trailer 80 make 262144 bytes again; the first pass is scaled into 0 to 50,
  // so 12.5 becomes 6.25, reported as 6.
  EXPECT_EQ(Decrypt(TwoPassAround(Pattern(262144 - 21 - 80)), Key()).Progress.front(), 6);

  const Bytes plain = Pattern(200000);
  for (std::uint8_t alg : {AlgBlowfish, AlgRijndael, AlgByteCipher}) {
    const Decrypted d = Decrypt(Encrypt(plain, Key(), Options(alg, 1, true)), Key());
    EXPECT_TRUE(NonDecreasing(d.Progress)) << int(alg);
    EXPECT_GT(d.Progress.size(), 3u);
    EXPECT_EQ(d.Progress.back(), 100);
  }

  // Two-pass with an inner byte-cipher stream: 0 to 50, then 50 to 100.
  EncryptOptions o = Options(AlgByteCipherTwoPass, 1, true);
  o.InnerAlgorithm = AlgByteCipher;
  Decrypted d = Decrypt(Encrypt(plain, Key(), o), Key());
  EXPECT_TRUE(NonDecreasing(d.Progress));
  EXPECT_NE(std::find(d.Progress.begin(), d.Progress.end(), 50), d.Progress.end());
  EXPECT_LT(d.Progress.front(), 50);
  EXPECT_EQ(d.Progress.back(), 100);

  // An inner block-cipher stream reports 0 to 100 again in the second pass.
  o.InnerAlgorithm = AlgTwofish;
  d = Decrypt(Encrypt(plain, Key(), o), Key());
  const auto half = std::find(d.Progress.begin(), d.Progress.end(), 50);
  ASSERT_NE(half, d.Progress.end());
  EXPECT_TRUE(std::is_sorted(d.Progress.begin(), half + 1));
  EXPECT_TRUE(std::is_sorted(half + 1, d.Progress.end()));
  EXPECT_LT(*(half + 1), 50);
  EXPECT_EQ(d.Progress.back(), 100);

  // An inner two-pass stream: the second pass reports nothing.
  o.InnerAlgorithm = AlgByteCipherTwoPass;
  d = Decrypt(Encrypt(plain, Key(), o), Key());
  EXPECT_EQ(d.Code, 0);
  EXPECT_TRUE(NonDecreasing(d.Progress));
  EXPECT_EQ(d.Progress.back(), 50);
}

TEST(ReversedStream, ReadsTheBaseBackwardsInBlocks) {
  const Bytes data = Pattern(100000);
  // Buffer sizes from one byte up to one byte more than the whole base.
  for (std::size_t chunk : {1u, 4096u, 32768u, 100001u}) {
    MemoryStream base(data);
    ReversedStream reversed(base);
    Bytes got;
    std::vector<std::uint8_t> buffer(chunk);
    // Read returns 0 only once the base has been consumed back to its start.
    while (const std::size_t n = reversed.Read(buffer))
      got.insert(got.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(n));
    EXPECT_EQ(got, Bytes(data.rbegin(), data.rend())) << chunk;
  }
  MemoryStream base(data);
  ReversedStream reversed(base);
  // Positions count in reversed order, so 99990 leaves 10 bytes: the base's first ten, last one
  // first.
  reversed.Seek(99990);
  Bytes tail(20);
  ASSERT_EQ(reversed.Read(tail), 10u);
  EXPECT_EQ(Bytes(tail.begin(), tail.begin() + 10), Bytes(data.rend() - 10, data.rend()));
}

TEST(InspectStream, ReadsHeaderAndTrailer) {
  const Bytes plain = Pattern(100);
  // Versions 1 and 3 carry a check value and version 0 does not; a byte-cipher version 2 header is
  // not a known algorithm, and 0x42 is named "unknown".
  const struct {
    Bytes stream;
    std::uint8_t version, algorithm;
    bool known, check, trailer;
    const char* name;
  } cases[] = {
      {Encrypt(plain, Key(), Options(AlgBlowfish, 0, false)), 0, AlgBlowfish, true, false, false,
       "Blowfish"},
      {Encrypt(plain, Key(), Options(AlgRijndael, 1, true)), 1, AlgRijndael, true, true, true,
       "Rijndael"},
      {Encrypt(plain, Key(), Options(AlgTwofish, 3, false)), 3, AlgTwofish, true, true, false,
       "Twofish"},
      {Encrypt(plain, Key(), Options(AlgByteCipher, 1, false)), 1, AlgByteCipher, true, true, false,
       "byte cipher"},
      {Encrypt(plain, Key(), Options(AlgByteCipherTwoPass, 0, true)), 0, AlgByteCipherTwoPass, true,
       false, true, "byte cipher, two-pass"},
      {Bytes{2, AlgByteCipher, 1, 2, 3}, 2, AlgByteCipher, false, false, false, "byte cipher"},
      {Bytes{0, 0x42}, 0, 0x42, false, false, false, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Five filler bytes come first, so the header is read at the source's position rather than at
    // byte 0.
    const Bytes s = Concat(Bytes(5, 0xEE), c.stream);
    MemoryStream source(s);
    source.Seek(5);
    const StreamInfo info = InspectStream(source);
    // InspectStream must put the position back where it found it.
    EXPECT_EQ(source.Position(), 5);
    EXPECT_EQ(info.Version, c.version);
    EXPECT_EQ(info.Algorithm, c.algorithm);
    EXPECT_EQ(info.KnownAlgorithm, c.known);
    EXPECT_EQ(info.HasCheckValue, c.check);
    EXPECT_EQ(info.HasTrailer(), c.trailer);
    // Size counts from the position, so the five filler bytes are excluded.
    EXPECT_EQ(info.Size, std::int64_t(c.stream.size()));
    EXPECT_STREQ(AlgorithmName(c.algorithm), c.name);
  }
}

}  // namespace
}  // namespace kestrane
