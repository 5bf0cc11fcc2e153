// Published test vectors, both directions, for every key size each cipher takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ciphers/blowfish.h"
#include "ciphers/rijndael.h"
#include "ciphers/twofish.h"
#include "hex.h"

namespace kestrane {
namespace {

using test::Hex;
using test::ToHex;

// One block's known answer as hex text. The key's length in bytes sets the key size given to Init.
struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Keys the state with the whole key and checks one encryption against the expected block, then one
// decryption of that block. Both comparisons go through ToHex's upper case, so every table entry
// must be written in upper case.
template <class State>
void CheckVector(const Vector& v) {
  const auto key = Hex(v.key), plain = Hex(v.plain);
  State s;
  Init(s, key, std::int32_t(key.size() * 8));
  // Sized to the cipher's block: 8 bytes for Blowfish, 16 for Twofish and Rijndael.
  std::uint8_t out[State::BlockSize];
  EncryptBlock(s, plain.data(), out);
  EXPECT_EQ(ToHex(out, sizeof out), v.cipher) << "key " << v.key;
  const auto cipher = Hex(v.cipher);
  // The same buffer is reused, so decrypting overwrites the ciphertext just compared.
  DecryptBlock(s, cipher.data(), out);
  EXPECT_EQ(ToHex(out, sizeof out), v.plain) << "key " << v.key;
}

// The ECB set for 64-bit keys, then one plaintext under keys of 1 to 24 bytes.
TEST(Blowfish, PublishedVectors) {
  // Every key here is 8 bytes, so this table runs under 64-bit keys only.
  static const Vector kEcb[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
      {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
      {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
      {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
      {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
      {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
      {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
      {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
      {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
      {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
      {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
      {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
      {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
      {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
      {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
      {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
      {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
      {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
      {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
      {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
      {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
      {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
      {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
      {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
      {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
      {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
  };
  for (const auto& v : kEcb) CheckVector<TBlowfishState>(v);

  // Index n-1 holds the expected ciphertext for a key of the first n bytes of keyText.
  static const char* const kSetKeyCipher[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
      "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
      "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
      "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
      "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
  };
  // 24 bytes as hex; each key below is a prefix of it.
  const std::string keyText = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
  for (std::size_t n = 1; n <= 24; ++n) {
    // Two hex digits per byte: for example, n = 3 takes the first six characters, a 24-bit key.
    const std::string key = keyText.substr(0, 2 * n);
    CheckVector<TBlowfishState>({key.c_str(), "FEDCBA9876543210", kSetKeyCipher[n - 1]});
  }
  // The longest key: 56 bytes, so P14 to P17 take key bytes 0 to 15 again.
  CheckVector<TBlowfishState>(
      {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677"
       "04689104C2FD3B2F584023641ABA61761F1F1F1F0E0E0E0E"
       "FFFFFFFFFFFFFFFF",
       "FEDCBA9876543210", "C04504012E4E1F53"});
}

// The same vector set's CBC example: 16-byte key, 8-byte vector; the first three whole blocks.
TEST(Blowfish, PublishedCbcVector) {
  // 16 bytes, so Init is given 128 bits.
  const auto key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
  const auto iv = Hex("FEDCBA9876543210");
  // 29 bytes; only the first 24, three whole Blowfish blocks, are encrypted, and the last 5 are
  // left out.
  const auto plain = Hex("37363534333231204E6F77206973207468652074696D6520666F722000");
  TBlowfishState s;
  Init(s, key, 128, iv);
  std::vector<std::uint8_t> out(24);
  // A 24-byte span limits the run to the three whole blocks.
  EncryptCBC(s, std::span(plain.data(), 24), out.data());
  EXPECT_EQ(ToHex(out.data(), 24), "6B77B4D63006DEE605B156E27403979358DEB9E7154616D9");
  // Reset rewinds the chain to the vector, so the same state can decrypt what it just encrypted.
  Reset(s);
  // Decrypts in place; input and output share one buffer.
  DecryptCBC(s, out, out.data());
  EXPECT_EQ(ToHex(out.data(), 24), ToHex(plain.data(), 24));
}

// Known answers of the cipher's paper for 128, 192 and 256 bits, and its iterated test: 49
// encryptions, each plaintext the previous ciphertext, each key the previous plaintext followed
// by the start of the previous key.
TEST(Twofish, PublishedVectors) {
  // Two entries for each key length: 16, 24 and 32 bytes.
  static const Vector kKnown[] = {
      {"00000000000000000000000000000000", "00000000000000000000000000000000",
       "9F589F5CF6122C32B6BFEC2F2AE8C35A"},
      {"9F589F5CF6122C32B6BFEC2F2AE8C35A", "D491DB16E7B1C39E86CB086B789F5419",
       "019F9809DE1711858FAAC3A3BA20FBC3"},
      {"0123456789ABCDEFFEDCBA98765432100011223344556677", "00000000000000000000000000000000",
       "CFD1D2E5A9BE9CDF501F13B892BD2248"},
      {"FB66522C332FCC4C042ABE32FA9E902FDEA4F3DA75EC7A8E", "F0AB73301125FA21EF70BE5385FB76B6",
       "E75449212BEEF9F4A390BD860A640941"},
      {"0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF",
       "00000000000000000000000000000000", "37527BE0052334B89F0CFCCAE87CFA20"},
      {"248A7F3528B168ACFDD1386E3F51E30C2E2158BC3E5FC714C1EEECA0EA696D48",
       "431058F4DBC7F734DA4F02F04CC4F459", "37FE26FF1CF66175F5DDF4C33B97A205"},
  };
  for (const auto& v : kKnown) CheckVector<TTwofishState>(v);

  // Each iterated run starts from an all-zero key and plaintext, and its expected value is the
  // ciphertext of the 49th step.
  const struct {
    std::size_t keyBytes;
    const char* final;
  } kIterated[] = {{16, "5D9D4EEFFA9151575524F115815A12E0"},
                   {24, "E75449212BEEF9F4A390BD860A640941"},
                   {32, "37FE26FF1CF66175F5DDF4C33B97A205"}};
  for (const auto& it : kIterated) {
    std::vector<std::uint8_t> key(it.keyBytes, 0), plain(16, 0), cipher(16);
    TTwofishState s;
    for (int i = 0; i < 49; ++i) {
      // Rekeys at every step; the key stays at its fixed byte count.
      Init(s, key, std::int32_t(key.size() * 8));
      EncryptBlock(s, plain.data(), cipher.data());
      // Putting the 16-byte plaintext in front and cutting back to keyBytes keeps the first
      // keyBytes-16 bytes of the old key. For a 24-byte key, that is the plaintext and then 8 old
      // key bytes. For a 16-byte key, none of the old key stays.
      key.insert(key.begin(), plain.begin(), plain.end());
      key.resize(it.keyBytes);
      // The ciphertext becomes the next plaintext; after the last step, cipher still holds the
      // final result.
      plain = cipher;
    }
    EXPECT_EQ(ToHex(cipher.data(), 16), it.final) << it.keyBytes;
  }
}

// FIPS-197 appendix C, on the table path and, where the CPU has them, the AES instructions.
TEST(Rijndael, Fips197AppendixC) {
  // One plaintext under 128-, 192- and 256-bit keys.
  static const Vector kFips[] = {
      {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
       "69C4E0D86A7B0430D8CDB78070B4C55A"},
      {"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
       "DDA97CA4864CDFE06EAF70A0EC0D7191"},
      {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
       "00112233445566778899AABBCCDDEEFF", "8EA2B7CA516745BFEAFC49904B496089"},
  };
  // The chosen path outlives this test, so it is saved here and put back at the end.
  const RijndaelPath original = RijndaelActivePath();
  for (RijndaelPath path : {RijndaelPath::Table, RijndaelPath::Hardware}) {
    // RijndaelSelectPath returns false for a path this CPU cannot take, so a machine without the
    // instructions runs only the table path and does not fail.
    if (!RijndaelSelectPath(path)) continue;
    SCOPED_TRACE(path == RijndaelPath::Table ? "table path" : "hardware path");
    for (const auto& v : kFips) CheckVector<TRijndaelState>(v);
  }
  RijndaelSelectPath(original);
}

}  // namespace
}  // namespace kestrane
