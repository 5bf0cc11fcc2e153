// Secrets wipe themselves when they end: each secret-bearing type on its own, and everything a
// decryption pass kept in its workspace, read back after the engine has returned.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ciphers/blowfish.h"
#include "ciphers/rijndael.h"
#include "ciphers/twofish.h"
#include "engine/byte_cipher.h"
#include "engine/digest.h"
#include "engine/key_material.h"
#include "engine/stream_common.h"
#include "engine/workspace.h"
#include "fixtures.h"
#include "stream_helpers.h"

namespace kestrane {
namespace {

using testing::Decrypt;
using testing::Fixtures;
using testing::FixtureStream;

bool AllBytes(const std::uint8_t* p, std::size_t n, std::uint8_t value) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != value) return false;
  return true;
}

const TKeyMaterial& Key() {
  static const TKeyMaterial key = DeriveKeyMaterial("Harbour-Lights 7");
  return key;
}

// Builds a T in storage the test keeps, puts secrets into it by real use, ends it, and expects
// nothing but 0xFF left behind.
template <class T, class Use>
void ExpectWipedWhenItEnds(const char* name, Use use) {
  std::vector<std::uint8_t> storage(sizeof(T) + alignof(T));
  void* place = storage.data();
  std::size_t space = storage.size();
  auto* bytes = static_cast<std::uint8_t*>(std::align(alignof(T), sizeof(T), place, space));
  T* object = ::new (bytes) T();
  use(*object);
  ASSERT_FALSE(AllBytes(bytes, sizeof(T), 0xFF)) << name << " was not used";
  object->~T();
  EXPECT_TRUE(AllBytes(bytes, sizeof(T), 0xFF)) << name << " keeps secrets after it ends";
}

TEST(Secrets, EachSecretTypeWipesItselfWhenItEnds) {
  const std::span<const std::uint8_t> key(Key().data(), Key().size());
  ExpectWipedWhenItEnds<TKeyMaterial>("TKeyMaterial", [](TKeyMaterial& k) { k = Key(); });
  ExpectWipedWhenItEnds<TBlowfishState>("TBlowfishState",
                                        [&](TBlowfishState& s) { Init(s, key.first(56), 448); });
  ExpectWipedWhenItEnds<TTwofishState>("TTwofishState",
                                       [&](TTwofishState& s) { Init(s, key.first(32), 256); });
  ExpectWipedWhenItEnds<TRijndaelState>("TRijndaelState",
                                        [&](TRijndaelState& s) { Init(s, key.first(32), 256); });
  ExpectWipedWhenItEnds<TByteCipherState>("TByteCipherState",
                                          [](TByteCipherState& s) { InitByteCipher(s, Key()); });
  ExpectWipedWhenItEnds<TDigestState>("TDigestState", [&](TDigestState& s) {
    DigestInit(s);
    DigestUpdate(s, key);
  });
  ExpectWipedWhenItEnds<TMD5Digest>("TMD5Digest", [](TMD5Digest& d) { d = KeyCheckDigest(Key()); });
  ExpectWipedWhenItEnds<TDigest>("TDigest", [](TDigest& d) {
    TDigestState s;
    DigestInit(s);
    d = DigestFinal(s);
  });
  ExpectWipedWhenItEnds<stream_detail::PassBuffers>("PassBuffers",
                                                    [&](stream_detail::PassBuffers& b) {
                                                      std::memcpy(b.In, key.data(), key.size());
                                                      std::memcpy(b.Out, key.data(), key.size());
                                                    });
  ExpectWipedWhenItEnds<stream_detail::TCheckBlock>(
      "TCheckBlock",
      [](stream_detail::TCheckBlock& c) { stream_detail::FillCheckBlock(Key(), c); });
}

// Hands out memory that outlives the objects placed in it, so the test can read what they left.
class KeptWorkspace final : public WorkspaceSource {
 public:
  struct Block {
    std::uint8_t* Bytes;
    std::size_t Size;
    std::size_t Alignment;
    bool Released;
  };

  KeptWorkspace() { previous_ = SetWorkspaceSource(this); }
  ~KeptWorkspace() override {
    SetWorkspaceSource(previous_);
    for (const Block& b : blocks_) ::operator delete(b.Bytes, std::align_val_t(b.Alignment));
  }
  KeptWorkspace(const KeptWorkspace&) = delete;
  KeptWorkspace& operator=(const KeptWorkspace&) = delete;

  void* Allocate(std::size_t size, std::size_t alignment) override {
    auto* bytes = static_cast<std::uint8_t*>(::operator new(size, std::align_val_t(alignment)));
    std::memset(bytes, 0x5A, size);  // anything but the wipe value
    blocks_.push_back({bytes, size, alignment, false});
    return bytes;
  }
  void Release(void* memory, std::size_t, std::size_t) noexcept override {
    for (Block& b : blocks_)
      if (b.Bytes == memory) b.Released = true;
  }
  const std::vector<Block>& Blocks() const noexcept { return blocks_; }

 private:
  WorkspaceSource* previous_ = nullptr;
  std::vector<Block> blocks_;
};

// Every fixture the engine decrypts, successful or not (wrong password, damaged digest, two-pass,
// too short): what the passes used is all 0xFF once DecryptStream has returned.
TEST(Secrets, NothingAPassUsedOutlivesIt) {
  int decrypted = 0;
  for (const auto& fixture : Fixtures()) {
    if (!fixture.Code) continue;
    SCOPED_TRACE(fixture.Name);
    const TKeyMaterial key = DeriveKeyMaterial(fixture.Password);
    const testing::Bytes stream = FixtureStream(fixture);
    KeptWorkspace workspace;
    const auto result = Decrypt(stream, key);
    ASSERT_EQ(result.Code, *fixture.Code);
    ASSERT_FALSE(workspace.Blocks().empty());
    for (const auto& block : workspace.Blocks()) {
      EXPECT_TRUE(block.Released);
      EXPECT_TRUE(AllBytes(block.Bytes, block.Size, 0xFF)) << "a block of " << block.Size;
    }
    ++decrypted;
  }
  EXPECT_GT(decrypted, 20);
}

// The same for the encrypting direction, every algorithm with a check value and a trailer.
TEST(Secrets, NothingAnEncryptionUsedOutlivesIt) {
  const testing::Bytes plain = testing::Pattern(40000);
  for (const std::uint8_t algorithm :
       {AlgBlowfish, AlgTwofish, AlgRijndael, AlgByteCipher, AlgByteCipherTwoPass}) {
    SCOPED_TRACE(int(algorithm));
    KeptWorkspace workspace;
    testing::Encrypt(plain, Key(), testing::Options(algorithm, 1, true));
    ASSERT_FALSE(workspace.Blocks().empty());
    for (const auto& block : workspace.Blocks())
      EXPECT_TRUE(AllBytes(block.Bytes, block.Size, 0xFF)) << "a block of " << block.Size;
  }
}

}  // namespace
}  // namespace kestrane
