// RFC 8439's vectors for ChaCha20 (2.4.2) and the AEAD (2.8.2), and what a changed byte does.
#include "ciphers/chacha20_poly1305.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hex.h"

namespace kestrane {
namespace {

using test::Hex;
using test::ToHex;

const std::string kSunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
    "sunscreen would be it.";

// Copies the decoded bytes into a zeroed array. std::copy does no bounds check, so the hex must
// not decode to more bytes than the array holds.
template <class Array>
Array ArrayOf(const char* hex) {
  Array a{};
  const auto bytes = Hex(hex);
  std::copy(bytes.begin(), bytes.end(), a.begin());
  return a;
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ChaCha20, EncryptionVector) {
  const auto key =
      ArrayOf<TChaChaKey>("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const auto nonce = ArrayOf<TChaChaNonce>("000000000000004a00000000");
  auto data = Bytes(kSunscreen);
  ChaCha20Xor(key, nonce, 1, data);
  EXPECT_EQ(ToHex(data.data(), data.size()),
            "6E2E359A2568F98041BA0728DD0D6981E97E7AEC1D4360C20A27AFCCFD9FAE0B"
            "F91B65C5524733AB8F593DABCD62B3571639D624E65152AB8F530C359F0861D8"
            "07CA0DBF500D6A6156A38E088A22B65E52BC514D16CCF806818CE91AB7793736"
            "5AF90BBF74A35BE6B40B8EEDF2785E42874D");
}

// The key, nonce and aad of the published AEAD vector. The round-trip test reuses the key and
// nonce but seals with an empty aad.
struct Aead {
  TChaChaKey Key =
      ArrayOf<TChaChaKey>("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  TChaChaNonce Nonce = ArrayOf<TChaChaNonce>("070000004041424344454647");
  std::vector<std::uint8_t> Aad = Hex("50515253c0c1c2c3c4c5c6c7");
};

TEST(ChaCha20Poly1305, SealVectorAndOpenIt) {
  const Aead v;
  auto data = Bytes(kSunscreen);
  // Seal encrypts data in place and returns the tag apart from it, so the ciphertext and the tag
  // are compared separately.
  const TPolyTag tag = SealChaCha20Poly1305(v.Key, v.Nonce, v.Aad, data);
  EXPECT_EQ(ToHex(data.data(), data.size()),
            "D31A8D34648E60DB7B86AFBC53EF7EC2A4ADED51296E08FEA9E2B5A736EE62D6"
            "3DBEA45E8CA9671282FAFB69DA92728B1A71DE0A9E060B2905D6A5B67ECD3B36"
            "92DDBD7F2D778B8C9803AEE328091B58FAB324E4FAD675945585808B4831D7BC"
            "3FF4DEF08E4B7A9DE576D26586CEC64B6116");
  EXPECT_EQ(ToHex(tag.data(), tag.size()), "1AE10B594F09E26A7E902ECBD0600691");
  // Opening the sealed buffer in place must succeed and turn it back into the plaintext.
  ASSERT_TRUE(OpenChaCha20Poly1305(v.Key, v.Nonce, v.Aad, data, tag));
  EXPECT_EQ(std::string(data.begin(), data.end()), kSunscreen);
}

// Every length around the block sizes of both halves comes back whole; a changed byte of the
// ciphertext, the tag, the aad or the nonce is refused and leaves the data as it was.
TEST(ChaCha20Poly1305, RoundTripsAndRefusesChanges) {
  const Aead v;
  // 0 is the empty input; 15, 16 and 17 sit around the 16-byte Poly1305 block; 63, 64 and 65 sit
  // around the 64-byte ChaCha20 block; 1000 spans many of both.
  for (const std::size_t size : {0, 1, 15, 16, 17, 63, 64, 65, 1000}) {
    std::vector<std::uint8_t> plain(size);
    // A pattern that differs from byte to byte, so an all-zero keystream or a skipped block would
    // show.
    for (std::size_t i = 0; i < size; ++i) plain[i] = std::uint8_t(i * 7 + 1);
    auto data = plain;
    const TPolyTag tag = SealChaCha20Poly1305(v.Key, v.Nonce, {}, data);
    // An empty input gives an empty ciphertext that always equals the plaintext, so this check
    // applies only when there is data.
    if (size) {
      EXPECT_NE(data, plain) << size;
    }
    const auto sealed = data;
    enum Change { Ciphertext, Tag, AadAdded, Nonce };
    for (const Change change : {Ciphertext, Tag, AadAdded, Nonce}) {
      // An empty ciphertext has no byte to flip, so that size tries only the other three changes.
      if (change == Ciphertext && size == 0) continue;
      auto copy = sealed;
      TPolyTag t = tag;
      TChaChaNonce n = v.Nonce;
      std::vector<std::uint8_t> aad;
      switch (change) {
        case Ciphertext:
          // Flips the lowest bit of the middle byte; size/2 is in range because size is non-zero
          // here.
          copy[size / 2] ^= 1;
          break;
        case Tag:
          t[15] ^= 0x80;
          break;
        case AadAdded:
          // One zero byte of aad where none was sealed: even a zero-valued byte changes the
          // authenticated input.
          aad = {0};
          break;
        case Nonce:
          n[11] ^= 1;
          break;
      }
      EXPECT_FALSE(OpenChaCha20Poly1305(v.Key, n, aad, copy, t)) << change << " " << size;
      // A flipped ciphertext byte already differs from sealed, so only the other three changes can
      // show that a refused open left the buffer alone.
      if (change != Ciphertext) {
        EXPECT_EQ(copy, sealed) << change << " " << size;
      }
    }
    // After all the refusals, the untouched data still opens with the original nonce and tag.
    ASSERT_TRUE(OpenChaCha20Poly1305(v.Key, v.Nonce, {}, data, tag)) << size;
    EXPECT_EQ(data, plain) << size;
  }
}

}  // namespace
}  // namespace kestrane
