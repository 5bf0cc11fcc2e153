#include "engine/digest.h"

#include <array>
#include <cstring>

#include "base/bytes.h"
#include "base/secure_wipe.h"
#include "engine/constants.h"

namespace kestrane {
namespace {

// Slicing-by-8 tables of the reflected CRC-32 polynomial: T[0] is the standard table, and T[k][x]
// is the register after x followed by k zero bytes.
struct Crc32Tables {
  std::uint32_t T[8][256];
};

constexpr Crc32Tables MakeCrc32Tables() {
  Crc32Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t.T[0][i] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (std::uint32_t i = 0; i < 256; ++i)
      t.T[k][i] = t.T[0][t.T[k - 1][i] & 0xFF] ^ (t.T[k - 1][i] >> 8);
  return t;
}

alignas(64) constexpr Crc32Tables kCrc = MakeCrc32Tables();

// T[0] to T[3] with the S-box folded in, for the second four bytes of a group of eight: they
// meet no bit of the register, so their substitution and their table are one look-up.
struct SubstitutedTables {
  alignas(64) std::uint32_t G[4][256];
  SubstitutedTables() noexcept {
    for (int k = 0; k < 4; ++k)
      for (int b = 0; b < 256; ++b) G[k][b] = kCrc.T[k][DigestSBox[b]];
  }
};

const SubstitutedTables& Substituted() noexcept {
  static const SubstitutedTables tables;
  return tables;
}

// The 32 starting words depend only on the constants, so they are worked out once.
struct StartWords {
  std::uint32_t Words[32];
  StartWords() noexcept {
    std::uint32_t crc = 0;
    for (int round = 0; round < 2; ++round)
      for (std::uint8_t b = 0; b < 16; ++b) {
        crc = DigestStep(b, crc);
        Words[16 * round + b] = crc;
      }
  }
};

const StartWords& Start() noexcept {
  static const StartWords start;
  return start;
}

inline std::uint32_t SubstituteBytes(std::uint32_t w) noexcept {
  return std::uint32_t(DigestSBox[w & 0xFF]) | std::uint32_t(DigestSBox[(w >> 8) & 0xFF]) << 8 |
         std::uint32_t(DigestSBox[(w >> 16) & 0xFF]) << 16 |
         std::uint32_t(DigestSBox[w >> 24]) << 24;
}

inline std::uint32_t Rotl8(std::uint32_t w) noexcept { return (w << 8) | (w >> 24); }
inline std::uint32_t Rotr8(std::uint32_t w) noexcept { return (w >> 8) | (w << 24); }

void Mix(std::uint32_t* w) noexcept {
  const std::uint32_t* keys = w + 16;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 4; ++i) {
      std::uint32_t* block = w + 4 * i;
      for (int j = 3; j >= 0; --j) {
        for (int k = 3; k >= 0; --k) {
          std::uint32_t v = block[k];
          if (k < 3) v ^= block[k + 1];
          v = SubstituteBytes(v + keys[4 * j + k]);
          block[k] = (k & 1) ? Rotr8(v) : Rotl8(v);
        }
      }
      if (i < 3)
        for (int m = 3; m >= 0; --m) block[4 + m] ^= block[m];
    }
  }
}

}  // namespace

std::uint32_t DigestStep(std::uint8_t b, std::uint32_t crc) noexcept {
  return kCrc.T[0][(crc ^ DigestSBox[b]) & 0xFF] ^ (crc >> 8);
}

void DigestInit(TDigestState& st) noexcept {
  std::memcpy(st.Words, Start().Words, sizeof st.Words);
  st.Crc = 0;
  st.Count = 0;
}

void DigestUpdate(TDigestState& st, std::span<const std::uint8_t> data) noexcept {
  const std::uint8_t* p = data.data();
  std::size_t n = data.size();
  std::uint32_t crc = st.Crc;
  // Count stays below 2^31 for every stream the engine accepts; unsigned arithmetic keeps the
  // wrap defined all the same.
  std::uint32_t count = static_cast<std::uint32_t>(st.Count);
  std::uint32_t* acc = st.Words + 16;

  // Byte by byte up to a multiple of four absorbed bytes.
  while (n > 0 && (count & 3) != 0) {
    crc = DigestStep(*p++, crc);
    if ((count & 3) == 3) acc[(count >> 2) & 15] += crc;
    ++count;
    --n;
  }
  // Eight bytes a step: the register after the first four comes off the path that carries the
  // register on, which halves the wait on it per byte. The register after every four bytes is
  // exactly the value an accumulator needs.
  std::uint32_t slot = (count >> 2) & 15;
  const auto& g = Substituted().G;
  for (; n >= 8; n -= 8, p += 8) {
    const std::uint32_t x =
        crc ^ (std::uint32_t(DigestSBox[p[0]]) | std::uint32_t(DigestSBox[p[1]]) << 8 |
               std::uint32_t(DigestSBox[p[2]]) << 16 | std::uint32_t(DigestSBox[p[3]]) << 24);
    const std::uint32_t x0 = x & 0xFF, x1 = (x >> 8) & 0xFF, x2 = (x >> 16) & 0xFF, x3 = x >> 24;
    const std::uint32_t half = kCrc.T[3][x0] ^ kCrc.T[2][x1] ^ kCrc.T[1][x2] ^ kCrc.T[0][x3];
    crc = kCrc.T[7][x0] ^ kCrc.T[6][x1] ^ kCrc.T[5][x2] ^ kCrc.T[4][x3] ^ g[3][p[4]] ^ g[2][p[5]] ^
          g[1][p[6]] ^ g[0][p[7]];
    acc[slot] += half;
    acc[(slot + 1) & 15] += crc;
    slot = (slot + 2) & 15;
    count += 8;
  }
  for (; n >= 4; n -= 4, p += 4) {
    crc ^= std::uint32_t(DigestSBox[p[0]]) | std::uint32_t(DigestSBox[p[1]]) << 8 |
           std::uint32_t(DigestSBox[p[2]]) << 16 | std::uint32_t(DigestSBox[p[3]]) << 24;
    crc = kCrc.T[3][crc & 0xFF] ^ kCrc.T[2][(crc >> 8) & 0xFF] ^ kCrc.T[1][(crc >> 16) & 0xFF] ^
          kCrc.T[0][crc >> 24];
    acc[slot] += crc;
    slot = (slot + 1) & 15;
    count += 4;
  }
  for (; n > 0; --n) {
    crc = DigestStep(*p++, crc);
    if ((count & 3) == 3) acc[(count >> 2) & 15] += crc;
    ++count;
  }
  st.Crc = crc;
  st.Count = static_cast<std::int32_t>(count);
}

void DigestAddKey(TDigestState& st, const TKeyMaterial& km) noexcept {
  TDigestState keyState;
  DigestInit(keyState);
  DigestUpdate(keyState, std::span<const std::uint8_t>(km.data(), km.size()));
  const TDigest keyDigest = DigestFinal(keyState);
  DigestUpdate(st, keyDigest.Bytes);
}

TDigest DigestFinal(TDigestState& st) noexcept {
  DigestUpdate(st, std::span(reinterpret_cast<const std::uint8_t*>(DigestFinalText), 8));
  const std::uint8_t pad = static_cast<std::uint8_t>(DigestPadText[0]);
  while (static_cast<std::uint32_t>(st.Count) % 64 != 0) DigestUpdate(st, std::span(&pad, 1));
  Mix(st.Words);
  TDigest out;
  for (int n = 0; n < 16; ++n) StoreLE32(out.data() + 4 * n, st.Words[n]);
  return out;
}

}  // namespace kestrane
