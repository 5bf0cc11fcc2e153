#include "engine/byte_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <vector>

#include "engine/constants.h"
#include "engine/key_material.h"

namespace kestrane {
namespace {

std::uint8_t TableByte(std::uint16_t counter) { return CounterTable[counter - CounterMin]; }

TByteCipherState Fresh(std::uint16_t counter) {
  TByteCipherState s;
  InitByteCipher(s, DeriveKeyMaterial("Harbour-Lights 7"));
  s.Counter = counter;
  return s;
}

TEST(ByteCipher, ReverseBits) {
  const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0x01, 0x80}, {0x0F, 0xF0}, {0xA5, 0xA5},
                                                         {0x00, 0x00}, {0xFF, 0xFF}, {0x12, 0x48}};
  for (auto [in, out] : cases) EXPECT_EQ(ReverseBits(in), out) << int(in);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(ReverseBits(ReverseBits(std::uint8_t(b))), b);
}

TEST(ByteCipher, Crc16CheckValue) {
  std::uint16_t crc = 0;
  for (char c : std::string_view("123456789")) crc = Crc16Update(crc, std::uint8_t(c));
  EXPECT_EQ(crc, 0xBB3D);
}

TEST(ByteCipher, ReloadWrapsCounterAndKeyPosition) {
  TByteCipherState s = Fresh(CounterMax);
  s.KeyPos = 59;
  TransformByte(s, 0x5A);
  const std::uint8_t t = TableByte(CounterMax);
  EXPECT_EQ(s.Counter, CounterMin);
  EXPECT_EQ(s.KeyPos, 0);
  EXPECT_EQ(s.Countdown, ((t & 0x1F) | 1) - 1);
  EXPECT_EQ(s.ReloadDue, s.Countdown == 0);
  // Set to the old counter's table byte, then advanced by the new one's.
  EXPECT_EQ(s.RunningByte, std::uint8_t(t + TableByte(CounterMin)));
}

// Every step adds its input byte to the running key entry in use; every 21st reload since the
// key schedule also adds the table byte it read. Nothing else in the running key moves.
TEST(ByteCipher, RunningKeyTakesInputAndEvery21stTableByte) {
  TByteCipherState s = Fresh(CounterMax - 40);
  int reloads = 0;
  int tableAdds = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::uint8_t a = std::uint8_t(i * 7 + 3);
    const bool reload = s.ReloadDue;
    const std::size_t pos = reload ? (s.KeyPos + 1) % 60 : s.KeyPos;
    const std::uint8_t t = TableByte(s.Counter);
    std::uint8_t before[60];
    std::memcpy(before, s.RunningKey, 60);
    if (reload) ++reloads;
    const bool adds = reload && reloads % 21 == 0;
    TransformByte(s, a);
    before[pos] = std::uint8_t(before[pos] + a + (adds ? t : 0));
    ASSERT_EQ(std::memcmp(before, s.RunningKey, 60), 0) << "byte " << i << ", reload " << reloads;
    ASSERT_EQ(s.KeyPos, pos);
    tableAdds += adds;
  }
  EXPECT_GE(tableAdds, 5);  // the run covered several rounds of 21 reloads
}

// The run decoder must give exactly DecryptByte's output and leave the same state, whatever the
// pieces it is handed and wherever the counter starts.
TEST(ByteCipher, DecryptBytesMatchesDecryptByte) {
  std::vector<std::uint8_t> data(5000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 29 + (i >> 5));
  const struct {
    std::uint16_t counter;
    std::size_t piece;
    bool handSetZeroCountdown;
  } cases[] = {
      {CounterMin, 5000, false}, {CounterMax, 1, false}, {CounterMax - 3, 17, false},
      {62000, 4096, false},      {63000, 3, true},
  };
  for (const auto& c : cases) {
    TByteCipherState one = Fresh(c.counter);
    if (c.handSetZeroCountdown) {
      TransformByte(one, 0);
      one.ReloadDue = false;
      one.Countdown = 0;
    }
    TByteCipherState run = one;
    std::vector<std::uint8_t> expected(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) expected[i] = DecryptByte(one, data[i]);
    std::vector<std::uint8_t> got = data;  // decrypted in place
    for (std::size_t at = 0; at < got.size(); at += c.piece) {
      const std::size_t n = std::min(c.piece, got.size() - at);
      DecryptBytes(run, std::span(got.data() + at, n), got.data() + at);
    }
    EXPECT_EQ(got, expected) << c.counter << "/" << c.piece;
    EXPECT_EQ(std::memcmp(&run, &one, sizeof run), 0) << c.counter << "/" << c.piece;
  }
}

TEST(ByteCipher, DecodedStartCounterStaysInTable) {
  const TByteCipherState s = Fresh(CounterMin);
  for (int b2 = 0; b2 < 256; ++b2)
    for (int b3 = 0; b3 < 256; ++b3) {
      const std::uint16_t c = DecodeStartCounter(s, std::uint8_t(b2), std::uint8_t(b3));
      ASSERT_TRUE(c >= CounterMin && c <= CounterMax) << b2 << "," << b3 << " -> " << c;
    }
}

}  // namespace
}  // namespace kestrane
