/*
 * Combines two byte runs with exclusive-or, byte by byte, for the block ciphers.
 */
#include "ciphers/block_cipher.h"

namespace kestrane {

void XorBlock(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst,
              std::int32_t count) noexcept {
  for (std::int32_t i = 0; i < count; ++i) dst[i] = std::uint8_t(a[i] ^ b[i]);
}

}  // namespace kestrane
