/*
 * Implements the ChaCha20 stream cipher and the Poly1305 MAC, and joins them into seal and open
 * operations. InitChaCha fills the 16-word input, and XorStream calls ChaChaBlock once per 64
 * bytes. AeadTag takes the keystream block at counter 0 as a one-time Poly1305 key and MACs the
 * padded aad, the padded ciphertext and a block of lengths. Seal encrypts from counter 1 and then
 * rewinds to 0 for the tag. Open tags first and decrypts only on a match. Every state record and
 * scratch buffer is wiped before the public functions return.
 */
#include "ciphers/chacha20_poly1305.h"

#include <cstring>

#include "base/secure_wipe.h"

namespace kestrane {
namespace {

// Reads four bytes as a little-endian word, so the result is the same on any host byte order.
std::uint32_t Load32(const std::uint8_t* p) noexcept {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

void Store32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
  p[2] = std::uint8_t(v >> 16);
  p[3] = std::uint8_t(v >> 24);
}

constexpr std::uint32_t Rotl(std::uint32_t v, int n) noexcept { return v << n | v >> (32 - n); }

// In holds the input words (constants, key, counter, nonce); Out holds the last keystream block,
// still as words.
struct ChaChaState {
  std::uint32_t In[16];
  std::uint32_t Out[16];
};

void InitChaCha(ChaChaState& s, const TChaChaKey& key, const TChaChaNonce& nonce,
                std::uint32_t counter) noexcept {
  s.In[0] = 0x61707865;  // "expand 32-byte k"
  s.In[1] = 0x3320646e;
  s.In[2] = 0x79622d32;
  s.In[3] = 0x6b206574;
  for (int i = 0; i < 8; ++i) s.In[4 + i] = Load32(key.data() + 4 * i);
  // Word 12 is the block counter that ChaChaBlock advances; words 13 to 15 take the 96-bit nonce.
  s.In[12] = counter;
  for (int i = 0; i < 3; ++i) s.In[13 + i] = Load32(nonce.data() + 4 * i);
}

#define KESTRANE_QR(a, b, c, d) \
  a += b;                       \
  d = Rotl(d ^ a, 16);          \
  c += d;                       \
  b = Rotl(b ^ c, 12);          \
  a += b;                       \
  d = Rotl(d ^ a, 8);           \
  c += d;                       \
  b = Rotl(b ^ c, 7)

// The keystream block of the current counter into s.Out; the counter moves on.
void ChaChaBlock(ChaChaState& s) noexcept {
  std::uint32_t x0 = s.In[0], x1 = s.In[1], x2 = s.In[2], x3 = s.In[3], x4 = s.In[4], x5 = s.In[5],
                x6 = s.In[6], x7 = s.In[7], x8 = s.In[8], x9 = s.In[9], x10 = s.In[10],
                x11 = s.In[11], x12 = s.In[12], x13 = s.In[13], x14 = s.In[14], x15 = s.In[15];
  // Each pass is a column round and then a diagonal round, so ten passes give twenty rounds.
  for (int round = 0; round < 10; ++round) {
    KESTRANE_QR(x0, x4, x8, x12);
    KESTRANE_QR(x1, x5, x9, x13);
    KESTRANE_QR(x2, x6, x10, x14);
    KESTRANE_QR(x3, x7, x11, x15);
    KESTRANE_QR(x0, x5, x10, x15);
    KESTRANE_QR(x1, x6, x11, x12);
    KESTRANE_QR(x2, x7, x8, x13);
    KESTRANE_QR(x3, x4, x9, x14);
  }
  const std::uint32_t x[16] = {x0, x1, x2,  x3,  x4,  x5,  x6,  x7,
                               x8, x9, x10, x11, x12, x13, x14, x15};
  for (int i = 0; i < 16; ++i) s.Out[i] = x[i] + s.In[i];
  // The counter is unsigned and wraps modulo 2^32.
  ++s.In[12];
}

#undef KESTRANE_QR

void XorStream(ChaChaState& s, std::span<std::uint8_t> data) noexcept {
  std::uint8_t* p = data.data();
  std::size_t n = data.size();
  // Whole 64-byte blocks are XORed a word at a time. For 100 bytes, one such block uses counter c,
  // and the remaining 36 bytes take the first 36 bytes of block c + 1.
  for (; n >= 64; n -= 64, p += 64) {
    ChaChaBlock(s);
    for (int i = 0; i < 16; ++i) Store32(p + 4 * i, Load32(p + 4 * i) ^ s.Out[i]);
  }
  if (n) {
    ChaChaBlock(s);
    std::uint8_t block[64];
    for (int i = 0; i < 16; ++i) Store32(block + 4 * i, s.Out[i]);
    for (std::size_t i = 0; i < n; ++i) p[i] ^= block[i];
    // The keystream bytes beyond n would otherwise stay on the stack.
    SecureWipe(block, sizeof block);
  }
}

// Poly1305 over 26-bit limbs: every product fits 64 bits, which WebAssembly multiplies natively.
struct PolyState {
  // R is the clamped multiplier and H the accumulator, both in five 26-bit limbs; Pad is the
  // 128-bit value added at the end.
  std::uint32_t R[5];
  std::uint32_t H[5];
  std::uint32_t Pad[4];
};

constexpr std::uint32_t kLimb = 0x3ffffff;

void InitPoly(PolyState& p, const std::uint8_t key[32]) noexcept {
  // The loads step 3 bytes and shift by 0, 2, 4, 6 and 8 bits, so limb i starts at bit 26·i; the
  // masks also clamp r.
  p.R[0] = Load32(key) & 0x3ffffff;
  p.R[1] = (Load32(key + 3) >> 2) & 0x3ffff03;
  p.R[2] = (Load32(key + 6) >> 4) & 0x3ffc0ff;
  p.R[3] = (Load32(key + 9) >> 6) & 0x3f03fff;
  p.R[4] = (Load32(key + 12) >> 8) & 0x00fffff;
  for (auto& h : p.H) h = 0;
  for (int i = 0; i < 4; ++i) p.Pad[i] = Load32(key + 16 + 4 * i);
}

// Whole 16-byte blocks, each with its 2^128 bit.
void PolyBlocks(PolyState& p, const std::uint8_t* m, std::size_t blocks) noexcept {
  const std::uint64_t r0 = p.R[0], r1 = p.R[1], r2 = p.R[2], r3 = p.R[3], r4 = p.R[4];
  // Products past 2^130 fold back times 5, because 2^130 is congruent to 5 modulo 2^130 - 5; r·5
  // is computed once for all blocks.
  const std::uint64_t s1 = r1 * 5, s2 = r2 * 5, s3 = r3 * 5, s4 = r4 * 5;
  std::uint64_t h0 = p.H[0], h1 = p.H[1], h2 = p.H[2], h3 = p.H[3], h4 = p.H[4];
  for (; blocks; --blocks, m += 16) {
    h0 += Load32(m) & kLimb;
    h1 += (Load32(m + 3) >> 2) & kLimb;
    h2 += (Load32(m + 6) >> 4) & kLimb;
    h3 += (Load32(m + 9) >> 6) & kLimb;
    // Limb 4 starts at bit 104, so the 2^128 bit is 1 << 24 here.
    h4 += (Load32(m + 12) >> 8) | (1u << 24);
    const std::uint64_t d0 = h0 * r0 + h1 * s4 + h2 * s3 + h3 * s2 + h4 * s1;
    std::uint64_t d1 = h0 * r1 + h1 * r0 + h2 * s4 + h3 * s3 + h4 * s2;
    std::uint64_t d2 = h0 * r2 + h1 * r1 + h2 * r0 + h3 * s4 + h4 * s3;
    std::uint64_t d3 = h0 * r3 + h1 * r2 + h2 * r1 + h3 * r0 + h4 * s4;
    std::uint64_t d4 = h0 * r4 + h1 * r3 + h2 * r2 + h3 * r1 + h4 * r0;
    // The carry chain brings each limb back to 26 bits. The carry out of limb 4 re-enters limb 0
    // times 5, so h stays only partly reduced between blocks.
    h0 = d0 & kLimb;
    d1 += d0 >> 26;
    h1 = d1 & kLimb;
    d2 += d1 >> 26;
    h2 = d2 & kLimb;
    d3 += d2 >> 26;
    h3 = d3 & kLimb;
    d4 += d3 >> 26;
    h4 = d4 & kLimb;
    h0 += (d4 >> 26) * 5;
    h1 += h0 >> 26;
    h0 &= kLimb;
  }
  p.H[0] = std::uint32_t(h0);
  p.H[1] = std::uint32_t(h1);
  p.H[2] = std::uint32_t(h2);
  p.H[3] = std::uint32_t(h3);
  p.H[4] = std::uint32_t(h4);
}

// data, zero-padded to whole blocks.
void PolyPadded(PolyState& p, std::span<const std::uint8_t> data) noexcept {
  // A 20-byte input is one whole block plus its last 4 bytes in a zeroed block; an empty input
  // adds nothing.
  PolyBlocks(p, data.data(), data.size() / 16);
  if (const std::size_t rest = data.size() % 16) {
    std::uint8_t block[16] = {};
    std::memcpy(block, data.data() + data.size() - rest, rest);
    PolyBlocks(p, block, 1);
  }
}

TPolyTag PolyFinish(PolyState& p) noexcept {
  std::uint32_t h0 = p.H[0], h1 = p.H[1], h2 = p.H[2], h3 = p.H[3], h4 = p.H[4];
  h2 += h1 >> 26;
  h1 &= kLimb;
  h3 += h2 >> 26;
  h2 &= kLimb;
  h4 += h3 >> 26;
  h3 &= kLimb;
  h0 += (h4 >> 26) * 5;
  h4 &= kLimb;
  h1 += h0 >> 26;
  h0 &= kLimb;
  // h - p, kept when it does not borrow.
  std::uint32_t g0 = h0 + 5;
  std::uint32_t g1 = h1 + (g0 >> 26);
  g0 &= kLimb;
  std::uint32_t g2 = h2 + (g1 >> 26);
  g1 &= kLimb;
  std::uint32_t g3 = h3 + (g2 >> 26);
  g2 &= kLimb;
  std::uint32_t g4 = h4 + (g3 >> 26) - (1u << 26);
  g3 &= kLimb;
  // When g4 borrowed, its top bit is 1 and keepG is 0, which keeps h; otherwise keepG is all ones
  // and selects g, with no branch.
  const std::uint32_t keepG = (g4 >> 31) - 1;
  h0 = (h0 & ~keepG) | (g0 & keepG);
  h1 = (h1 & ~keepG) | (g1 & keepG);
  h2 = (h2 & ~keepG) | (g2 & keepG);
  h3 = (h3 & ~keepG) | (g3 & keepG);
  h4 = (h4 & ~keepG) | (g4 & keepG);
  // Packs the 130-bit h into four 32-bit words, dropping the bits above 2^128.
  const std::uint32_t w[4] = {h0 | h1 << 26, h1 >> 6 | h2 << 20, h2 >> 12 | h3 << 14,
                              h3 >> 18 | h4 << 8};
  TPolyTag tag;
  std::uint64_t f = 0;
  for (int i = 0; i < 4; ++i) {
    // Pad is added as a 128-bit number, with the carry passed up through f's high half; the last
    // carry is dropped, so the sum is taken modulo 2^128.
    f = std::uint64_t(w[i]) + p.Pad[i] + (f >> 32);
    Store32(tag.data() + 4 * i, std::uint32_t(f));
  }
  return tag;
}

TPolyTag AeadTag(ChaChaState& s, std::span<const std::uint8_t> aad,
                 std::span<const std::uint8_t> cipher) noexcept {
  ChaChaBlock(s);  // counter 0: the one-time Poly1305 key
  std::uint8_t oneTime[32];
  // Only the first 32 bytes of the block are used: 16 for r and 16 for Pad.
  for (int i = 0; i < 8; ++i) Store32(oneTime + 4 * i, s.Out[i]);
  PolyState p;
  InitPoly(p, oneTime);
  PolyPadded(p, aad);
  PolyPadded(p, cipher);
  // The lengths of aad and ciphertext go in as little-endian 64-bit numbers; being a full block,
  // they also get the 2^128 bit.
  std::uint8_t lengths[16];
  const std::uint64_t sizes[2] = {aad.size(), cipher.size()};
  for (int i = 0; i < 2; ++i) {
    Store32(lengths + 8 * i, std::uint32_t(sizes[i]));
    Store32(lengths + 8 * i + 4, std::uint32_t(sizes[i] >> 32));
  }
  PolyBlocks(p, lengths, 1);
  const TPolyTag tag = PolyFinish(p);
  SecureWipe(oneTime, sizeof oneTime);
  SecureWipeObject(p);
  return tag;
}

}  // namespace

void ChaCha20Xor(const TChaChaKey& key, const TChaChaNonce& nonce, std::uint32_t counter,
                 std::span<std::uint8_t> data) noexcept {
  ChaChaState s;
  InitChaCha(s, key, nonce, counter);
  XorStream(s, data);
  SecureWipeObject(s);
}

TPolyTag SealChaCha20Poly1305(const TChaChaKey& key, const TChaChaNonce& nonce,
                              std::span<const std::uint8_t> aad,
                              std::span<std::uint8_t> data) noexcept {
  ChaChaState s;
  // Counter 1, because block 0 is reserved for the Poly1305 key.
  InitChaCha(s, key, nonce, 1);
  XorStream(s, data);
  // Rewinding word 12 lets AeadTag derive the one-time key from block 0.
  s.In[12] = 0;
  const TPolyTag tag = AeadTag(s, aad, data);
  SecureWipeObject(s);
  return tag;
}

bool OpenChaCha20Poly1305(const TChaChaKey& key, const TChaChaNonce& nonce,
                          std::span<const std::uint8_t> aad, std::span<std::uint8_t> data,
                          const TPolyTag& tag) noexcept {
  ChaChaState s;
  // AeadTag consumes block 0, which leaves the counter at 1 for decryption.
  InitChaCha(s, key, nonce, 0);
  const TPolyTag expected = AeadTag(s, aad, data);
  std::uint8_t differ = 0;
  // Every byte difference is ORed in without an early exit, so all 16 bytes are always compared.
  for (std::size_t i = 0; i < tag.size(); ++i) differ |= std::uint8_t(expected[i] ^ tag[i]);
  if (differ == 0) XorStream(s, data);  // the counter stands at 1
  SecureWipeObject(s);
  return differ == 0;
}

}  // namespace kestrane
