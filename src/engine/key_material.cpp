/*
 * Turns a password into 60 bytes of key material, then into cipher keys and a check digest.
 * DeriveKeyMaterial builds a hex text by chained hashing and reads it through KeyMaterialFromHex;
 * the cipher-key functions copy the material and XOR later bytes into earlier ones.
 */
#include "engine/key_material.h"

#include <string>

#include "engine/constants.h"
#include "engine/errors.h"

namespace kestrane {

TKeyMaterial KeyMaterialFromHex(std::string_view text) {
  TKeyMaterial key;
  // Two digits fill one byte, so 120 digits fill all 60 and keep key[i / 2] in range; digits past
  // 120 are neither read nor checked.
  const std::size_t digits = text.size() < 120 ? text.size() : 120;
  for (std::size_t i = 0; i < digits; ++i) {
    const char c = text[i];
    unsigned nibble;
    if (c >= '0' && c <= '9') {
      nibble = unsigned(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      nibble = unsigned(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      nibble = unsigned(c - 'a' + 10);
    } else {
      throw EIdOmbrixHexError();  // key is wiped on the way out
    }
    // Even digits fill the high half: "A1" makes key[0] 0xA0, then 0xA1.
    key[i / 2] |= std::uint8_t(i % 2 == 0 ? nibble << 4 : nibble);
  }
  return key;
}

TKeyMaterial DeriveKeyMaterial(std::string_view password) {
  if (password.empty()) return KeyMaterialFromHex(DefaultKeyHex());
  // Both texts are sized once, so no reallocation leaves secret-derived text in freed memory;
  // they are wiped on every path, an allocation failure included.
  struct WipedText {
    std::string Text;
    ~WipedText() { SecureWipeString(Text); }
  } text, input;
  text.Text.reserve(160);
  input.Text.reserve(password.size() + 160);
  // Each round hashes the password followed by all text so far and appends that.
  while (text.Text.size() < 120) {
    input.Text.assign(password);
    input.Text += text.Text;
    WipedText next{MD5HexOfString(input.Text)};
    text.Text += next.Text;
  }
  return KeyMaterialFromHex(text.Text);
}

TCipherKey BlowfishCipherKey(const TKeyMaterial& km) noexcept {
  TCipherKey k = km;
  // Bytes 59 down to 56 go into bytes 3, 17, 31 and 45; every other byte is km's.
  k[3] = km[3] ^ km[59];
  k[17] = km[17] ^ km[58];
  k[31] = km[31] ^ km[57];
  k[45] = km[45] ^ km[56];
  return k;
}

TCipherKey TwofishCipherKey(const TKeyMaterial& km) noexcept {
  TCipherKey k = km;
  // Folds bytes 32..59 into 4..31, e.g. k[4] = km[4] ^ km[32]; bytes 0..3 and 32..59 stay as km's.
  for (std::size_t i = 32; i < 60; ++i) k[i - 28] = k[i - 28] ^ km[i];
  return k;
}

TCipherKey RijndaelCipherKey(const TKeyMaterial& km) noexcept { return TwofishCipherKey(km); }

TMD5Digest KeyCheckDigest(const TKeyMaterial& km) noexcept {
  return MD5Of(std::span<const std::uint8_t>(km.data(), km.size()));
}

}  // namespace kestrane
