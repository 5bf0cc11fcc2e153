#pragma once
// The layout of an encrypted stream: algorithm bytes, header fields, the digest trailer, and the
// size test a pass makes before decrypting. docs/formats.md, section 2, draws the same fields.
// Offsets count from the stream's first byte.
#include <cstddef>
#include <cstdint>

namespace kestrane {

// Algorithm bytes (stream offset 1).
enum : std::uint8_t {
  AlgBlowfish = 0xBF,
  AlgTwofish = 0x2F,
  AlgRijndael = 0xAE,
  AlgByteCipher = 0xAA,
  AlgByteCipherTwoPass = 0x55,
};

// Data move in chunks of this size.
inline constexpr std::size_t ChunkSize = 32768;

// Every stream opens with these two bytes.
inline constexpr std::size_t VersionOffset = 0;
inline constexpr std::size_t AlgorithmOffset = 1;
inline constexpr std::size_t PrefixSize = 2;

// The password check block: 16 (the digest length), then the MD5 of the key material.
inline constexpr std::size_t CheckBlockSize = 17;

// Block ciphers: the stored initial vector (one block), then the check value unless version 0.
inline constexpr std::size_t StoredIvOffset = PrefixSize;
constexpr std::size_t BlockCheckValueOffset(std::size_t blockSize) noexcept {
  return StoredIvOffset + blockSize;
}
constexpr std::size_t BlockHeaderLength(std::size_t blockSize, bool hasCheckValue) noexcept {
  return BlockCheckValueOffset(blockSize) + (hasCheckValue ? CheckBlockSize : 0);
}

// Byte cipher: the encoded start counter, then at version 1 the encrypted check block.
inline constexpr std::size_t StartCounterOffset = PrefixSize;
inline constexpr std::size_t StartCounterSize = 2;
inline constexpr std::size_t ByteCheckOffset = StartCounterOffset + StartCounterSize;
constexpr std::size_t ByteHeaderLength(bool hasCheckBytes) noexcept {
  return ByteCheckOffset + (hasCheckBytes ? CheckBlockSize : 0);
}

// The shortest first read a version 0 or 1 stream may give, trailer not counted: the prefix,
// the start counter (all but Blowfish), the check block at version 1, and one data byte. It
// fits the byte cipher exactly and does not count a block cipher's stored vector, so a block
// stream can pass it and still end inside its header.
constexpr std::size_t MinimumStreamSize(std::uint8_t algorithm, bool hasCheck) noexcept {
  return PrefixSize + (algorithm == AlgBlowfish ? 0 : StartCounterSize) +
         (hasCheck ? CheckBlockSize : 0) + 1;
}

// The digest trailer: the last 80 bytes of the source when all four marker fields are intact.
inline constexpr std::size_t TrailerSize = 80;
inline constexpr char TrailerMagic[5] = "h2H2";
inline constexpr std::size_t TrailerMagicSize = 4;
inline constexpr std::uint32_t TrailerDigestLength = 64;
inline constexpr std::size_t TrailerLeadMagicOffset = 0;
inline constexpr std::size_t TrailerLeadLengthOffset = 4;
inline constexpr std::size_t TrailerDigestOffset = 8;
inline constexpr std::size_t TrailerTailLengthOffset = 72;
inline constexpr std::size_t TrailerTailMagicOffset = 76;

}  // namespace kestrane
