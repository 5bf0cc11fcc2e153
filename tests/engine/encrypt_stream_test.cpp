/*
 * Checks the encrypting engine against the decrypting engine and against fixture files. Every
 * algorithm, version and trailer choice must round-trip at sizes around the block and chunk
 * boundaries, with a stream of the expected length. Options that cannot be decrypted, and sources
 * that are too large, must be refused with exceptions. Finally, replaying the random values
 * recorded in the fixture manifest must reproduce each fixture file byte for byte.
 */
#include "engine/encrypt_stream.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "engine/constants.h"
#include "engine/key_material.h"
#include "fixtures.h"
#include "stream_helpers.h"

namespace kestrane {
namespace {

using namespace kestrane::testing;

// Block ciphers use their vector size plus 2 (v0) or 19 (later versions): Blowfish 8 + 2 = 10 or 8
// + 19 = 27, Twofish and Rijndael 16 + 2 = 18 or 16 + 19 = 35; the byte ciphers use 4 or 21.
std::size_t HeaderLength(std::uint8_t alg, std::uint8_t version) {
  switch (alg) {
    case AlgBlowfish:
      return version ? 27 : 10;
    case AlgTwofish:
    case AlgRijndael:
      return version ? 35 : 18;
    default:
      return version ? 21 : 4;
  }
}

// Every algorithm, version and trailer choice, at sizes around the block sizes and the chunk
// size, comes back unchanged, and the stream is exactly header + data + trailer long.
TEST(EncryptStream, RoundTrips) {
  const TKeyMaterial key = DeriveKeyMaterial("Harbour-Lights 7");
  // Sizes straddle the 8- and 16-byte blocks and the 32768-byte chunk.
  const std::size_t sizes[] = {0, 1, 7, 8, 9, 15, 16, 17, 32767, 32768, 32769, 65536 + 3};
  const std::uint8_t algorithms[] = {AlgBlowfish, AlgTwofish, AlgRijndael, AlgByteCipher,
                                     AlgByteCipherTwoPass};
  for (std::uint8_t alg : algorithms)
    for (std::uint8_t inner : algorithms) {
      if (alg != AlgByteCipherTwoPass && inner != AlgBlowfish) continue;  // inner unused
      for (std::uint8_t version : {0, 1})
        for (bool trailer : {false, true})
          for (std::size_t n : sizes) {
            SCOPED_TRACE("alg " + std::to_string(alg) + " inner " + std::to_string(inner) + " v" +
                         std::to_string(version) + (trailer ? " trailer " : " ") +
                         std::to_string(n));
            EncryptOptions o = Options(alg, version, trailer);
            o.InnerAlgorithm = inner;
            // The inner layer takes the opposite version and trailer choice, so both pairings are
            // covered.
            o.InnerVersion = std::uint8_t(1 - version);
            o.InnerTrailer = !trailer;
            // The seed changes with size and algorithm, so vectors and start counters vary between
            // runs of the loop.
            o.Random = FixedRandom(std::uint32_t(n * 31 + alg));
            const Bytes plain = Pattern(n, std::uint32_t(n));
            const Bytes s = Encrypt(plain, key, o);
            // Two-pass length is not checked, because it also holds the inner layer's header and
            // trailer.
            if (alg != AlgByteCipherTwoPass) {
              EXPECT_EQ(s.size(), HeaderLength(alg, version) + n + (trailer ? 80 : 0));
            }
            const Decrypted d = Decrypt(s, key);
            // A byte-cipher stream without data is below the format's minimum size.
            const bool empty =
                n == 0 && (alg == AlgByteCipher || (alg == AlgByteCipherTwoPass &&
                                                    (inner == AlgByteCipher || inner == alg)));
            // An empty byte-cipher stream is only header bytes, so decryption fails on size with
            // -6.
            EXPECT_EQ(d.Code, empty ? -6 : 0);
            if (!empty) {
              EXPECT_EQ(d.Plain, plain);
            }
          }
    }
}

TEST(EncryptStream, RefusesWhatCannotBeRead) {
  const TKeyMaterial key = DeriveKeyMaterial("x");
  MemoryFileSystem fs;
  const struct { std::uint8_t alg, version; } cases[] = {{0x00, 0}, {AlgByteCipher, 2}};
  for (const auto& c : cases) {
    MemoryStream source(Pattern(10)), dest;
    EXPECT_THROW(EncryptStream(source, dest, key, Options(c.alg, c.version, false), fs),
                 std::invalid_argument);
  }
  // The claimed 2^31 bytes is refused with ETooLargeError, matching the decrypting side's limit.
  MemoryStream big(Pattern(10), StreamFaults::ClaimSize(std::int64_t(1) << 31)), dest;
  EXPECT_THROW(EncryptStream(big, dest, key, Options(AlgRijndael, 1, true), fs), ETooLargeError);
}

Bytes FromHex(const std::string& hex) {
  Bytes b;
  // Reads two digits at a time; a lone final digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// Given the initial vectors and start counters the independent encryptor drew, the encrypting
// direction reproduces its files byte for byte.
TEST(EncryptStream, ReproducesFixtures) {
  const Bytes manifestText = ReadFileBytes(FixturePath("manifest.json"));
  const Json manifest = Json::Parse(std::string(manifestText.begin(), manifestText.end()));
  int reproduced = 0;
  for (const Json& e : manifest["entries"].Items) {
    const Json& layers = e["layers"];
    // Only ombx entries with layers that the engine decrypted with code 0.
    if (e["kind"].Text != "ombx" || layers.Items.empty() || e["engine"]["code"].Int() != 0)
      continue;
    SCOPED_TRACE(e["name"].Text);
    const Bytes stream = ReadFileBytes(FixturePath(e["name"].Text));
    const TKeyMaterial key = DeriveKeyMaterial(HexToText(e["password"].Text));
    const Decrypted plain = Decrypt(stream, key);
    ASSERT_EQ(plain.Code, 0);

    // The values each layer drew, innermost first, as the random source hands them out.
    std::deque<Bytes> draws;
    const std::size_t used = std::min<std::size_t>(layers.Items.size(), 2);
    // Counts down from the last layer used, so draws are queued innermost first.
    for (std::size_t i = used; i-- > 0;) {
      const Json& layer = layers.Items[i];
      if (layer["iv"].IsNull()) {
        // A byte-cipher layer has no vector; its start counter is queued as its offset from
        // CounterMin, low byte first.
        const auto offset = std::uint16_t(layer["start_counter"].Int() - CounterMin);
        draws.push_back(Bytes{std::uint8_t(offset), std::uint8_t(offset >> 8)});
      } else {
        draws.push_back(FromHex(layer["iv"].Text));
      }
    }
    EncryptOptions o;
    o.Algorithm = std::uint8_t(layers.Items[0]["algorithm_byte"].Int());
    o.Version = std::uint8_t(layers.Items[0]["version"].Int());
    o.Trailer = layers.Items[0]["trailer"].Boolean;
    if (used == 2) {
      o.InnerAlgorithm = std::uint8_t(layers.Items[1]["algorithm_byte"].Int());
      o.InnerVersion = std::uint8_t(layers.Items[1]["version"].Int());
      o.InnerTrailer = layers.Items[1]["trailer"].Boolean;
    }
    // Replays the queued values in order, and fails if a request is out of turn or of the wrong
    // size.
    o.Random = [&draws](std::span<std::uint8_t> out) {
      ASSERT_FALSE(draws.empty());
      ASSERT_EQ(draws.front().size(), out.size());
      std::copy(draws.front().begin(), draws.front().end(), out.begin());
      draws.pop_front();
    };
    EXPECT_EQ(Encrypt(plain.Plain, key, o), stream);
    ++reproduced;
  }
  EXPECT_GT(reproduced, 10);
}

}  // namespace
}  // namespace kestrane
