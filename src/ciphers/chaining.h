#pragma once
// CBC for whole blocks and the keystream rule for a final partial block, written once for the
// three cipher records. A cipher supplies a policy:
//
//   struct Ops {
//     using State = ...;                      // record with BlockSize, IV, ChainValue
//     static constexpr std::size_t Lanes;     // blocks decrypted side by side
//     static void Encrypt(const State&, const std::uint8_t* in, std::uint8_t* out);
//     static void Decrypt(const State&, const std::uint8_t* in, std::uint8_t* out);
//     // Lanes blocks: out[k] := D(in[k]) xor (k == 0 ? prev : in[k - 1]); in and out disjoint.
//     static void DecryptLanes(const State&, const std::uint8_t* in, std::uint8_t* out,
//                              const std::uint8_t* prev);
//   };
//
// Decryption is the fast direction (it is what the engine does): CBC decryption has no
// dependency between blocks, so several are kept in flight at once.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "base/secure_wipe.h"
#include "ciphers/block_cipher.h"

namespace kestrane::chaining {

// A trailing run of r < B bytes is XORed with E(ChainValue); the chain does not move, so the same
// operation serves both directions.
template <class Ops>
void PartialBlock(const typename Ops::State& s, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t r, std::uint8_t* t) noexcept {
  Ops::Encrypt(s, s.ChainValue, t);
  XorBlock(t, in, out, std::int32_t(r));
}

template <class Ops>
void EncryptCBC(typename Ops::State& s, std::span<const std::uint8_t> in,
                std::uint8_t* out) noexcept {
  constexpr std::size_t B = Ops::State::BlockSize;
  if (in.empty()) return;
  alignas(16) std::uint8_t t[B];
  const std::uint8_t* src = in.data();
  const std::size_t n = in.size() / B;
  for (std::size_t k = 0; k < n; ++k, src += B, out += B) {
    XorBlock(src, s.ChainValue, t, std::int32_t(B));
    Ops::Encrypt(s, t, t);
    std::memcpy(out, t, B);
    std::memcpy(s.ChainValue, t, B);
  }
  if (const std::size_t r = in.size() % B) PartialBlock<Ops>(s, src, out, r, t);
  SecureWipe(t, B);
}

template <class Ops>
void DecryptCBC(typename Ops::State& s, std::span<const std::uint8_t> in,
                std::uint8_t* out) noexcept {
  constexpr std::size_t B = Ops::State::BlockSize;
  constexpr std::size_t L = Ops::Lanes;
  static_assert(L >= 2, "the single-block steps borrow the second lane slot");
  if (in.empty()) return;
  // The ciphertext is copied aside first: out may be the input, and it is the next chain value.
  alignas(16) std::uint8_t saved[L * B];
  const std::uint8_t* src = in.data();
  std::size_t n = in.size() / B;
  for (; n >= L; n -= L, src += L * B, out += L * B) {
    std::memcpy(saved, src, L * B);
    Ops::DecryptLanes(s, saved, out, s.ChainValue);
    std::memcpy(s.ChainValue, saved + (L - 1) * B, B);
  }
  std::uint8_t* t = saved + B;  // second slot: scratch for the single-block steps
  for (; n > 0; --n, src += B, out += B) {
    std::memcpy(saved, src, B);
    Ops::Decrypt(s, saved, t);
    XorBlock(t, s.ChainValue, out, std::int32_t(B));
    std::memcpy(s.ChainValue, saved, B);
  }
  if (const std::size_t r = in.size() % B) PartialBlock<Ops>(s, src, out, r, t);
  SecureWipe(saved, sizeof saved);
}

// Init's tail: IV from the caller, or E(FF..FF) under the new key; the chain starts there.
template <class Ops>
void SetInitialVector(typename Ops::State& s, std::span<const std::uint8_t> iv) noexcept {
  constexpr std::size_t B = Ops::State::BlockSize;
  if (iv.empty()) {
    std::memset(s.IV, 0xFF, B);
    Ops::Encrypt(s, s.IV, s.IV);
  } else {
    std::memcpy(s.IV, iv.data(), B);
  }
  std::memcpy(s.ChainValue, s.IV, B);
}

// The size check shared by every Init: 8 to MaxKeyBits in steps of 8, present in key, and an iv
// that is either absent or at least one block.
template <class State>
bool ValidKeying(std::span<const std::uint8_t> key, std::int32_t keyBits,
                 std::span<const std::uint8_t> iv) noexcept {
  return keyBits > 0 && keyBits <= State::MaxKeyBits && keyBits % 8 == 0 &&
         std::size_t(keyBits / 8) <= key.size() && (iv.empty() || iv.size() >= State::BlockSize);
}

}  // namespace kestrane::chaining
