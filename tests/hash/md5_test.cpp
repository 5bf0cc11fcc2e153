/*
 * Checks the MD5 functions against the RFC 1321 vectors and a million-'a' value, and shows that
 * feeding data through Init, Update and Final in uneven pieces gives the one-call digest. It also
 * pins two details: Final wipes the context to zero bytes, and the hex text is upper case. A last
 * test sets the low bit counter near its limit to prove the carry into the high word.
 */
#include "hash/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrane {
namespace {

// Views the string's characters as bytes without copying, so the string must outlive the span.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The RFC 1321 test suite, in the system's upper-case text form.
TEST(MD5, Rfc1321Suite) {
  const struct {
    const char* input;
    const char* hex;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& c : cases) EXPECT_EQ(MD5HexOfString(c.input), c.hex) << c.input;
}

// Padding boundaries (55, 56, 63, 64 bytes) and any split of the input give the one-call digest.
TEST(MD5, SplitsAndPaddingBoundariesAgree) {
  std::vector<std::uint8_t> data(40000);
  // The byte value changes with position, so a block fed twice or out of order gives a different
  // digest.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 7 + (i >> 8));
  for (std::size_t len : {55u, 56u, 63u, 64u, 65u, 16384u, 32768u, 40000u}) {
    const auto whole = MD5Of(std::span(data.data(), len));
    TMD5Context ctx;
    MD5Init(ctx);
    for (std::size_t i = 0; i < len;) {
      // Piece length is 1 + (i mod 97), capped by what is left. At i = 0 the piece is 1 byte, at i
      // = 1 it is 2, and at i = 3 it is 4, so piece edges fall at many offsets within the 64-byte
      // block.
      const std::size_t piece = std::min<std::size_t>(len - i, 1 + (i % 97));
      MD5Update(ctx, std::span(data.data() + i, piece));
      i += piece;
    }
    EXPECT_EQ(MD5Final(ctx), whole) << len;
  }
  // A known long value: one million 'a' characters.
  std::string million(1000000, 'a');
  EXPECT_EQ(MD5HexOfBuffer(Bytes(million)), "7707D6AE4E027C70EEA2A935C2296F21");
}

TEST(MD5, FinalLeavesContextZeroAndTextIsUpperCase) {
  TMD5Context ctx;
  MD5Init(ctx);
  MD5Update(ctx, Bytes("abc"));
  MD5Final(ctx);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(&ctx);
  // Every byte of the context, counters and buffer alike, must read zero after Final.
  for (std::size_t i = 0; i < sizeof ctx; ++i) ASSERT_EQ(raw[i], 0) << i;

  TMD5Digest d{};
  d[0] = 0x0A;
  d[15] = 0xFF;
  EXPECT_EQ(MD5HexOfDigest(d), "0A0000000000000000000000000000FF");
}

TEST(MD5, BitCountCarriesIntoHighWord) {
  TMD5Context ctx;
  MD5Init(ctx);
  ctx.BitCount[0] = 0xFFFFFFF8u;  // as if 2^29 - 1 bytes had been absorbed
  const std::uint8_t one = 0;
  // One more byte adds 8 bits: 0xFFFFFFF8 + 8 wraps the low word to 0 and must add 1 to the high
  // word.
  MD5Update(ctx, std::span(&one, 1));
  EXPECT_EQ(ctx.BitCount[0], 0u);
  EXPECT_EQ(ctx.BitCount[1], 1u);
}

}  // namespace
}  // namespace kestrane
