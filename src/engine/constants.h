#pragma once
// Values shared with the encrypting side: the integrity digest's substitution and texts, and the
// byte cipher's tables. Defined in the generated constants.cpp.
#include <cstdint>

namespace kestrane {

inline constexpr std::uint16_t CounterMin = 61430;                    // 0xEFF6
inline constexpr std::uint16_t CounterMax = 65280;                    // 0xFF00
inline constexpr int CounterTableSize = CounterMax - CounterMin + 1;  // 3851

extern const std::uint8_t DigestSBox[256];
extern const char DigestFinalText[9];  // 8 characters
extern const char DigestPadText[2];    // 1 character
extern const std::uint16_t ByteCipherCrcSeed;
extern const std::uint8_t InTable[256];
extern const std::uint8_t OutTable[256];
extern const std::uint8_t CounterTable[CounterTableSize];

// The key text used for an empty password; a build setting (KESTRANE_DEFAULT_KEY_HEX).
const char* DefaultKeyHex();

}  // namespace kestrane
