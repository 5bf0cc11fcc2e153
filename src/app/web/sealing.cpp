// The page's private copy sealed at rest (private_file.js): each record encrypted and
// authenticated in place in the module's memory, where the worker reads it from and writes it to
// the private file, so no record costs the browser a new buffer. The key is made by the worker
// and lives in this memory only.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <span>

#include "base/secure_wipe.h"
#include "ciphers/chacha20_poly1305.h"

namespace kestrane::web {
namespace {

// A record is its 4-byte length (authenticated, not encrypted), its bytes and its tag; its number
// is its nonce.
constexpr std::size_t kLengthSize = 4;

TChaChaNonce NonceOf(double record) {
  TChaChaNonce nonce{};
  auto n = std::uint64_t(record);
  for (std::size_t i = 4; i < nonce.size(); ++i, n >>= 8) nonce[i] = std::uint8_t(n);
  return nonce;
}

TChaChaKey KeyAt(const std::uint8_t* key) {
  TChaChaKey k;
  std::memcpy(k.data(), key, k.size());
  return k;
}

}  // namespace
}  // namespace kestrane::web

using namespace kestrane;
using namespace kestrane::web;

extern "C" {

// Seals the record at `record` in place: its length, then length bytes, then room for the tag.
EMSCRIPTEN_KEEPALIVE void kw_seal(const std::uint8_t* key, double number, std::uint8_t* record,
                                  int length) {
  TChaChaKey k = KeyAt(key);
  const TPolyTag tag = SealChaCha20Poly1305(k, NonceOf(number), std::span(record, kLengthSize),
                                            std::span(record + kLengthSize, std::size_t(length)));
  std::memcpy(record + kLengthSize + length, tag.data(), tag.size());
  SecureWipeObject(k);
}

// Opens a record sealed so in place; 0 when it is not the one sealed under this key and number.
EMSCRIPTEN_KEEPALIVE int kw_unseal(const std::uint8_t* key, double number, std::uint8_t* record,
                                   int length) {
  TChaChaKey k = KeyAt(key);
  TPolyTag tag;
  std::memcpy(tag.data(), record + kLengthSize + length, tag.size());
  const bool ok = OpenChaCha20Poly1305(k, NonceOf(number), std::span(record, kLengthSize),
                                       std::span(record + kLengthSize, std::size_t(length)), tag);
  SecureWipeObject(k);
  return ok ? 1 : 0;
}

}  // extern "C"
