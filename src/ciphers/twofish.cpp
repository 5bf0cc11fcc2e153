#include "ciphers/twofish.h"

#include <array>
#include <cstring>
#include <utility>

#include "base/bytes.h"
#include "base/secure_wipe.h"
#include "ciphers/chaining.h"

namespace kestrane {
namespace {

// q0 and q1 are built from their 4-bit tables t0..t3 (the cipher's own definition of them).
using Perm = std::array<std::uint8_t, 256>;

constexpr Perm MakeQ(const std::uint8_t (&t)[4][16]) {
  Perm q{};
  const auto ror4 = [](unsigned x) { return ((x >> 1) | (x << 3)) & 15u; };
  for (unsigned x = 0; x < 256; ++x) {
    unsigned a = x >> 4, b = x & 15;
    unsigned a1 = a ^ b, b1 = a ^ ror4(b) ^ ((8 * a) & 15);
    a = t[0][a1];
    b = t[1][b1];
    unsigned a3 = a ^ b, b3 = a ^ ror4(b) ^ ((8 * a) & 15);
    a = t[2][a3];
    b = t[3][b3];
    q[x] = std::uint8_t(16 * b + a);
  }
  return q;
}

constexpr std::uint8_t kQ0Nibbles[4][16] = {
    {0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
    {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
    {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
    {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}};
constexpr std::uint8_t kQ1Nibbles[4][16] = {
    {0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
    {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
    {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
    {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}};

constexpr Perm kQ0 = MakeQ(kQ0Nibbles);
constexpr Perm kQ1 = MakeQ(kQ1Nibbles);
static_assert(kQ0[0] == 0xA9 && kQ0[255] == 0xE0 && kQ1[0] == 0x75 && kQ1[255] == 0x91);

// Products by the MDS entries 0x5B and 0xEF in GF(2^8) mod 0x169, as two shift-register steps.
constexpr std::uint32_t Lfsr1(std::uint32_t y) { return (y >> 1) ^ ((y & 1) ? 0xB4 : 0); }
constexpr std::uint32_t Lfsr2(std::uint32_t y) {
  return (y >> 2) ^ ((y & 2) ? 0xB4 : 0) ^ ((y & 1) ? 0x5A : 0);
}
constexpr std::uint32_t Mul5B(std::uint32_t y) { return y ^ Lfsr2(y); }
constexpr std::uint32_t MulEF(std::uint32_t y) { return y ^ Lfsr1(y) ^ Lfsr2(y); }

constexpr std::uint32_t Bytes4(std::uint32_t b0, std::uint32_t b1, std::uint32_t b2,
                               std::uint32_t b3) {
  return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

// One MDS column each, applied after the last q permutation of its byte position. Computed once
// at compile time, so no start-up order can see them unfilled.
struct TMdsTables {
  std::uint32_t M[4][256];
};

constexpr TMdsTables MakeMdsTables() {
  TMdsTables t{};
  for (unsigned x = 0; x < 256; ++x) {
    const std::uint32_t u = kQ1[x], v = kQ0[x];
    t.M[0][x] = Bytes4(u, Mul5B(u), MulEF(u), MulEF(u));
    t.M[1][x] = Bytes4(MulEF(v), MulEF(v), Mul5B(v), v);
    t.M[2][x] = Bytes4(Mul5B(u), MulEF(u), u, MulEF(u));
    t.M[3][x] = Bytes4(Mul5B(v), v, MulEF(v), Mul5B(v));
  }
  return t;
}

constinit const TMdsTables MdsTables = MakeMdsTables();

constexpr std::uint8_t ByteOf(std::uint32_t w, int j) { return std::uint8_t(w >> (8 * j)); }

// Byte position j of the h function up to (not including) its last q permutation, which the MDS
// tables carry. l holds the k key words, l[k - 1] applied first.
std::uint8_t HChain(int j, std::uint8_t y, const std::uint32_t* l, int k) noexcept {
  // The permutation each stage applies at each byte position, first stage (k = 4) first.
  static constexpr const Perm* kStages[4][4] = {
      {&kQ1, &kQ0, &kQ0, &kQ1},  // before L3 (256-bit keys)
      {&kQ1, &kQ1, &kQ0, &kQ0},  // before L2 (192 bits and up)
      {&kQ0, &kQ1, &kQ0, &kQ1},  // before L1
      {&kQ0, &kQ0, &kQ1, &kQ1},  // before L0
  };
  for (int stage = 4 - k; stage < 4; ++stage) {
    y = std::uint8_t((*kStages[stage][j])[y] ^ ByteOf(l[3 - stage], j));
  }
  return y;
}

std::uint32_t H(std::uint32_t x, const std::uint32_t* l, int k) noexcept {
  std::uint32_t r = 0;
  for (int j = 0; j < 4; ++j) r ^= MdsTables.M[j][HChain(j, ByteOf(x, j), l, k)];
  return r;
}

// Reed-Solomon encoding of two key words into one S-box key word, as a shift register mod 0x14D.
std::uint32_t RsEncode(std::uint32_t even, std::uint32_t odd) noexcept {
  std::uint32_t r = odd;
  for (int half = 0; half < 2; ++half) {
    if (half) r ^= even;
    for (int step = 0; step < 4; ++step) {
      const std::uint32_t b = r >> 24;
      const std::uint32_t g2 = ((b << 1) ^ ((b & 0x80) ? 0x14D : 0)) & 0xFF;
      const std::uint32_t g3 = (b >> 1) ^ ((b & 1) ? 0xA6 : 0) ^ g2;
      r = (r << 8) ^ (g3 << 24) ^ (g2 << 16) ^ (g3 << 8) ^ b;
    }
  }
  return r;
}

// The four key-dependent tables are read through one base pointer: they are contiguous, and a
// single base register leaves the others free for the blocks in flight.
struct G {
  const std::uint32_t* t;
  explicit G(const TTwofishState& s) noexcept : t(&s.SBoxTables[0][0]) {}
  std::uint32_t operator()(std::uint32_t x) const noexcept {
    return t[x & 0xFF] ^ t[256 + ((x >> 8) & 0xFF)] ^ t[512 + ((x >> 16) & 0xFF)] ^
           t[768 + (x >> 24)];
  }
  // g of x rotated left by 8, without the rotation.
  std::uint32_t Rot8(std::uint32_t x) const noexcept {
    return t[x >> 24] ^ t[256 + (x & 0xFF)] ^ t[512 + ((x >> 8) & 0xFF)] ^
           t[768 + ((x >> 16) & 0xFF)];
  }
};

struct Block {
  std::uint32_t x0, x1, x2, x3;
};

// Two rounds of encryption at round pair r (r = 0, 2, ..., 14).
[[gnu::always_inline]] inline void EncryptPair(const G& g, const std::uint32_t* k, Block& b,
                                               int r) noexcept {
  std::uint32_t t0 = g(b.x0), t1 = g.Rot8(b.x1);
  b.x3 = RotateLeft(b.x3, 1);
  b.x2 ^= t0 + t1 + k[2 * r + 8];
  b.x3 ^= t0 + 2 * t1 + k[2 * r + 9];
  b.x2 = RotateRight(b.x2, 1);
  t0 = g(b.x2);
  t1 = g.Rot8(b.x3);
  b.x1 = RotateLeft(b.x1, 1);
  b.x0 ^= t0 + t1 + k[2 * r + 10];
  b.x1 ^= t0 + 2 * t1 + k[2 * r + 11];
  b.x0 = RotateRight(b.x0, 1);
}

// The inverse of EncryptPair, on the block as decryption holds it (z0..z3 in x0..x3).
[[gnu::always_inline]] inline void DecryptPair(const G& g, const std::uint32_t* k, Block& b,
                                               int r) noexcept {
  std::uint32_t t0 = g(b.x2), t1 = g.Rot8(b.x3);
  b.x0 = RotateLeft(b.x0, 1);
  b.x1 = RotateRight(b.x1 ^ (t0 + 2 * t1 + k[2 * r + 11]), 1);
  b.x0 ^= t0 + t1 + k[2 * r + 10];
  t0 = g(b.x0);
  t1 = g.Rot8(b.x1);
  b.x2 = RotateLeft(b.x2, 1);
  b.x3 = RotateRight(b.x3 ^ (t0 + 2 * t1 + k[2 * r + 9]), 1);
  b.x2 ^= t0 + t1 + k[2 * r + 8];
}

// The same two rounds on each block in flight.
template <std::size_t... I>
[[gnu::always_inline]] inline void DecryptPairs(const G& g, const std::uint32_t* k, Block* b,
                                                int r) noexcept {
  (DecryptPair(g, k, b[I], r), ...);
}

inline Block LoadForDecrypt(const std::uint32_t* k, const std::uint8_t* in) noexcept {
  return {LoadLE32(in + 8) ^ k[6], LoadLE32(in + 12) ^ k[7], LoadLE32(in) ^ k[4],
          LoadLE32(in + 4) ^ k[5]};
}

// Writes the decrypted block XORed with the previous ciphertext block.
inline void StoreDecrypted(const std::uint32_t* k, const Block& b, const std::uint8_t* prev,
                           std::uint8_t* out) noexcept {
  StoreLE32(out, b.x0 ^ k[0] ^ LoadLE32(prev));
  StoreLE32(out + 4, b.x1 ^ k[1] ^ LoadLE32(prev + 4));
  StoreLE32(out + 8, b.x2 ^ k[2] ^ LoadLE32(prev + 8));
  StoreLE32(out + 12, b.x3 ^ k[3] ^ LoadLE32(prev + 12));
}

struct Ops {
  using State = TTwofishState;
  // Three blocks of four words, the table base and the temporaries just fit the x86-64 integer
  // registers; a fourth block spills and is slower.
  static constexpr std::size_t Lanes = 3;

  static void Encrypt(const State& s, const std::uint8_t* in, std::uint8_t* out) noexcept {
    const G g(s);
    const std::uint32_t* k = s.SubKeys;
    Block b{LoadLE32(in) ^ k[0], LoadLE32(in + 4) ^ k[1], LoadLE32(in + 8) ^ k[2],
            LoadLE32(in + 12) ^ k[3]};
    for (int r = 0; r < 16; r += 2) EncryptPair(g, k, b, r);
    StoreLE32(out, b.x2 ^ k[4]);
    StoreLE32(out + 4, b.x3 ^ k[5]);
    StoreLE32(out + 8, b.x0 ^ k[6]);
    StoreLE32(out + 12, b.x1 ^ k[7]);
  }

  static void Decrypt(const State& s, const std::uint8_t* in, std::uint8_t* out) noexcept {
    const G g(s);
    const std::uint32_t* k = s.SubKeys;
    Block b = LoadForDecrypt(k, in);
    for (int r = 14; r >= 0; r -= 2) DecryptPair(g, k, b, r);
    StoreLE32(out, b.x0 ^ k[0]);
    StoreLE32(out + 4, b.x1 ^ k[1]);
    StoreLE32(out + 8, b.x2 ^ k[2]);
    StoreLE32(out + 12, b.x3 ^ k[3]);
  }

  static void DecryptLanes(const State& s, const std::uint8_t* in, std::uint8_t* out,
                           const std::uint8_t* prev) noexcept {
    DecryptLanesOf(s, in, out, prev, std::make_index_sequence<Lanes>());
  }

  // Lanes and rounds are unrolled by the folds, so each block lives in registers and every key
  // and table address is a constant offset from the record.
  template <std::size_t... I>
  static void DecryptLanesOf(const State& s, const std::uint8_t* in, std::uint8_t* out,
                             const std::uint8_t* prev, std::index_sequence<I...>) noexcept {
    const G g(s);
    const std::uint32_t* k = s.SubKeys;
    Block b[Lanes] = {LoadForDecrypt(k, in + 16 * I)...};
    DecryptPairs<I...>(g, k, b, 14);
    DecryptPairs<I...>(g, k, b, 12);
    DecryptPairs<I...>(g, k, b, 10);
    DecryptPairs<I...>(g, k, b, 8);
    DecryptPairs<I...>(g, k, b, 6);
    DecryptPairs<I...>(g, k, b, 4);
    DecryptPairs<I...>(g, k, b, 2);
    DecryptPairs<I...>(g, k, b, 0);
    (StoreDecrypted(k, b[I], I == 0 ? prev : in + 16 * (I - 1), out + 16 * I), ...);
  }
};

}  // namespace

void Init(TTwofishState& s, std::span<const std::uint8_t> key, std::int32_t keyBits,
          std::span<const std::uint8_t> iv) noexcept {
  if (!chaining::ValidKeying<TTwofishState>(key, keyBits, iv)) return;
  std::uint8_t buffer[32] = {};
  std::memcpy(buffer, key.data(), std::size_t(keyBits / 8));
  s.KeyBits = keyBits <= 128 ? 128 : keyBits <= 192 ? 192 : 256;
  const int k = s.KeyBits / 64;

  std::uint32_t me[4] = {}, mo[4] = {};
  for (int i = 0; i < k; ++i) {
    me[i] = LoadLE32(buffer + 8 * i);
    mo[i] = LoadLE32(buffer + 8 * i + 4);
  }
  std::memset(s.SBoxKeys, 0, sizeof s.SBoxKeys);
  for (int i = 0; i < k; ++i) s.SBoxKeys[k - 1 - i] = RsEncode(me[i], mo[i]);

  constexpr std::uint32_t rho = 0x01010101;
  for (std::uint32_t i = 0; i < 20; ++i) {
    const std::uint32_t a = H(2 * i * rho, me, k);
    const std::uint32_t b = RotateLeft(H((2 * i + 1) * rho, mo, k), 8);
    s.SubKeys[2 * i] = a + b;
    s.SubKeys[2 * i + 1] = RotateLeft(a + 2 * b, 9);
  }

  for (int j = 0; j < 4; ++j) {
    for (unsigned x = 0; x < 256; ++x) {
      s.SBoxTables[j][x] = MdsTables.M[j][HChain(j, std::uint8_t(x), s.SBoxKeys, k)];
    }
  }
  SecureWipeObject(buffer);
  SecureWipeObject(me);
  SecureWipeObject(mo);
  chaining::SetInitialVector<Ops>(s, iv);
}

void Burn(TTwofishState& s) noexcept {
  const std::int32_t keyBits = s.KeyBits;
  SecureWipe(&s, sizeof s);
  s.KeyBits = keyBits;
}

void Reset(TTwofishState& s) noexcept { std::memcpy(s.ChainValue, s.IV, sizeof s.IV); }

void EncryptBlock(const TTwofishState& s, const std::uint8_t* in, std::uint8_t* out) noexcept {
  Ops::Encrypt(s, in, out);
}

void DecryptBlock(const TTwofishState& s, const std::uint8_t* in, std::uint8_t* out) noexcept {
  Ops::Decrypt(s, in, out);
}

void EncryptCBC(TTwofishState& s, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
  chaining::EncryptCBC<Ops>(s, in, out);
}

void DecryptCBC(TTwofishState& s, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
  chaining::DecryptCBC<Ops>(s, in, out);
}

}  // namespace kestrane
