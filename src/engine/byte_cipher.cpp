#include "engine/byte_cipher.h"

#include <algorithm>
#include <array>

#include "engine/byte_cipher_step.h"
#include "engine/constants.h"

namespace kestrane {
namespace {

using byte_cipher_detail::Absorb;
using byte_cipher_detail::Advance;
using byte_cipher_detail::Reload;
using byte_cipher_detail::TableByte;

constexpr std::array<std::uint8_t, 256> MakeReverseTable() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i)
      if (b & (1u << i)) r |= 0x80u >> i;
    t[b] = std::uint8_t(r);
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> kReverse = MakeReverseTable();

// The substitutions with the bit reversals of DecryptByte folded in, for the run decoder.
struct FoldedTables {
  std::uint8_t In[256];   // InTable[ReverseBits(x)]
  std::uint8_t Out[256];  // ReverseBits(OutTable[v])
  FoldedTables() noexcept {
    for (std::size_t i = 0; i < 256; ++i) {
      In[i] = InTable[kReverse[i]];
      Out[i] = kReverse[OutTable[i]];
    }
  }
};

const FoldedTables& Folded() noexcept {
  static const FoldedTables tables;
  return tables;
}

}  // namespace

std::uint8_t ReverseBits(std::uint8_t b) noexcept { return kReverse[b]; }

std::uint16_t Crc16Update(std::uint16_t crc, std::uint8_t b) noexcept {
  crc ^= b;
  for (int i = 0; i < 8; ++i) crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : crc >> 1;
  return crc;
}

void InitByteCipher(TByteCipherState& state, const TKeyMaterial& key) noexcept {
  std::uint16_t crc = ByteCipherCrcSeed;
  for (std::size_t i = 0; i < KeyMaterialSize; ++i) crc = Crc16Update(crc, key[i]);
  for (std::size_t i = 0; i < KeyMaterialSize; ++i)
    state.RunningKey[i] = std::uint8_t(key[i] ^ (i % 2 == 0 ? crc & 0xFF : crc >> 8));
  state.KeyPos = 0;
  state.ReloadCount = 0;
  state.Countdown = 0;
  state.ReloadDue = true;
  state.RunningByte = 0;
  state.Counter = CounterMin;
}

std::uint16_t DecodeStartCounter(const TByteCipherState& state, std::uint8_t b2,
                                 std::uint8_t b3) noexcept {
  const std::uint8_t* k = state.RunningKey;
  const std::uint8_t hi =
      std::uint8_t((std::uint8_t((ReverseBits(b3) ^ k[8]) - k[6]) ^ k[1]) + 0xE0);
  const std::uint8_t lo = std::uint8_t(std::uint8_t((ReverseBits(b2) ^ k[4]) - k[2]) ^ k[0]);
  const std::uint16_t v = std::uint16_t(hi << 8 | lo);
  // Identity on CounterMin..CounterMax; anything else (a wrong key or a damaged header) is folded
  // into that range, so the table is never read outside its entries.
  return std::uint16_t(CounterMin + std::uint16_t(v - CounterMin) % CounterTableSize);
}

std::uint8_t TransformByte(TByteCipherState& state, std::uint8_t a) noexcept {
  Advance(state);
  const std::uint8_t p = std::uint8_t(state.KeyPos);
  std::uint8_t v = std::uint8_t(InTable[a] ^ state.RunningKey[p]);
  v = std::uint8_t(v - (p + 0x20));
  v = std::uint8_t(v ^ ((state.Counter >> 8) + 0x20));
  v = std::uint8_t(v - (state.Counter & 0xFF));
  v = std::uint8_t(v ^ state.RunningByte);
  v = std::uint8_t(v - state.Countdown);
  const std::uint8_t result = OutTable[v];
  Absorb(state, a);
  return result;
}

std::uint8_t DecryptByte(TByteCipherState& state, std::uint8_t x) noexcept {
  return ReverseBits(TransformByte(state, ReverseBits(x)));
}

// DecryptByte, unrolled per run: between two reloads the key position, the counter and the
// table byte stay fixed, so only the running key entry and the running byte move.
void DecryptBytes(TByteCipherState& state, std::span<const std::uint8_t> in,
                  std::uint8_t* out) noexcept {
  const FoldedTables& f = Folded();
  const std::uint8_t* src = in.data();
  std::size_t left = in.size();
  while (left > 0) {
    if (state.ReloadDue) Reload(state);
    // A countdown of 0 outside a reload only arises from a hand-set state; it wraps like the
    // byte counter it is.
    const unsigned countdown = state.Countdown == 0 ? 256u : state.Countdown;
    const std::size_t run = std::min<std::size_t>(countdown, left);
    const std::uint8_t p = std::uint8_t(state.KeyPos);
    const std::uint8_t c1 = std::uint8_t(p + 0x20);
    const std::uint8_t c2 = std::uint8_t((state.Counter >> 8) + 0x20);
    const std::uint8_t c3 = std::uint8_t(state.Counter & 0xFF);
    const std::uint8_t tb = TableByte(state.Counter);
    std::uint8_t key = state.RunningKey[p];
    std::uint8_t rb = state.RunningByte;
    unsigned cd = countdown;
    for (std::size_t j = 0; j < run; ++j) {
      const std::uint8_t x = src[j];
      --cd;
      std::uint8_t v = std::uint8_t(f.In[x] ^ key);
      v = std::uint8_t(v - c1);
      v = std::uint8_t(v ^ c2);
      v = std::uint8_t(v - c3);
      v = std::uint8_t(v ^ rb);
      v = std::uint8_t(v - cd);
      out[j] = f.Out[v];
      key = std::uint8_t(key + kReverse[x]);
      rb = std::uint8_t(rb + tb);
    }
    state.RunningKey[p] = key;
    state.RunningByte = rb;
    state.Countdown = std::uint8_t(cd);
    if (cd == 0) state.ReloadDue = true;
    src += run;
    out += run;
    left -= run;
  }
}

}  // namespace kestrane
