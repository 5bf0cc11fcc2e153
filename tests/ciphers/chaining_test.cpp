// The chaining rules, the lifecycle of a record and the Rijndael paths, for all three ciphers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ciphers/blowfish.h"
#include "ciphers/rijndael.h"
#include "ciphers/twofish.h"

namespace kestrane {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = std::uint8_t(gen());
  return b;
}

// Records compared and copied bytewise; zeroed first so padding never differs.
template <class State>
struct Record {
  State s;
  Record() { std::memset(static_cast<void*>(&s), 0, sizeof s); }
  bool operator==(const Record& o) const { return std::memcmp(&s, &o.s, sizeof s) == 0; }
};

template <class State>
class Chaining : public ::testing::Test {
 protected:
  static constexpr std::size_t B = State::BlockSize;
  // The size the engine keys each cipher with.
  static constexpr std::int32_t kKeyBits = State::MaxKeyBits;

  Record<State> Keyed(std::uint32_t seed = 1) {
    const Bytes key = Random(std::size_t(kKeyBits / 8), seed);
    const Bytes iv = Random(B, seed + 100);
    Record<State> r;
    Init(r.s, key, kKeyBits, iv);
    return r;
  }

  // CBC decryption built from single blocks, to hold the interleaved code against.
  static Bytes ReferenceDecrypt(const State& s, const Bytes& in) {
    Bytes out(in.size());
    std::uint8_t chain[B], block[B];
    std::memcpy(chain, s.ChainValue, B);
    std::size_t k = 0;
    for (; k + B <= in.size(); k += B) {
      DecryptBlock(s, in.data() + k, block);
      for (std::size_t i = 0; i < B; ++i) out[k + i] = block[i] ^ chain[i];
      std::memcpy(chain, in.data() + k, B);
    }
    EncryptBlock(s, chain, block);
    for (std::size_t i = 0; k + i < in.size(); ++i) out[k + i] = in[k + i] ^ block[i];
    return out;
  }
};

using Ciphers = ::testing::Types<TBlowfishState, TTwofishState, TRijndaelState>;
TYPED_TEST_SUITE(Chaining, Ciphers);

TYPED_TEST(Chaining, InitSetsVectorAndChain) {
  constexpr std::size_t B = TypeParam::BlockSize;
  const Bytes key = Random(20, 7);
  Record<TypeParam> r;
  Init(r.s, key, 160);
  std::uint8_t ones[B], expected[B];
  std::memset(ones, 0xFF, B);
  EncryptBlock(r.s, ones, expected);
  EXPECT_EQ(0, std::memcmp(r.s.IV, expected, B));
  EXPECT_EQ(0, std::memcmp(r.s.ChainValue, expected, B));

  const Bytes iv = Random(B + 4, 8);  // only the first block is taken
  Init(r.s, key, 160, iv);
  EXPECT_EQ(0, std::memcmp(r.s.IV, iv.data(), B));
  EXPECT_EQ(0, std::memcmp(r.s.ChainValue, iv.data(), B));
}

// Two Blowfish blocks and a byte, or one 16-byte block and a byte: the whole blocks chain, the
// last byte takes the first byte of E(last ciphertext block), and the chain stops there.
TYPED_TEST(Chaining, SeventeenBytes) {
  constexpr std::size_t B = TypeParam::BlockSize;
  auto r = this->Keyed();
  const Bytes plain = Random(17, 2);
  Bytes expected(17);
  std::uint8_t chain[B], t[B];
  std::memcpy(chain, r.s.IV, B);
  std::size_t k = 0;
  for (; k + B <= 17; k += B) {
    for (std::size_t i = 0; i < B; ++i) t[i] = plain[k + i] ^ chain[i];
    EncryptBlock(r.s, t, chain);
    std::memcpy(expected.data() + k, chain, B);
  }
  EncryptBlock(r.s, chain, t);
  expected[16] = plain[16] ^ t[0];

  Bytes out(17);
  EncryptCBC(r.s, plain, out.data());
  EXPECT_EQ(out, expected);
  EXPECT_EQ(0, std::memcmp(r.s.ChainValue, chain, B));

  Reset(r.s);
  DecryptCBC(r.s, out, out.data());
  EXPECT_EQ(out, plain);
}

// A run shorter than a block is the same XOR in both directions, and repeating it repeats it.
TYPED_TEST(Chaining, ShortRunDoesNotMoveChain) {
  auto r = this->Keyed();
  const auto before = r;
  const Bytes plain = Random(5, 3);
  Bytes a(5), b(5), c(5);
  EncryptCBC(r.s, plain, a.data());
  EncryptCBC(r.s, plain, b.data());
  DecryptCBC(r.s, plain, c.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_TRUE(r == before);
}

// Every size up to a few interleaved groups, with and without a partial block: decryption
// matches the single-block reference, restores the input, and in-place equals out-of-place.
TYPED_TEST(Chaining, RoundTripEverySize) {
  constexpr std::size_t B = TypeParam::BlockSize;
  const auto start = this->Keyed();
  for (std::size_t n = 0; n <= 20 * B + 1; ++n) {
    SCOPED_TRACE(n);
    const Bytes plain = Random(n, std::uint32_t(n));
    auto enc = start;
    Bytes cipher(n);
    EncryptCBC(enc.s, plain, cipher.data());
    auto encInPlace = start;
    Bytes inPlace = plain;
    EncryptCBC(encInPlace.s, inPlace, inPlace.data());
    EXPECT_EQ(inPlace, cipher);

    auto dec = start;
    const Bytes reference = this->ReferenceDecrypt(dec.s, cipher);
    Bytes back(n);
    DecryptCBC(dec.s, cipher, back.data());
    EXPECT_EQ(back, plain);
    EXPECT_EQ(back, reference);
    EXPECT_TRUE(dec == enc);  // both chains end on the last whole ciphertext block

    auto decInPlace = start;
    DecryptCBC(decInPlace.s, cipher, cipher.data());
    EXPECT_EQ(cipher, plain);
  }
}

// The engine decrypts in 32768-byte chunks; two of them equal one call over both.
TYPED_TEST(Chaining, ChainCarriesAcrossCalls) {
  const Bytes data = Random(65536 + 3, 4);
  const std::span<const std::uint8_t> all(data);
  for (bool decrypt : {false, true}) {
    auto one = this->Keyed(), two = this->Keyed();
    Bytes a(all.size()), b(all.size());
    const auto run = [decrypt](auto& s, std::span<const std::uint8_t> in, std::uint8_t* out) {
      decrypt ? DecryptCBC(s, in, out) : EncryptCBC(s, in, out);
    };
    run(one.s, all, a.data());
    run(two.s, all.subspan(0, 32768), b.data());
    run(two.s, all.subspan(32768), b.data() + 32768);
    EXPECT_EQ(a, b) << (decrypt ? "decrypt" : "encrypt");
    EXPECT_TRUE(one == two);
  }
}

TYPED_TEST(Chaining, ResetRestartsTheChain) {
  auto r = this->Keyed();
  const Bytes plain = Random(100, 5);
  Bytes first(100), second(100);
  EncryptCBC(r.s, plain, first.data());
  Reset(r.s);
  EncryptCBC(r.s, plain, second.data());
  EXPECT_EQ(first, second);
}

TYPED_TEST(Chaining, BurnWipesEverythingButTheKeySize) {
  auto r = this->Keyed();
  const auto before = r;
  Burn(r.s);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r.s);
  for (std::size_t i = 0; i < sizeof r.s; ++i) {
    const auto* p = bytes + i;
    if constexpr (std::is_same_v<TypeParam, TRijndaelState>) {
      if (p >= reinterpret_cast<const std::uint8_t*>(&r.s.Rounds) &&
          p < reinterpret_cast<const std::uint8_t*>(&r.s.Rounds + 1))
        continue;
    }
    if constexpr (std::is_same_v<TypeParam, TTwofishState>) {
      if (p >= reinterpret_cast<const std::uint8_t*>(&r.s.KeyBits) &&
          p < reinterpret_cast<const std::uint8_t*>(&r.s.KeyBits + 1))
        continue;
    }
    ASSERT_EQ(*p, 0xFF) << "byte " << i;
  }
  if constexpr (std::is_same_v<TypeParam, TRijndaelState>) {
    EXPECT_EQ(r.s.Rounds, 0);
  }
  if constexpr (std::is_same_v<TypeParam, TTwofishState>) {
    EXPECT_EQ(r.s.KeyBits, before.s.KeyBits);
  }
}

// Sizes that are zero, negative, not whole bytes, too large, or longer than the key given, and
// a vector shorter than a block, change nothing.
TYPED_TEST(Chaining, InvalidKeyingLeavesRecordUntouched) {
  constexpr std::int32_t max = TypeParam::MaxKeyBits;
  const Bytes key = Random(64, 6);
  auto r = this->Keyed();
  const auto before = r;
  for (std::int32_t bits : {0, -8, -1, 100, 7, max + 8, max + 1}) {
    Init(r.s, key, bits);
    EXPECT_TRUE(r == before) << bits;
  }
  Init(r.s, std::span(key.data(), 15), 128);
  EXPECT_TRUE(r == before) << "key shorter than keyBits";
  const Bytes shortIv(TypeParam::BlockSize - 1, 0x11);
  Init(r.s, key, 128, shortIv);
  EXPECT_TRUE(r == before) << "vector shorter than a block";
}

// Keys between the standard sizes are zero-extended to the next one (Twofish and Rijndael).
template <class State>
void CheckShortKeysAreZeroExtended() {
  const Bytes key = Random(32, 9);
  const Bytes iv = Random(16, 10);
  for (std::size_t n = 1; n <= 32; ++n) {
    const std::size_t extended = n <= 16 ? 16 : n <= 24 ? 24 : 32;
    Bytes padded(key.begin(), key.begin() + std::ptrdiff_t(n));
    padded.resize(extended, 0);
    Record<State> a, b;
    Init(a.s, key, std::int32_t(8 * n), iv);
    Init(b.s, padded, std::int32_t(8 * extended), iv);
    EXPECT_TRUE(a == b) << n << " key bytes";
    if constexpr (std::is_same_v<State, TTwofishState>) {
      EXPECT_EQ(a.s.KeyBits, std::int32_t(8 * extended));
    } else {
      EXPECT_EQ(a.s.Rounds, extended == 16 ? 10 : extended == 24 ? 12 : 14);
      EXPECT_EQ(0, std::memcmp(a.s.EncRoundKeys[0], a.s.DecRoundKeys[0], 16));
      EXPECT_EQ(0, std::memcmp(a.s.EncRoundKeys[a.s.Rounds], a.s.DecRoundKeys[a.s.Rounds], 16));
    }
  }
}

TEST(ShortKeys, TwofishZeroExtends) { CheckShortKeysAreZeroExtended<TTwofishState>(); }
TEST(ShortKeys, RijndaelZeroExtends) { CheckShortKeysAreZeroExtended<TRijndaelState>(); }

// The AES instructions and the tables give the same bytes for every operation and key size.
TEST(RijndaelPaths, HardwareMatchesTables) {
  if (!RijndaelHardwareAvailable()) GTEST_SKIP() << "no AES instructions on this CPU";
  const RijndaelPath original = RijndaelActivePath();
  const Bytes data = Random(4096 + 16 * 7 + 9, 11);
  for (std::int32_t bits : {128, 192, 256, 72, 160, 232}) {
    SCOPED_TRACE(bits);
    const Bytes key = Random(32, std::uint32_t(bits));
    const auto run = [&](RijndaelPath path) {
      EXPECT_TRUE(RijndaelSelectPath(path));
      Bytes out;
      Record<TRijndaelState> r;
      Init(r.s, key, bits);  // the derived vector goes through EncryptBlock
      out.insert(out.end(), r.s.IV, r.s.IV + 16);
      Bytes enc(data.size()), dec(data.size());
      EncryptCBC(r.s, data, enc.data());
      Reset(r.s);
      DecryptCBC(r.s, data, dec.data());
      std::uint8_t block[16];
      DecryptBlock(r.s, data.data(), block);
      out.insert(out.end(), enc.begin(), enc.end());
      out.insert(out.end(), dec.begin(), dec.end());
      out.insert(out.end(), block, block + 16);
      return out;
    };
    EXPECT_EQ(run(RijndaelPath::Table), run(RijndaelPath::Hardware));
  }
  RijndaelSelectPath(original);
}

TEST(RijndaelPaths, HardwareIsTheDefaultWhereAvailable) {
  EXPECT_EQ(RijndaelActivePath() == RijndaelPath::Hardware, RijndaelHardwareAvailable());
  if (!RijndaelHardwareAvailable()) {
    EXPECT_FALSE(RijndaelSelectPath(RijndaelPath::Hardware));
    EXPECT_EQ(RijndaelActivePath(), RijndaelPath::Table);
  }
}

}  // namespace
}  // namespace kestrane
