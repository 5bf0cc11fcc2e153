#include "ciphers/rijndael_hw.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KESTRANE_AES_HW 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace kestrane::aes_hw {

#if KESTRANE_AES_HW

namespace {

bool Detect() noexcept {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (c & bit_AES) && (c & bit_SSE4_1);
}

// Only these functions use the instructions; the rest of the build stays at the baseline ISA.
#define KESTRANE_TARGET_AES __attribute__((target("aes,sse4.1")))

KESTRANE_TARGET_AES inline __m128i Key(const std::uint32_t (*keys)[4], int r) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys[r]));
}

KESTRANE_TARGET_AES inline __m128i Load(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

KESTRANE_TARGET_AES inline void Store(std::uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

bool Available() noexcept {
  static const bool available = Detect();
  return available;
}

// The round keys are the table path's: on a little-endian CPU a column word stored in memory is
// the column's four bytes in AES order, and DecRoundKeys already hold the equivalent inverse
// cipher's keys that AESDEC expects.
KESTRANE_TARGET_AES void EncryptBlock(const TRijndaelState& s, const std::uint8_t* in,
                                      std::uint8_t* out) noexcept {
  const int rounds = s.Rounds;
  __m128i x = _mm_xor_si128(Load(in), Key(s.EncRoundKeys, 0));
  for (int r = 1; r < rounds; ++r) x = _mm_aesenc_si128(x, Key(s.EncRoundKeys, r));
  Store(out, _mm_aesenclast_si128(x, Key(s.EncRoundKeys, rounds)));
}

KESTRANE_TARGET_AES void DecryptBlock(const TRijndaelState& s, const std::uint8_t* in,
                                      std::uint8_t* out) noexcept {
  const int rounds = s.Rounds;
  __m128i x = _mm_xor_si128(Load(in), Key(s.DecRoundKeys, rounds));
  for (int r = rounds - 1; r > 0; --r) x = _mm_aesdec_si128(x, Key(s.DecRoundKeys, r));
  Store(out, _mm_aesdeclast_si128(x, Key(s.DecRoundKeys, 0)));
}

KESTRANE_TARGET_AES void DecryptLanes(const TRijndaelState& s, const std::uint8_t* in,
                                      std::uint8_t* out, const std::uint8_t* prev) noexcept {
  const int rounds = s.Rounds;
  __m128i k = Key(s.DecRoundKeys, rounds);
  __m128i x0 = _mm_xor_si128(Load(in), k);
  __m128i x1 = _mm_xor_si128(Load(in + 16), k);
  __m128i x2 = _mm_xor_si128(Load(in + 32), k);
  __m128i x3 = _mm_xor_si128(Load(in + 48), k);
  __m128i x4 = _mm_xor_si128(Load(in + 64), k);
  __m128i x5 = _mm_xor_si128(Load(in + 80), k);
  __m128i x6 = _mm_xor_si128(Load(in + 96), k);
  __m128i x7 = _mm_xor_si128(Load(in + 112), k);
  for (int r = rounds - 1; r > 0; --r) {
    k = Key(s.DecRoundKeys, r);
    x0 = _mm_aesdec_si128(x0, k);
    x1 = _mm_aesdec_si128(x1, k);
    x2 = _mm_aesdec_si128(x2, k);
    x3 = _mm_aesdec_si128(x3, k);
    x4 = _mm_aesdec_si128(x4, k);
    x5 = _mm_aesdec_si128(x5, k);
    x6 = _mm_aesdec_si128(x6, k);
    x7 = _mm_aesdec_si128(x7, k);
  }
  // The last round key and the chaining XOR fold into one: AESDECLAST xors its key operand.
  k = Key(s.DecRoundKeys, 0);
  Store(out, _mm_aesdeclast_si128(x0, _mm_xor_si128(k, Load(prev))));
  Store(out + 16, _mm_aesdeclast_si128(x1, _mm_xor_si128(k, Load(in))));
  Store(out + 32, _mm_aesdeclast_si128(x2, _mm_xor_si128(k, Load(in + 16))));
  Store(out + 48, _mm_aesdeclast_si128(x3, _mm_xor_si128(k, Load(in + 32))));
  Store(out + 64, _mm_aesdeclast_si128(x4, _mm_xor_si128(k, Load(in + 48))));
  Store(out + 80, _mm_aesdeclast_si128(x5, _mm_xor_si128(k, Load(in + 64))));
  Store(out + 96, _mm_aesdeclast_si128(x6, _mm_xor_si128(k, Load(in + 80))));
  Store(out + 112, _mm_aesdeclast_si128(x7, _mm_xor_si128(k, Load(in + 96))));
}

#else  // no AES instructions on this target

bool Available() noexcept { return false; }
void EncryptBlock(const TRijndaelState&, const std::uint8_t*, std::uint8_t*) noexcept {}
void DecryptBlock(const TRijndaelState&, const std::uint8_t*, std::uint8_t*) noexcept {}
void DecryptLanes(const TRijndaelState&, const std::uint8_t*, std::uint8_t*,
                  const std::uint8_t*) noexcept {}

#endif

}  // namespace kestrane::aes_hw
