/*
 * Computes MD5 over byte runs of any length and formats digests as upper-case hexadecimal. MD5Init
 * sets the chaining state. MD5Update feeds whole 64-byte blocks to MD5Block and keeps any
 * remainder in Buffer. MD5Final pads the message, appends its bit length and runs the last one or
 * two blocks. The calls must come in that order, with one context per message, and the message
 * words and the finished context are wiped.
 */
#include "hash/md5.h"

#include <cstring>

#include "base/bytes.h"
#include "base/secure_wipe.h"

namespace kestrane {
namespace {

// Every call here passes an s between 4 and 23, so neither shift reaches 32.
inline std::uint32_t Rol(std::uint32_t x, int s) noexcept { return (x << s) | (x >> (32 - s)); }

// The round functions in forms that compile to few instructions; F selects, H and I as the RFC.
#define MD5_F(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Adds the round function, a message word and a constant to a, rotates the sum, then adds b. The
// callers rotate the roles of a, b, c and d, so each step's result becomes the next step's b.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
  a += f(b, c, d) + (x) + (t);           \
  a = Rol(a, s) + (b)
// G = (b and d) or (c and not d). MD5 is bound by the chain of dependent instructions through
// b, the value the previous step produced; the two terms share no bit, so they are added
// instead of ORed, and c and not d joins the sum before b is ready, leaving one AND on the chain.
#define MD5_STEP_G(a, b, c, d, x, t, s)       \
  a += (x) + std::uint32_t(t) + ((c) & ~(d)); \
  a += (b) & (d);                             \
  a = Rol(a, s) + (b)

}  // namespace

void MD5Block(std::uint32_t state[4], const std::uint8_t block[64]) noexcept {
  std::uint32_t x[16];
  // The block is read as sixteen little-endian words, whatever the host's byte order.
  for (int i = 0; i < 16; ++i) x[i] = LoadLE32(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22);
  MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7);
  MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12);
  MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17);
  MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22);

  // Round two takes word (1 + 5i) mod 16: 1, 6, 11, 0, 5 and so on.
  MD5_STEP_G(a, b, c, d, x[1], 0xf61e2562, 5);
  MD5_STEP_G(d, a, b, c, x[6], 0xc040b340, 9);
  MD5_STEP_G(c, d, a, b, x[11], 0x265e5a51, 14);
  MD5_STEP_G(b, c, d, a, x[0], 0xe9b6c7aa, 20);
  MD5_STEP_G(a, b, c, d, x[5], 0xd62f105d, 5);
  MD5_STEP_G(d, a, b, c, x[10], 0x02441453, 9);
  MD5_STEP_G(c, d, a, b, x[15], 0xd8a1e681, 14);
  MD5_STEP_G(b, c, d, a, x[4], 0xe7d3fbc8, 20);
  MD5_STEP_G(a, b, c, d, x[9], 0x21e1cde6, 5);
  MD5_STEP_G(d, a, b, c, x[14], 0xc33707d6, 9);
  MD5_STEP_G(c, d, a, b, x[3], 0xf4d50d87, 14);
  MD5_STEP_G(b, c, d, a, x[8], 0x455a14ed, 20);
  MD5_STEP_G(a, b, c, d, x[13], 0xa9e3e905, 5);
  MD5_STEP_G(d, a, b, c, x[2], 0xfcefa3f8, 9);
  MD5_STEP_G(c, d, a, b, x[7], 0x676f02d9, 14);
  MD5_STEP_G(b, c, d, a, x[12], 0x8d2a4c8a, 20);

  // Round three takes word (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on.
  MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23);
  MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4);
  MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11);
  MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16);
  MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23);

  // Round four takes word 7i mod 16: 0, 7, 14, 5 and so on.
  MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21);
  MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6);
  MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10);
  MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
  MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21);

  // The block's result is added to the incoming state rather than stored over it, which chains one
  // block to the next.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  SecureWipeObject(x);
}

void MD5Init(TMD5Context& ctx) noexcept {
  // This also zeroes BitCount and Buffer, so a fresh context starts empty.
  std::memset(&ctx, 0, sizeof ctx);
  ctx.State[0] = 0x67452301;
  ctx.State[1] = 0xEFCDAB89;
  ctx.State[2] = 0x98BADCFE;
  ctx.State[3] = 0x10325476;
}

void MD5Update(TMD5Context& ctx, std::span<const std::uint8_t> data) noexcept {
  const std::uint8_t* in = data.data();
  std::size_t count = data.size();
  // index is the number of bytes waiting in Buffer: the byte count modulo 64, taken from the low
  // word of the bit count.
  std::size_t index = (ctx.BitCount[0] >> 3) & 63;
  // The two words are summed as one 64-bit count, so a carry out of the low word reaches the high
  // word.
  const std::uint64_t bits =
      ((std::uint64_t(ctx.BitCount[1]) << 32) | ctx.BitCount[0]) + (std::uint64_t(count) << 3);
  ctx.BitCount[0] = std::uint32_t(bits);
  ctx.BitCount[1] = std::uint32_t(bits >> 32);

  // For example, with 60 bytes waiting and 10 arriving, 4 bytes complete the buffered block, which
  // is hashed, and the other 6 start the next one.
  if (index > 0) {
    const std::size_t fill = 64 - index;
    if (count < fill) {
      if (count) std::memcpy(ctx.Buffer + index, in, count);
      return;
    }
    std::memcpy(ctx.Buffer + index, in, fill);
    MD5Block(ctx.State, ctx.Buffer);
    in += fill;
    count -= fill;
  }
  // Whole blocks straight from the input: no copy through Buffer.
  for (; count >= 64; in += 64, count -= 64) MD5Block(ctx.State, in);
  if (count) std::memcpy(ctx.Buffer, in, count);
}

void MD5UpdateBuffer(TMD5Context& ctx, std::span<const std::uint8_t> data) noexcept {
  MD5Update(ctx, data);
}

TMD5Digest MD5Final(TMD5Context& ctx) noexcept {
  const std::size_t index = (ctx.BitCount[0] >> 3) & 63;
  ctx.Buffer[index] = 0x80;
  // The last block must end with 8 bytes of length. Up to index 55 the padding fits. At index 56,
  // bytes 57 to 63 are zeroed and that block is hashed, then a block of zeros followed by the
  // length comes after it.
  if (index <= 55) {
    std::memset(ctx.Buffer + index + 1, 0, 55 - index);
  } else {
    std::memset(ctx.Buffer + index + 1, 0, 63 - index);
    MD5Block(ctx.State, ctx.Buffer);
    std::memset(ctx.Buffer, 0, 56);
  }
  // The length stored is the message's bit count before padding, low word first.
  StoreLE32(ctx.Buffer + 56, ctx.BitCount[0]);
  StoreLE32(ctx.Buffer + 60, ctx.BitCount[1]);
  MD5Block(ctx.State, ctx.Buffer);
  TMD5Digest digest;
  for (int i = 0; i < 4; ++i) StoreLE32(digest.data() + 4 * i, ctx.State[i]);
  SecureWipeObject(ctx, 0);
  return digest;
}

TMD5Digest MD5Of(std::span<const std::uint8_t> data) noexcept {
  TMD5Context ctx;
  MD5Init(ctx);
  MD5UpdateBuffer(ctx, data);
  return MD5Final(ctx);
}

std::string MD5HexOfDigest(const TMD5Digest& digest) {
  // The high nibble comes first, so byte 0x3A gives "3A".
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text(32, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 15];
  }
  return text;
}

std::string MD5HexOfBuffer(std::span<const std::uint8_t> data) {
  return MD5HexOfDigest(MD5Of(data));
}

std::string MD5HexOfString(std::string_view s) {
  // Each char is taken as its raw byte, so the text's encoding decides the digest.
  return MD5HexOfBuffer(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace kestrane
