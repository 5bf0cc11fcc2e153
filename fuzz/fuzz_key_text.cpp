// Key-text parsing and password handling on arbitrary bytes: the hex reader agrees with a plain
// reference, and code-page conversion of password text never misbehaves.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/errors.h"
#include "engine/key_material.h"
#include "fuzz_support.h"
#include "package/codepage.h"

using namespace kestrane;

namespace {

// Reference for the hex reader: '0'-'9', 'a'-'f' and 'A'-'F' map to 0-15, and any other character
// gives -1.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The reference reads at most 120 characters (60 bytes); the digit at an even index is the high
  // nibble, so "A5" gives expected[0] == 0xA5, and bytes past a short text stay zero.
  bool valid = true;
  std::uint8_t expected[60] = {};
  for (std::size_t i = 0; i < text.size() && i < 120; ++i) {
    const int v = DigitValue(text[i]);
    if (v < 0) {
      valid = false;
      break;
    }
    expected[i / 2] |= std::uint8_t(i % 2 == 0 ? v << 4 : v);
  }
  try {
    // The checks require the reader to accept exactly when the reference saw no non-digit among
    // the first 120 characters, and then to yield the same 60 bytes.
    const TKeyMaterial km = KeyMaterialFromHex(text);
    fuzz::Check(valid, "a non-digit among the first 120 characters must be refused");
    for (std::size_t i = 0; i < 60; ++i) fuzz::Check(km[i] == expected[i], "bytes as written");
  } catch (const EIdOmbrixHexError&) {
    fuzz::Check(!valid, "only a non-digit is refused");
  }

  const TKeyMaterial a = DeriveKeyMaterial(text);
  const TKeyMaterial b = DeriveKeyMaterial(text);
  fuzz::Check(a == b, "derivation is a function of the password");

  // A round trip is checked only when every character maps back; the check then requires one byte
  // per character.
  for (const char* name : {"1252", "28591"}) {
    const auto cp = ParseCodePage(name);
    fuzz::Check(cp.has_value(), "supported code page");
    const std::string utf8 = CodePageToUtf8(text, *cp);
    fuzz::Check(IsValidUtf8(utf8), "conversion to UTF-8 gives UTF-8");
    std::string back;
    char32_t unmappable = 0;
    if (Utf8ToCodePage(utf8, *cp, back, unmappable)) {
      fuzz::Check(back.size() == text.size(), "a round trip keeps the length");
    }
  }
  return 0;
}
