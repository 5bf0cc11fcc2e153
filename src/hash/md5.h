#pragma once
// MD5 as RFC 1321 defines it, and the upper-case hexadecimal text form the key derivation uses.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/secure_wipe.h"

namespace kestrane {

struct TMD5Context {
  std::uint32_t State[4];
  std::uint32_t BitCount[2];  // low word, high word
  std::uint8_t Buffer[64];
};

// A digest of a password or of key material is itself secret: every digest wipes itself.
using TMD5Digest = SecretBytes<16>;

void MD5Init(TMD5Context& ctx) noexcept;
// Absorbs data; any length (the 16-bit limit of the original interface does not apply).
void MD5Update(TMD5Context& ctx, std::span<const std::uint8_t> data) noexcept;
// Same digest as MD5Update; kept as the name the callers use for arbitrary lengths.
void MD5UpdateBuffer(TMD5Context& ctx, std::span<const std::uint8_t> data) noexcept;
// Gives the digest and leaves ctx all zero.
TMD5Digest MD5Final(TMD5Context& ctx) noexcept;
// The compression function over one 64-byte block.
void MD5Block(std::uint32_t state[4], const std::uint8_t block[64]) noexcept;

// 32 upper-case hexadecimal digits of a digest, bytes in standard order.
std::string MD5HexOfDigest(const TMD5Digest& digest);
std::string MD5HexOfBuffer(std::span<const std::uint8_t> data);
std::string MD5HexOfString(std::string_view s);

// Binary digest of a byte run.
TMD5Digest MD5Of(std::span<const std::uint8_t> data) noexcept;

}  // namespace kestrane
