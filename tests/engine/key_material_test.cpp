/*
 * Tests the key-material functions against values computed in the test itself: derivation from a
 * password, parsing from hex, and the per-cipher key transforms. Results are compared byte by byte
 * or through an uppercase hex rendering.
 */
#include "engine/key_material.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/constants.h"
#include "engine/errors.h"

namespace kestrane {
namespace {

// Renders each byte as two uppercase hex digits, high nibble first, so key material can be
// compared with hex text.
std::string Hex(const TKeyMaterial& km) {
  static const char d[] = "0123456789ABCDEF";
  std::string s;
  for (auto b : km.Bytes) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

TEST(DeriveKeyMaterial, EmptyPasswordUsesDefaultKeyText) {
  EXPECT_EQ(Hex(DeriveKeyMaterial("")), std::string(DefaultKeyHex()));
  // A single space is a real password, so it must not fall back to the default text.
  EXPECT_NE(DeriveKeyMaterial(" "), DeriveKeyMaterial(""));
}

// The chain written out: D0 = MD5(P), D1 = MD5(P + H0), D2 = MD5(P + H0 + H1), D3 = ...
TEST(DeriveKeyMaterial, IsTheMd5TextChain) {
  const std::string p = "Harbour-Lights 7";
  const std::string h0 = MD5HexOfString(p);
  const std::string h1 = MD5HexOfString(p + h0);
  const std::string h2 = MD5HexOfString(p + h0 + h1);
  const std::string h3 = MD5HexOfString(p + h0 + h1 + h2);
  // Three full digests of 32 hex digits plus 24 digits of the fourth give 120 digits, which is the
  // 60 bytes of key material.
  EXPECT_EQ(Hex(DeriveKeyMaterial(p)), h0 + h1 + h2 + h3.substr(0, 24));
  // This password differs only in letter case.
  EXPECT_NE(DeriveKeyMaterial("harbour-lights 7"), DeriveKeyMaterial(p));
}

TEST(KeyMaterialFromHex, DigitsCaseLengthAndErrors) {
  EXPECT_EQ(KeyMaterialFromHex("abcdef"), KeyMaterialFromHex("ABCDEF"));
  const TKeyMaterial odd = KeyMaterialFromHex("123");
  EXPECT_EQ(odd[0], 0x12);
  // With an odd length the last digit fills a high nibble, so "123" gives 0x12 and 0x30.
  EXPECT_EQ(odd[1], 0x30);
  EXPECT_EQ(odd[2], 0x00);
  EXPECT_EQ(KeyMaterialFromHex(""), TKeyMaterial());
  EXPECT_THROW(KeyMaterialFromHex("12 4"), EIdOmbrixHexError);
  EXPECT_THROW(KeyMaterialFromHex("G0"), EIdOmbrixHexError);
  // Only the first 120 characters are examined.
  const std::string digits(120, 'A');
  EXPECT_NO_THROW(KeyMaterialFromHex(digits + "G"));
  // With 120 'A's the 'G' lies beyond the examined range; with 119 'A's it is the 120th character
  // and is rejected.
  EXPECT_THROW(KeyMaterialFromHex(digits.substr(1) + "G"), EIdOmbrixHexError);
  try {
    KeyMaterialFromHex("zz");
    FAIL();
  } catch (const EIdOmbrixHexError& e) {
    EXPECT_STREQ(e.what(), "Invalid Hex character in string");
  }
}

TEST(CipherKeys, TransformsTouchOnlyTheirBytes) {
  TKeyMaterial km;
  // Multiplying by 37 and adding 11 modulo 256 gives varied bytes, for example km[59] = 2194 mod
  // 256 = 146, so each XOR visibly changes its byte.
  for (std::size_t i = 0; i < 60; ++i) km[i] = std::uint8_t(i * 37 + 11);
  const TCipherKey bf = BlowfishCipherKey(km);
  for (std::size_t i = 0; i < 60; ++i) {
    std::uint8_t expected = km[i];
    // Four bytes 14 apart, starting at 3, are XORed with the last four bytes, taken backward from
    // 59.
    if (i == 3) expected ^= km[59];
    if (i == 17) expected ^= km[58];
    if (i == 31) expected ^= km[57];
    if (i == 45) expected ^= km[56];
    EXPECT_EQ(bf[i], expected) << i;
  }
  const TCipherKey tf = TwofishCipherKey(km);
  for (std::size_t i = 0; i < 60; ++i) {
    // Bytes 4 to 31 are XORed with the bytes 28 places later, 32 to 59; all other bytes stay as
    // they were.
    const std::uint8_t expected = (i >= 4 && i < 32) ? km[i] ^ km[i + 28] : km[i];
    EXPECT_EQ(tf[i], expected) << i;
  }
  EXPECT_EQ(RijndaelCipherKey(km), tf);
}

}  // namespace
}  // namespace kestrane
