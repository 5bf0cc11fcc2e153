/*
 * Tests conversion between single-byte code pages and UTF-8. Each case is converted to UTF-8 and
 * back to the same bytes. Characters a code page cannot hold make Utf8ToCodePage fail and report
 * that character. IsValidUtf8 rejects malformed sequences, and ParseCodePage accepts numbers and
 * names but not UTF-8 or empty text.
 */
#include "package/codepage.h"

#include <gtest/gtest.h>

namespace kestrane::test {
namespace {

TEST(CodePage, BytesBecomeUtf8) {
  struct Case {
    CodePage cp;
    std::string bytes, utf8;
  };
  const Case cases[] = {
      {CodePage::Windows1252, "plain", "plain"},
      {CodePage::Windows1252, "\x80\x8A\x9F\xDC\xE9\xFF", "\u20AC\u0160\u0178\u00DC\u00E9\u00FF"},
      {CodePage::Windows1252, "\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
      {CodePage::Latin1, "\x80\x9F\xA3\xFF", "\u0080\u009F\u00A3\u00FF"},
  };
  // The third case maps bytes to the control characters of the same number, and those must
  // round-trip as well.
  for (const Case& c : cases) {
    EXPECT_EQ(CodePageToUtf8(c.bytes, c.cp), c.utf8);
    std::string back;
    // bad is only filled on failure, so it is not checked here.
    char32_t bad = 0;
    ASSERT_TRUE(Utf8ToCodePage(c.utf8, c.cp, back, bad)) << c.utf8;
    EXPECT_EQ(back, c.bytes) << "round trip";
  }
}

TEST(CodePage, CharactersWithoutAByteAreRefused) {
  struct Case {
    CodePage cp;
    std::string utf8;
    char32_t unmappable;
  };
  const Case cases[] = {
      {CodePage::Windows1252, "Gr\u00FC\u00DF \u03A9", U'\u03A9'},
      {CodePage::Windows1252, "\u0080", U'\u0080'},  // 0x80 is the euro sign in 1252
      {CodePage::Latin1, "5 \u20AC", U'\u20AC'},
      {CodePage::Latin1, "\U0001F600", U'\U0001F600'},
  };
  for (const Case& c : cases) {
    std::string out;
    char32_t bad = 0;
    // bad must name the character that stopped the conversion; what was written to out is not
    // checked.
    EXPECT_FALSE(Utf8ToCodePage(c.utf8, c.cp, out, bad)) << c.utf8;
    EXPECT_EQ(bad, c.unmappable);
  }
}

TEST(CodePage, Utf8IsCheckedStrictly) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"ascii", true},
      {"\xC3\xBC", true},
      {"\xF0\x9F\x98\x80", true},
      {"Gr\xFCn", false},           // a Latin-1 byte
      {"\xC0\x80", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xE2\x82", false},          // cut short
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(IsValidUtf8(text), valid) << text;
}

// Both the number and the name of each code page are accepted; a name that is not a single-byte
// page, or empty text, gives nullopt.
TEST(CodePage, NamesAndNumbers) {
  EXPECT_EQ(ParseCodePage("1252"), CodePage::Windows1252);
  EXPECT_EQ(ParseCodePage("Windows-1252"), CodePage::Windows1252);
  EXPECT_EQ(ParseCodePage("28591"), CodePage::Latin1);
  EXPECT_EQ(ParseCodePage("ISO-8859-1"), CodePage::Latin1);
  EXPECT_EQ(ParseCodePage("latin1"), CodePage::Latin1);
  EXPECT_EQ(ParseCodePage("utf-8"), std::nullopt);
  EXPECT_EQ(ParseCodePage(""), std::nullopt);
}

}  // namespace
}  // namespace kestrane::test
