#pragma once
// ChaCha20 and the ChaCha20-Poly1305 AEAD of RFC 8439, in place and without allocation. Not part
// of any file format here: the page seals what it keeps in the browser's storage with it, since
// WebAssembly runs it several times faster than the browser's own crypto gives a worker its bytes
// back (each call there copies its input and allocates its output).
#include <array>
#include <cstdint>
#include <span>

namespace kestrane {

using TChaChaKey = std::array<std::uint8_t, 32>;
using TChaChaNonce = std::array<std::uint8_t, 12>;
using TPolyTag = std::array<std::uint8_t, 16>;

// XORs data with the keystream from block counter on. At most 2^32 blocks per key and nonce.
void ChaCha20Xor(const TChaChaKey& key, const TChaChaNonce& nonce, std::uint32_t counter,
                 std::span<std::uint8_t> data) noexcept;

// Encrypts data in place and gives the tag over aad and the ciphertext.
TPolyTag SealChaCha20Poly1305(const TChaChaKey& key, const TChaChaNonce& nonce,
                              std::span<const std::uint8_t> aad,
                              std::span<std::uint8_t> data) noexcept;

// Checks tag over aad and the ciphertext, then decrypts data in place; false, data untouched, when
// the tag does not match.
bool OpenChaCha20Poly1305(const TChaChaKey& key, const TChaChaNonce& nonce,
                          std::span<const std::uint8_t> aad, std::span<std::uint8_t> data,
                          const TPolyTag& tag) noexcept;

}  // namespace kestrane
