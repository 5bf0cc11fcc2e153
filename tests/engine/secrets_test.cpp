// Secrets are wiped when their owner ends, also when an exception leaves the scope.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "base/secure_wipe.h"
#include "ciphers/rijndael.h"
#include "engine/byte_cipher.h"
#include "engine/key_material.h"
#include "engine/stream_common.h"

namespace kestrane {
namespace {

template <class T>
bool AllBytes(const T& object, std::uint8_t value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&object);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    if (p[i] != value) return false;
  return true;
}

TEST(Secrets, KeyMaterialIsWipedWhenItEnds) {
  alignas(TKeyMaterial) std::uint8_t storage[sizeof(TKeyMaterial)];
  auto* km = new (storage) TKeyMaterial(DeriveKeyMaterial("Harbour-Lights 7"));
  ASSERT_FALSE(AllBytes(*km, 0xFF));
  km->~TKeyMaterial();
  for (std::uint8_t b : storage) ASSERT_EQ(b, 0xFF);
}

TEST(Secrets, CipherRecordsAreWipedWhenAnExceptionLeaves) {
  const TKeyMaterial km = DeriveKeyMaterial("Harbour-Lights 7");
  TByteCipherState byteState;
  TRijndaelState aes;
  try {
    InitByteCipher(byteState, km);
    WipeOnExit<TByteCipherState> wipe(byteState);
    const TCipherKey k = RijndaelCipherKey(km);
    Init(aes, std::span<const std::uint8_t>(k.data(), 32), 256);
    stream_detail::BurnOnExit<TRijndaelState> burn(aes);
    throw std::runtime_error("a failing write");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(AllBytes(byteState, 0xFF));
  EXPECT_TRUE(AllBytes(aes.EncRoundKeys, 0xFF));
  EXPECT_TRUE(AllBytes(aes.DecRoundKeys, 0xFF));
  EXPECT_TRUE(AllBytes(aes.IV, 0xFF));
  EXPECT_EQ(aes.Rounds, 0);
}

}  // namespace
}  // namespace kestrane
