#pragma once
// The 60-byte key material derived from the password, and the cipher keys formed from it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/secure_wipe.h"
#include "hash/md5.h"

namespace kestrane {

inline constexpr std::size_t KeyMaterialSize = 60;
using TKeyMaterial = SecretBytes<KeyMaterialSize>;
using TCipherKey = SecretBytes<KeyMaterialSize>;

// An empty password selects DefaultKeyHex(); any other goes through the MD5 text chain.
// The password is taken as its 8-bit bytes, exactly as typed.
TKeyMaterial DeriveKeyMaterial(std::string_view password);

// Reads up to 120 hexadecimal digits (either case); throws EIdOmbrixHexError on another
// character among them. Missing digits leave zero bits.
TKeyMaterial KeyMaterialFromHex(std::string_view text);

TCipherKey BlowfishCipherKey(const TKeyMaterial& km) noexcept;
TCipherKey TwofishCipherKey(const TKeyMaterial& km) noexcept;
TCipherKey RijndaelCipherKey(const TKeyMaterial& km) noexcept;  // same bytes as Twofish's

// MD5 of the key material itself: the password check value of a stream.
TMD5Digest KeyCheckDigest(const TKeyMaterial& km) noexcept;

}  // namespace kestrane
