/*
 * Implements AES with tables built at compile time, plus a dispatch to the AES instructions. Init
 * expands the key into EncRoundKeys and converts the inner rounds into DecRoundKeys for the
 * equivalent inverse cipher; both paths read these same keys. TableOps and HardwareOps present the
 * policy that the chaining templates expect, so CBC and partial-block handling are shared. An
 * atomic path flag, set to Hardware before main when the CPU supports it, is read on every public
 * call to pick the policy.
 */
#include "ciphers/rijndael.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "base/bytes.h"
#include "base/secure_wipe.h"
#include "ciphers/chaining.h"
#include "ciphers/rijndael_hw.h"

namespace kestrane {
namespace {

// The FIPS-197 tables, derived at compile time from GF(2^8) mod x^8 + x^4 + x^3 + x + 1. Words
// list their bytes from the least significant, which is row 0 of a column.
struct AesTables {
  // S and Si are the S-box and its inverse. TE and TD merge (Inv)SubBytes with (Inv)MixColumns per
  // byte, and U applies InvMixColumns alone, for the decryption round keys.
  std::uint8_t S[256];
  std::uint8_t Si[256];
  std::uint32_t TE[4][256];
  std::uint32_t TD[4][256];
  std::uint32_t U[4][256];
  std::uint32_t Rcon[30];
};

constexpr std::uint8_t XTime(std::uint32_t x) {
  return std::uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

// n == 0 is handled apart because shifting a 32-bit value by 32 is undefined.
constexpr std::uint32_t Rotl(std::uint32_t x, int n) { return n ? (x << n) | (x >> (32 - n)) : x; }

constexpr AesTables MakeTables() {
  AesTables t{};
  // Powers of the generator 3 give logarithms, and through them inverses and products.
  std::uint8_t exp[256] = {}, log[256] = {};
  std::uint32_t x = 1;
  for (int i = 0; i < 255; ++i) {
    exp[i] = std::uint8_t(x);
    log[x] = std::uint8_t(i);
    // x ^= XTime(x) multiplies by 3, so exp runs through all 255 nonzero elements.
    x ^= XTime(x);
  }
  // exp[255] repeats exp[0] so that 255 - log[v] stays in range when log[v] is 0, as for v = 1.
  exp[255] = exp[0];
  const auto mul = [&](std::uint32_t a, std::uint32_t b) -> std::uint32_t {
    return (a && b) ? exp[(log[a] + log[b]) % 255] : 0;
  };
  for (int v = 0; v < 256; ++v) {
    // The inverse is exp of minus log. Zero has no inverse and is mapped to 0.
    const std::uint32_t inv = v ? exp[255 - log[v]] : 0;
    std::uint32_t s = inv;
    // The affine map: the inverse XORed with its 1- to 4-bit rotations, then with 0x63.
    for (int r = 1; r <= 4; ++r) s ^= ((inv << r) | (inv >> (8 - r))) & 0xFF;
    t.S[v] = std::uint8_t(s ^ 0x63);
    t.Si[t.S[v]] = std::uint8_t(v);
  }
  for (int v = 0; v < 256; ++v) {
    const std::uint32_t s = t.S[v], si = t.Si[v];
    // TE's word holds 2s, s, s, 3s from byte 0 up, which is the MixColumns column of a row-0 byte;
    // TE[k] is that word rotated k bytes for row k.
    const std::uint32_t te = mul(2, s) | s << 8 | s << 16 | mul(3, s) << 24;
    const std::uint32_t td = mul(14, si) | mul(9, si) << 8 | mul(13, si) << 16 | mul(11, si) << 24;
    const auto value = std::uint32_t(v);
    const std::uint32_t u =
        mul(14, value) | mul(9, value) << 8 | mul(13, value) << 16 | mul(11, value) << 24;
    for (int k = 0; k < 4; ++k) {
      t.TE[k][v] = Rotl(te, 8 * k);
      t.TD[k][v] = Rotl(td, 8 * k);
      t.U[k][v] = Rotl(u, 8 * k);
    }
  }
  std::uint32_t rc = 1;
  for (auto& r : t.Rcon) {
    r = rc;
    rc = XTime(rc);
  }
  return t;
}

constexpr AesTables kT = MakeTables();
static_assert(kT.S[0] == 0x63 && kT.S[0x53] == 0xED && kT.Si[0x63] == 0 && kT.Rcon[9] == 0x36);
static_assert(kT.TE[0][0] == 0xA56363C6 && kT.TD[0][0] == 0x50A7F451);

constexpr std::uint32_t B0(std::uint32_t w) { return w & 0xFF; }
constexpr std::uint32_t B1(std::uint32_t w) { return (w >> 8) & 0xFF; }
constexpr std::uint32_t B2(std::uint32_t w) { return (w >> 16) & 0xFF; }
constexpr std::uint32_t B3(std::uint32_t w) { return w >> 24; }

struct Cols {
  std::uint32_t c0, c1, c2, c3;
};

inline Cols Load(const std::uint8_t* in, const std::uint32_t* k) noexcept {
  return {LoadLE32(in) ^ k[0], LoadLE32(in + 4) ^ k[1], LoadLE32(in + 8) ^ k[2],
          LoadLE32(in + 12) ^ k[3]};
}

// One full round; t already holds the round key.
inline Cols EncRound(const Cols& t, const std::uint32_t* k) noexcept {
  const auto& T = kT.TE;
  // Output column j takes row r from input column j + r mod 4, so ShiftRows is folded into the
  // lookups.
  return {T[0][B0(t.c0)] ^ T[1][B1(t.c1)] ^ T[2][B2(t.c2)] ^ T[3][B3(t.c3)] ^ k[0],
          T[0][B0(t.c1)] ^ T[1][B1(t.c2)] ^ T[2][B2(t.c3)] ^ T[3][B3(t.c0)] ^ k[1],
          T[0][B0(t.c2)] ^ T[1][B1(t.c3)] ^ T[2][B2(t.c0)] ^ T[3][B3(t.c1)] ^ k[2],
          T[0][B0(t.c3)] ^ T[1][B1(t.c0)] ^ T[2][B2(t.c1)] ^ T[3][B3(t.c2)] ^ k[3]};
}

[[gnu::always_inline]] inline Cols DecRound(const Cols& t, const std::uint32_t* k) noexcept {
  const auto& T = kT.TD;
  // Here row r comes from column j - r mod 4, which is the inverse shift.
  return {T[0][B0(t.c0)] ^ T[1][B1(t.c3)] ^ T[2][B2(t.c2)] ^ T[3][B3(t.c1)] ^ k[0],
          T[0][B0(t.c1)] ^ T[1][B1(t.c0)] ^ T[2][B2(t.c3)] ^ T[3][B3(t.c2)] ^ k[1],
          T[0][B0(t.c2)] ^ T[1][B1(t.c1)] ^ T[2][B2(t.c0)] ^ T[3][B3(t.c3)] ^ k[2],
          T[0][B0(t.c3)] ^ T[1][B1(t.c2)] ^ T[2][B2(t.c1)] ^ T[3][B3(t.c0)] ^ k[3]};
}

// S is read out of TE0, whose byte 1 is S itself.
inline std::uint32_t SubWord(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                             std::uint32_t d) noexcept {
  const auto& T = kT.TE[0];
  return B1(T[a]) | B1(T[b]) << 8 | B1(T[c]) << 16 | B1(T[d]) << 24;
}

inline Cols EncLast(const Cols& t, const std::uint32_t* k) noexcept {
  // The last round has no MixColumns, so only S bytes are looked up, with the same shift.
  return {SubWord(B0(t.c0), B1(t.c1), B2(t.c2), B3(t.c3)) ^ k[0],
          SubWord(B0(t.c1), B1(t.c2), B2(t.c3), B3(t.c0)) ^ k[1],
          SubWord(B0(t.c2), B1(t.c3), B2(t.c0), B3(t.c1)) ^ k[2],
          SubWord(B0(t.c3), B1(t.c0), B2(t.c1), B3(t.c2)) ^ k[3]};
}

inline std::uint32_t InvSubWord(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t d) noexcept {
  const auto& S = kT.Si;
  return std::uint32_t(S[a]) | std::uint32_t(S[b]) << 8 | std::uint32_t(S[c]) << 16 |
         std::uint32_t(S[d]) << 24;
}

[[gnu::always_inline]] inline Cols DecLast(const Cols& t, const std::uint32_t* k) noexcept {
  return {InvSubWord(B0(t.c0), B1(t.c3), B2(t.c2), B3(t.c1)) ^ k[0],
          InvSubWord(B0(t.c1), B1(t.c0), B2(t.c3), B3(t.c2)) ^ k[1],
          InvSubWord(B0(t.c2), B1(t.c1), B2(t.c0), B3(t.c3)) ^ k[2],
          InvSubWord(B0(t.c3), B1(t.c2), B2(t.c1), B3(t.c0)) ^ k[3]};
}

// One round on each block in flight. Forced inline: otherwise GCC passes the blocks in memory.
template <std::size_t... I>
[[gnu::always_inline]] inline void DecRounds(Cols* t, const std::uint32_t* k) noexcept {
  ((t[I] = DecRound(t[I], k)), ...);
}

inline void Store(std::uint8_t* out, const Cols& c) noexcept {
  StoreLE32(out, c.c0);
  StoreLE32(out + 4, c.c1);
  StoreLE32(out + 8, c.c2);
  StoreLE32(out + 12, c.c3);
}

inline void StoreXor(std::uint8_t* out, const Cols& c, const std::uint8_t* prev) noexcept {
  StoreLE32(out, c.c0 ^ LoadLE32(prev));
  StoreLE32(out + 4, c.c1 ^ LoadLE32(prev + 4));
  StoreLE32(out + 8, c.c2 ^ LoadLE32(prev + 8));
  StoreLE32(out + 12, c.c3 ^ LoadLE32(prev + 12));
}

struct TableOps {
  using State = TRijndaelState;
  // Four blocks per DecryptLanes call; the chaining templates require at least two.
  static constexpr std::size_t Lanes = 4;

  static void Encrypt(const State& s, const std::uint8_t* in, std::uint8_t* out) noexcept {
    const int rounds = s.Rounds;
    Cols t = Load(in, s.EncRoundKeys[0]);
    for (int r = 1; r < rounds; ++r) t = EncRound(t, s.EncRoundKeys[r]);
    Store(out, EncLast(t, s.EncRoundKeys[rounds]));
  }

  static void Decrypt(const State& s, const std::uint8_t* in, std::uint8_t* out) noexcept {
    const int rounds = s.Rounds;
    // Decryption walks the round keys backwards, from Rounds down to 0.
    Cols t = Load(in, s.DecRoundKeys[rounds]);
    for (int r = rounds - 1; r > 0; --r) t = DecRound(t, s.DecRoundKeys[r]);
    Store(out, DecLast(t, s.DecRoundKeys[0]));
  }

  static void DecryptLanes(const State& s, const std::uint8_t* in, std::uint8_t* out,
                           const std::uint8_t* prev) noexcept {
    DecryptLanesOf(s, in, out, prev, std::make_index_sequence<Lanes>());
  }

  // Lanes unrolled by the folds, so the blocks stay in registers through the rounds.
  template <std::size_t... I>
  static void DecryptLanesOf(const State& s, const std::uint8_t* in, std::uint8_t* out,
                             const std::uint8_t* prev, std::index_sequence<I...>) noexcept {
    const int rounds = s.Rounds;
    const std::uint32_t* kr = s.DecRoundKeys[rounds];
    Cols t[Lanes] = {Load(in + 16 * I, kr)...};
    for (int r = rounds - 1; r > 0; --r) DecRounds<I...>(t, s.DecRoundKeys[r]);
    const std::uint32_t* k = s.DecRoundKeys[0];
    (StoreXor(out + 16 * I, DecLast(t[I], k), I == 0 ? prev : in + 16 * (I - 1)), ...);
  }
};

struct HardwareOps {
  using State = TRijndaelState;
  static constexpr std::size_t Lanes = aes_hw::kLanes;
  static void Encrypt(const State& s, const std::uint8_t* in, std::uint8_t* out) noexcept {
    aes_hw::EncryptBlock(s, in, out);
  }
  static void Decrypt(const State& s, const std::uint8_t* in, std::uint8_t* out) noexcept {
    aes_hw::DecryptBlock(s, in, out);
  }
  static void DecryptLanes(const State& s, const std::uint8_t* in, std::uint8_t* out,
                           const std::uint8_t* prev) noexcept {
    aes_hw::DecryptLanes(s, in, out, prev);
  }
};

// Starts as Table. g_pathChosen's initializer then asks for Hardware and leaves Table where the
// CPU lacks the instructions.
std::atomic<RijndaelPath> g_path{RijndaelPath::Table};
// Chosen before main; the detection itself is cached inside aes_hw::Available.
const bool g_pathChosen = RijndaelSelectPath(RijndaelPath::Hardware);

// Each public operation reads the path anew, so RijndaelSelectPath takes effect on the next call.
bool UseHardware() noexcept {
  return g_path.load(std::memory_order_relaxed) == RijndaelPath::Hardware;
}

}  // namespace

bool RijndaelHardwareAvailable() noexcept { return aes_hw::Available(); }

RijndaelPath RijndaelActivePath() noexcept {
  (void)g_pathChosen;
  return g_path.load(std::memory_order_relaxed);
}

bool RijndaelSelectPath(RijndaelPath path) noexcept {
  // A refused request leaves g_path as it was.
  if (path == RijndaelPath::Hardware && !aes_hw::Available()) return false;
  g_path.store(path, std::memory_order_relaxed);
  return true;
}

void Init(TRijndaelState& s, std::span<const std::uint8_t> key, std::int32_t keyBits,
          std::span<const std::uint8_t> iv) noexcept {
  // On invalid sizes Init returns without changing s.
  if (!chaining::ValidKeying<TRijndaelState>(key, keyBits, iv)) return;
  const std::size_t n = std::size_t(keyBits / 8);
  // Bytes past n stay zero: a 40-bit key gives n = 5 and nk = 4, so its last 11 bytes are zero.
  std::uint8_t bytes[32] = {};
  std::memcpy(bytes, key.data(), n);
  // 16 bytes give nk 4 and 10 rounds, 24 give 6 and 12, and 32 give 8 and 14.
  const int nk = n <= 16 ? 4 : n <= 24 ? 6 : 8;
  s.Rounds = nk + 6;
  std::uint32_t tk[8];
  for (int j = 0; j < nk; ++j) tk[j] = LoadLE32(bytes + 4 * j);

  std::uint32_t* w = &s.EncRoundKeys[0][0];
  // EncRoundKeys is filled row by row through w as one flat array of 44, 52 or 60 words.
  const int total = 4 * (s.Rounds + 1);
  int filled = 0;
  for (int j = 0; j < nk && filled < total; ++j) w[filled++] = tk[j];
  // Each pass turns tk in place into the next nk words. For nk = 6, the 6 key words and 8 passes
  // give 54 words, and filled < total stops the last pass after 4, at 52.
  for (int rc = 0; filled < total; ++rc) {
    // RotWord and SubWord of the last word, with the round constant, into the first.
    const std::uint32_t last = tk[nk - 1];
    // Reading bytes 1, 2, 3, 0 of last does the byte rotation; the round constant goes into byte
    // 0.
    tk[0] ^= std::uint32_t(kT.S[B1(last)] ^ kT.Rcon[rc]) | std::uint32_t(kT.S[B2(last)]) << 8 |
             std::uint32_t(kT.S[B3(last)]) << 16 | std::uint32_t(kT.S[B0(last)]) << 24;
    if (nk != 8) {
      for (int j = 1; j < nk; ++j) tk[j] ^= tk[j - 1];
    } else {
      // For 256-bit keys, word 4 also gets SubWord of word 3, with no rotation and no round
      // constant.
      for (int j = 1; j < 4; ++j) tk[j] ^= tk[j - 1];
      const std::uint32_t m = tk[3];
      tk[4] ^= std::uint32_t(kT.S[B0(m)]) | std::uint32_t(kT.S[B1(m)]) << 8 |
               std::uint32_t(kT.S[B2(m)]) << 16 | std::uint32_t(kT.S[B3(m)]) << 24;
      for (int j = 5; j < 8; ++j) tk[j] ^= tk[j - 1];
    }
    for (int j = 0; j < nk && filled < total; ++j) w[filled++] = tk[j];
  }

  // The equivalent inverse cipher: InvMixColumns on the inner round keys.
  std::memcpy(s.DecRoundKeys, s.EncRoundKeys, sizeof s.DecRoundKeys);
  // Round keys 0 and Rounds stay unchanged; only the inner ones pass through U.
  for (int r = 1; r < s.Rounds; ++r) {
    for (std::uint32_t& word : s.DecRoundKeys[r]) {
      word = kT.U[0][B0(word)] ^ kT.U[1][B1(word)] ^ kT.U[2][B2(word)] ^ kT.U[3][B3(word)];
    }
  }
  SecureWipeObject(bytes);
  SecureWipeObject(tk);
  // With no iv, the all-FF block is encrypted by whichever path is active.
  if (UseHardware()) {
    chaining::SetInitialVector<HardwareOps>(s, iv);
  } else {
    chaining::SetInitialVector<TableOps>(s, iv);
  }
}

void Burn(TRijndaelState& s) noexcept {
  SecureWipe(&s, sizeof s);
  s.Rounds = 0;
}

// Restarts the chain from IV and keeps the key schedule.
void Reset(TRijndaelState& s) noexcept { std::memcpy(s.ChainValue, s.IV, sizeof s.IV); }

void EncryptBlock(const TRijndaelState& s, const std::uint8_t* in, std::uint8_t* out) noexcept {
  if (UseHardware()) {
    HardwareOps::Encrypt(s, in, out);
  } else {
    TableOps::Encrypt(s, in, out);
  }
}

void DecryptBlock(const TRijndaelState& s, const std::uint8_t* in, std::uint8_t* out) noexcept {
  if (UseHardware()) {
    HardwareOps::Decrypt(s, in, out);
  } else {
    TableOps::Decrypt(s, in, out);
  }
}

void EncryptCBC(TRijndaelState& s, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
  if (UseHardware()) {
    chaining::EncryptCBC<HardwareOps>(s, in, out);
  } else {
    chaining::EncryptCBC<TableOps>(s, in, out);
  }
}

void DecryptCBC(TRijndaelState& s, std::span<const std::uint8_t> in, std::uint8_t* out) noexcept {
  if (UseHardware()) {
    chaining::DecryptCBC<HardwareOps>(s, in, out);
  } else {
    chaining::DecryptCBC<TableOps>(s, in, out);
  }
}

}  // namespace kestrane
