#include "package/safe_name.h"

#include <gtest/gtest.h>

#include <string>

#include "package/codepage.h"

namespace kestrane::test {
namespace {

std::string Repeat(std::string_view text, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += text;
  return out;
}

TEST(SafeName, SendersNameStaysAPlainFileInTheChosenFolder) {
  struct Case {
    std::string name, safe;
  };
  const std::string a300 = Repeat("a", 300);
  const Case cases[] = {
      {"report.doc", "report.doc"},
      // Drives, directories and ".." are never followed.
      {"C:\\Out\\report.doc", "report.doc"},
      {"..\\..\\Windows\\System32\\evil.dll", "evil.dll"},
      {"../startup/run.bat", "run.bat"},
      {"\\\\server\\share\\x.doc", "x.doc"},
      {"D:report.doc", "report.doc"},
      {"/etc/passwd", "passwd"},
      {"notes.txt:hidden", "hidden"},
      // Nothing usable left: the caller picks a name.
      {"", ""},
      {"..", ""},
      {".", ""},
      {" . . ", ""},
      {"C:\\Out\\", ""},
      // Characters Windows forbids, controls (C0, DEL, C1), bytes that are not UTF-8.
      {"re<po>rt|\"?*.doc", "re_po_rt____.doc"},
      {"tab\there\x1F.txt", "tab_here_.txt"},
      {"a\u0085b\x7F\u009D.txt", "a_b__.txt"},
      {"a\xFF\xC3.txt", "a__.txt"},
      // Format characters that make a name read as another one.
      {"invoice\u202Efdp.exe", "invoice_fdp.exe"},
      {"\u200Ea\u200Fb\u202Ac\u202Bd\u202Ce\u202Df\u2066g\u2067h\u2068i\u2069j\u061Ck\uFEFF.txt",
       "_a_b_c_d_e_f_g_h_i_j_k_.txt"},
      {"pay\u200Bme\u00ADnow.txt", "pay_me_now.txt"},
      // The same set the tool escapes when it shows a name: line separators, the Mongolian vowel
      // separator, invisible operators, annotation marks.
      {"a\u2028b\u180Ec\u2062d\u206Ae\uFFF9f.txt", "a_b_c_d_e_f.txt"},
      // Spaces and dots Windows would drop, and names a listing hides.
      {"name.doc. . ", "name.doc"},
      {"   report.doc", "report.doc"},
      {".hidden", "_hidden"},
      {".profile.txt", "_profile.txt"},
      {"...x", "_..x"},
      // Device names, with any extension and letter case, also COM0, LPT0 and superscripts.
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"Com1.log", "_Com1.log"},
      {"lpt9", "_lpt9"},
      {"COM0.txt", "_COM0.txt"},
      {"lpt0", "_lpt0"},
      {"COM\u00B9.txt", "_COM\u00B9.txt"},
      {"lpt\u00B3", "_lpt\u00B3"},
      {"aux.tar.gz", "_aux.tar.gz"},
      {"CON .txt", "_CON .txt"},
      {"conout$.log", "_conout$.log"},
      {"C:\\dir\\prn.", "_prn"},
      {"console.txt", "console.txt"},
      {"COM10.txt", "COM10.txt"},
      {"COM\u2074.txt", "COM\u2074.txt"},
      {"CON_.txt", "CON_.txt"},
      // Text of the code pages is kept as it is.
      {"Bericht \u00FCber.doc", "Bericht \u00FCber.doc"},
      {"\u20AC 5 \u2013 Liste.xls", "\u20AC 5 \u2013 Liste.xls"},
      // Long names are cut between characters, keeping a short extension.
      {a300 + ".txt", Repeat("a", 196) + ".txt"},
      {"v1.2 " + a300 + ".pdf", "v1.2 " + Repeat("a", 191) + ".pdf"},
      {"a" + Repeat("\u00E9", 200) + ".txt", "a" + Repeat("\u00E9", 97) + ".txt"},
      {Repeat("a", 190) + "." + Repeat("b", 40), Repeat("a", 190) + "." + Repeat("b", 9)},
      {Repeat("a", 197) + "    " + a300, Repeat("a", 197)},
      {Repeat("a", 200), Repeat("a", 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("name '" + c.name + "'");
    const std::string safe = SafeFileName(c.name);
    EXPECT_EQ(safe, c.safe);
    EXPECT_LE(safe.size(), kMaxSafeNameBytes);
    EXPECT_TRUE(IsValidUtf8(safe));
    EXPECT_EQ(SafeFileName(safe), safe) << "a safe name stays as it is";
  }
}

}  // namespace
}  // namespace kestrane::test
