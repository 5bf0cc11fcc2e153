#include "engine/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "engine/constants.h"
#include "engine/key_material.h"
#include "fixtures.h"

namespace kestrane {
namespace {

using testing::Bytes;

// The absorbing step exactly as defined, one byte at a time with a bitwise CRC-32: the yardstick
// for the table-driven update.
void ReferenceUpdate(TDigestState& st, std::span<const std::uint8_t> data) {
  for (std::uint8_t x : data) {
    std::uint32_t crc = st.Crc ^ DigestSBox[x];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    st.Crc = crc;
    if (st.Count % 4 == 3) st.Words[16 + (st.Count / 4) % 16] += st.Crc;
    ++st.Count;
  }
}

bool SameState(const TDigestState& a, const TDigestState& b) {
  return a.Count == b.Count && a.Crc == b.Crc && std::memcmp(a.Words, b.Words, sizeof a.Words) == 0;
}

Bytes Sample(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 131 + (i >> 7) * 17 + 5);
  return b;
}

TEST(Digest, UpdateMatchesDefinitionForAnySplit) {
  const Bytes data = Sample(1000);
  // Each row: the sizes of successive calls (the rest goes in one last call).
  const std::vector<std::vector<std::size_t>> splits = {
      {},
      {1},
      {3},
      {4, 4},
      {5, 0, 7, 2},
      {63, 1, 64},
      {2, 2, 2, 2, 2, 2, 2, 999},
      std::vector<std::size_t>(1000, 1),
  };
  TDigestState ref;
  DigestInit(ref);
  ReferenceUpdate(ref, data);
  for (const auto& split : splits) {
    TDigestState st;
    DigestInit(st);
    std::size_t at = 0;
    for (std::size_t n : split) {
      n = std::min(n, data.size() - at);
      DigestUpdate(st, std::span(data.data() + at, n));
      at += n;
    }
    DigestUpdate(st, std::span(data.data() + at, data.size() - at));
    EXPECT_TRUE(SameState(st, ref)) << "split of " << split.size() << " calls";
  }
  TDigestState copy = ref;
  DigestUpdate(copy, {});
  EXPECT_TRUE(SameState(copy, ref)) << "an empty update changes nothing";
}

TEST(Digest, FinalPadsToWholeBlocks) {
  TKeyMaterial km;
  std::iota(km.Bytes.begin(), km.Bytes.end(), std::uint8_t(1));
  // Count after DigestFinal: data, the 8-byte text, the pad bytes (and 64 key bytes when closed
  // with the key).
  const struct {
    std::size_t data;
    bool withKey;
    std::int32_t count;
  } cases[] = {
      {0, false, 64}, {55, false, 64}, {56, false, 64}, {57, false, 128},
      {0, true, 128}, {56, true, 128}, {57, true, 192}, {120, true, 192},
  };
  for (const auto& c : cases) {
    const Bytes data = Sample(c.data);
    TDigestState st;
    DigestInit(st);
    DigestUpdate(st, data);
    if (c.withKey) DigestAddKey(st, km);
    DigestFinal(st);
    EXPECT_EQ(st.Count, c.count) << c.data << (c.withKey ? " with key" : "");
  }
}

TEST(Digest, AddKeyAbsorbsTheKeysOwnDigest) {
  TKeyMaterial km = DeriveKeyMaterial("Harbour-Lights 7");
  TDigestState t;
  DigestInit(t);
  DigestUpdate(t, std::span<const std::uint8_t>(km.data(), km.size()));
  const TDigest keyDigest = DigestFinal(t);

  const Bytes data = Sample(77);
  TDigestState a, b;
  DigestInit(a);
  DigestInit(b);
  DigestUpdate(a, data);
  DigestUpdate(b, data);
  DigestAddKey(a, km);
  DigestUpdate(b, keyDigest.Bytes);
  EXPECT_TRUE(SameState(a, b));
  EXPECT_EQ(DigestFinal(a), DigestFinal(b));
}

// Every fixture trailer holds the digest of the stored data bytes closed with the key: a
// known answer for the digest alone, independent of the ciphers.
TEST(Digest, MatchesFixtureTrailers) {
  int checked = 0;
  for (const auto& f : testing::Fixtures()) {
    const bool rightKey = f.What.empty() || f.What == "empty-output" || f.What == "digest-mismatch";
    if (!f.Trailer || !rightKey) continue;
    const Bytes s = testing::FixtureStream(f);
    const bool byteCipher = f.Algorithm == 0xAA || f.Algorithm == 0x55;
    const std::size_t block = f.Algorithm == 0xBF ? 8 : 16;
    const std::size_t header =
        byteCipher ? (f.Version == 1 ? 21 : 4) : block + (f.Version == 0 ? 2 : 19);
    ASSERT_GE(s.size(), header + 80) << f.Name;
    const TKeyMaterial km = DeriveKeyMaterial(f.Password);
    TDigestState st;
    DigestInit(st);
    DigestUpdate(st, std::span(s.data() + header, s.size() - header - 80));
    DigestAddKey(st, km);
    const TDigest d = DigestFinal(st);
    const bool match = std::memcmp(d.data(), s.data() + s.size() - 72, 64) == 0;
    EXPECT_EQ(match, f.What != "digest-mismatch") << f.Name;
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace kestrane
