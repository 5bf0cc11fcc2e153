#pragma once
// The 8-bit code pages in which packages store their strings and passwords are hashed, and their
// conversion from and to UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {

enum class CodePage : unsigned {
  Windows1252 = 1252,  // Western European (Windows); bytes 0x80 to 0x9F carry punctuation
  Latin1 = 28591,      // ISO 8859-1; every byte is the code point of the same value
};

inline constexpr CodePage DefaultCodePage = CodePage::Windows1252;

// Accepts the number (1252, 28591) or a common name (cp1252, windows-1252, latin1, latin-1,
// iso-8859-1), in any letter case.
std::optional<CodePage> ParseCodePage(std::string_view name);

// Every byte has a character: the five bytes 1252 leaves undefined become the C1 controls of the
// same value, as the system's own conversion does.
std::string CodePageToUtf8(std::string_view bytes, CodePage cp);

bool IsValidUtf8(std::string_view text) noexcept;

// The character of valid UTF-8 at text[i], advancing i past it; -1 with i unchanged for an
// invalid sequence (overlong forms, surrogates, beyond U+10FFFF, cut short).
std::int32_t DecodeUtf8(std::string_view text, std::size_t& i) noexcept;

// Converts valid UTF-8 text into out (cleared first; its storage is reserved up front so that no
// copy of a secret is left behind by a reallocation). False when a character has no byte in the
// code page; unmappable then holds it.
bool Utf8ToCodePage(std::string_view utf8, CodePage cp, std::string& out, char32_t& unmappable);

// UTF-8 text as Windows types it in the code page, the way a sender's system made its key: each
// character's own byte, else the byte the system's best fit gives it, else '?' (a character
// beyond U+FFFF gives two, one for each UTF-16 unit; an invalid byte one). out is cleared and
// reserved first, as above. False when some character had no byte of its own.
bool Utf8ToCodePageAsTyped(std::string_view utf8, CodePage cp, std::string& out);

}  // namespace kestrane
