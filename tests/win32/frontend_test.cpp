/*
 * Tests the frontend's pure helpers: window state from a package's flag word, text lookup and
 * formatting, path splitting and file-name cleaning, save planning, and keyboard handling. Most
 * tests run a table of cases through one function and compare each field with EXPECT_EQ.
 * SCOPED_TRACE labels a failure with the row's input. The tests pass every input as an argument
 * and share only the read-only kTexts, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/frontend/display.h"
#include "app/frontend/keyboard.h"
#include "app/frontend/paths.h"
#include "app/frontend/save_plan.h"
#include "app/frontend/texts.h"

namespace kestrane::frontend {
namespace {

// One const instance shared by the tests that need strings, so Get must be callable on a const
// object.
const BuiltInTexts kTexts;

// One row of the display table. From is compared with FromVisible and Download with
// DownloadVisible.
struct DisplayCase {
  TPackageFlags Flags;
  std::wstring Title;
  std::wstring NameCaption;
  std::wstring Prompt;
  bool From;
  bool OpenAfterVisible;
  bool OpenAfterChecked;
  bool Download;
};

// Title, name caption and prompt switch together between the e-mail and file variants, while the
// three booleans vary on their own. Rows 0x0002 and 0x0003 differ only in the lowest bit, and only
// OpenAfterVisible changes between them.
TEST(Display, FollowsTheOptionWord) {
  const std::wstring email = L"Enter a password to decrypt the following e-mail:";
  const std::wstring file = L"Enter a password to decrypt the following file:";
  const std::vector<DisplayCase> cases = {
      {0x0010, L"Kestrane Encrypted File", L"File:", file, false, false, false, true},
      {0x0003, L"Kestrane Encryption", L"Subject:", email, true, true, true, true},
      {0x0002, L"Kestrane Encryption", L"Subject:", email, true, false, true, true},
      {0x0040, L"Kestrane Encryption", L"Subject:", email, true, false, false, false},
      {0x0037, L"Kestrane Encrypted File", L"File:", file, false, true, true, true},
      // bits 7 to 15 are never looked at
      {0xFF81, L"Kestrane Encryption", L"Subject:", email, true, true, false, true},
  };
  for (const DisplayCase& c : cases) {
    // Prints the flag word so a failing row can be found in the table.
    SCOPED_TRACE(c.Flags);
    const WindowDisplay d = PackageDisplay(c.Flags, kTexts);
    EXPECT_EQ(d.Title, c.Title);
    EXPECT_EQ(d.NameCaption, c.NameCaption);
    EXPECT_EQ(d.Prompt, c.Prompt);
    EXPECT_EQ(d.FromVisible, c.From);
    EXPECT_EQ(d.OpenAfterVisible, c.OpenAfterVisible);
    EXPECT_EQ(d.OpenAfterChecked, c.OpenAfterChecked);
    EXPECT_EQ(d.DownloadVisible, c.Download);
  }
}

// A file picked from disk gets its file-name part appended to the file prompt after CR LF, and an
// empty name caption. The open-after box is shown but starts unchecked.
TEST(Display, ChosenFileShowsItsNameOnASecondPromptLine) {
  const WindowDisplay d = OpenedFileDisplay(L"C:\\Mail\\letter.ombx", kTexts);
  EXPECT_EQ(d.Title, L"Kestrane Encrypted File");
  EXPECT_EQ(d.Prompt, L"Enter a password to decrypt the following file:\r\nletter.ombx");
  EXPECT_EQ(d.NameCaption, L"");
  EXPECT_FALSE(d.FromVisible);
  EXPECT_TRUE(d.OpenAfterVisible);
  EXPECT_FALSE(d.OpenAfterChecked);
  EXPECT_TRUE(d.DownloadVisible);
}

TEST(Texts, FormatLowerCaseAndFilter) {
  // Placeholders are filled in order. A %s left without an argument stays literal, as does a % not
  // followed by s.
  EXPECT_EQ(FormatText(L"%s and %s, %s", {L"a", L"b"}), L"a and b, %s");
  EXPECT_EQ(FormatText(L"100% %s", {L"x"}), L"100% x");
  // Only A to Z are lowered, so the accented capital passes through unchanged.
  EXPECT_EQ(LowerAsciiLetters(L"File:\u00C9Z"), L"file:\u00C9z");
  // The length is given explicitly because a wstring built from a literal stops at the first NUL.
  // The count is 15 + 1 + 3 + 2 = 21: the '|' separators become NULs and a double NUL ends the
  // filter.
  EXPECT_EQ(DialogFilter(L"All files (*.*)|*.*"), std::wstring(L"All files (*.*)\0*.*\0\0", 21));
  EXPECT_EQ(kTexts.Get(IDS_OPEN_FILTER),
            L"Kestrane Encrypted file (*.ombx)|*.ombx|All files (*.*)|*.*");
  // An unknown id yields an empty string rather than failing.
  EXPECT_EQ(kTexts.Get(9999), L"");
}

TEST(Texts, IdsAreDistinct) {
  std::set<std::wstring> seen;
  // Every id in the range must have non-empty text, so a gap in the numbering fails here. A
  // duplicate text fails when insert reports it was already in the set.
  for (unsigned id = IDS_FORM_CAPTION; id <= IDS_COMPRESSION_ERROR; ++id) {
    const std::wstring text = kTexts.Get(id);
    EXPECT_FALSE(text.empty()) << id;
    EXPECT_TRUE(seen.insert(text).second) << id;
  }
}

// The rows show how each helper splits a path. The name starts after the last backslash, slash or
// drive colon. The directory keeps that separator. Only the last extension of the name part is
// removed. The package test is case-insensitive and looks only at the final extension.
TEST(Paths, PartsAndExtensions) {
  struct Case {
    std::wstring Path, FileName, Directory, WithoutExt;
    bool Package;
  };
  const std::vector<Case> cases = {
      {L"C:\\Mail\\letter.ombx", L"letter.ombx", L"C:\\Mail\\", L"C:\\Mail\\letter", false},
      {L"C:\\Mail\\pkg.EXE", L"pkg.EXE", L"C:\\Mail\\", L"C:\\Mail\\pkg", true},
      {L"D:pkg.exe", L"pkg.exe", L"D:", L"D:pkg", true},
      {L"C:/a.exe/letter", L"letter", L"C:/a.exe/", L"C:/a.exe/letter", false},
      {L"C:\\a\\b.tar.gz", L"b.tar.gz", L"C:\\a\\", L"C:\\a\\b.tar", false},
      {L"C:\\a\\x.exe.ombx", L"x.exe.ombx", L"C:\\a\\", L"C:\\a\\x.exe", false},
      {L"plain", L"plain", L"", L"plain", false},
  };
  for (const Case& c : cases) {
    // Copies each wchar_t into a char, which reads correctly only for the ASCII paths in this
    // table.
    SCOPED_TRACE(std::string(c.Path.begin(), c.Path.end()));
    EXPECT_EQ(FileNamePart(c.Path), c.FileName);
    EXPECT_EQ(DirectoryPart(c.Path), c.Directory);
    EXPECT_EQ(WithoutExtension(c.Path), c.WithoutExt);
    EXPECT_EQ(HasPackageExtension(c.Path), c.Package);
  }
}

// Only the last path component is kept. Reserved and control characters become '_', and leading
// spaces and trailing dots and spaces are trimmed. A leading dot and device names such as CON or
// COM0 get a '_', but COM10 and console do not. Worked case: 300 'a' plus ".txt" keeps 196 'a' for
// a 200-character name.
TEST(Paths, SafeFileNameKeepsTheResultInItsFolder) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"report.doc", L"report.doc"},
      {L"C:\\Out\\report.doc", L"report.doc"},
      {L"..\\..\\Windows\\System32\\evil.dll", L"evil.dll"},
      {L"../startup/run.bat", L"run.bat"},
      {L"\\\\server\\share\\x.doc", L"x.doc"},
      {L"D:report.doc", L"report.doc"},
      {L"re<po>rt|\"?*.doc", L"re_po_rt____.doc"},
      {std::wstring(L"tab\there\x1F.txt"), L"tab_here_.txt"},
      {L"name.doc. . ", L"name.doc"},
      {L"..", L"decrypted"},
      {L"C:\\Out\\", L"decrypted"},
      {L"", L"decrypted"},
      {L"CON", L"_CON"},
      {L"nul.txt", L"_nul.txt"},
      {L"Com1.log", L"_Com1.log"},
      {L"lpt9", L"_lpt9"},
      {L"console.txt", L"console.txt"},
      {L"COM10.txt", L"COM10.txt"},
      {L"Bericht \u00FCber.doc", L"Bericht \u00FCber.doc"},
      // The rule the command-line tool uses too.
      {L".hidden", L"_hidden"},
      {L"  report.doc", L"report.doc"},
      {L"a\u0085b.txt", L"a_b.txt"},
      {L"COM0.txt", L"_COM0.txt"},
      {L"LPT\u00B2", L"_LPT\u00B2"},
      {std::wstring(300, L'a') + L".txt", std::wstring(196, L'a') + L".txt"},
      // Text outside the basic plane survives the conversion around the rule.
      {L"\U0001F600 \u20AC.txt", L"\U0001F600 \u20AC.txt"},
      {std::wstring(1, static_cast<wchar_t>(0xD800)) + L".txt", L"\uFFFD.txt"},
  };
  for (const auto& [name, safe] : cases) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    // The second argument is returned when nothing usable is left, as in the "..",
    // trailing-separator and empty rows.
    EXPECT_EQ(SafeFileName(name, L"decrypted"), safe);
  }
}

// For a package, Destination joins the documents folder with the cleaned default name, whatever
// the dialog flags say. With an empty documents folder this gives "\report.doc". A chosen file
// keeps its own path unchanged.
TEST(SavePlan, DestinationByFlags) {
  struct Case {
    TPackageFlags Flags;
    bool Package;
    std::wstring DefaultName, Documents;
    bool Dialog;
    std::wstring Proposed, InitialDir, Destination;
  };
  // Stands in for the working directory that PlanSave receives as an argument.
  const std::wstring cwd = L"C:\\Work";
  const std::vector<Case> cases = {
      // the Save dialog, starting in the current directory
      {0x0037, true, L"report.doc", L"C:\\Docs", true, L"report.doc", cwd, L"C:\\Docs\\report.doc"},
      // the Save dialog, starting in the documents folder
      {0x0004, true, L"report.doc", L"C:\\Docs", true, L"report.doc", L"C:\\Docs",
       L"C:\\Docs\\report.doc"},
      // the dialog proposes only the file name of a SaveName with a directory
      {0x0024, true, L"C:\\Out\\report.doc", L"C:\\Docs", true, L"report.doc", cwd,
       L"C:\\Docs\\report.doc"},
      // no dialog: the documents folder, whatever directory the header names
      {0x0033, true, L"report.doc", L"C:\\Docs", false, L"report.doc", cwd,
       L"C:\\Docs\\report.doc"},
      {0x0000, true, L"C:\\Out\\report.doc", L"C:\\Docs", false, L"report.doc", L"C:\\Docs",
       L"C:\\Docs\\report.doc"},
      {0x0000, true, L"..\\..\\x.doc", L"D:\\", false, L"x.doc", L"D:\\", L"D:\\x.doc"},
      {0x0000, true, L"", L"C:\\Docs", false, L"decrypted", L"C:\\Docs", L"C:\\Docs\\decrypted"},
      {0x0000, true, L"report.doc", L"", false, L"report.doc", L"", L"\\report.doc"},
      // an encrypted file chosen by the user: its own path without the extension
      {0x0037, false, L"C:\\Mail\\letter", L"C:\\Docs", true, L"C:\\Mail\\letter", cwd,
       L"C:\\Mail\\letter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.DefaultName.begin(), c.DefaultName.end()) + " flags " +
                 std::to_string(c.Flags));
    // The row with an empty default name expects "decrypted" from this call.
    const SavePlan plan = PlanSave(c.Flags, c.Package, c.DefaultName, cwd, c.Documents, kTexts);
    EXPECT_EQ(plan.ShowDialog, c.Dialog);
    EXPECT_EQ(plan.ProposedName, c.Proposed);
    EXPECT_EQ(plan.InitialDir, c.InitialDir);
    EXPECT_EQ(plan.Destination, c.Destination);
  }
}

TEST(SavePlan, DialogNamesAndReplacing) {
  // A full path from the dialog is kept. A bare name is joined to the folder without doubling its
  // trailing backslash.
  EXPECT_EQ(DestinationOf(L"E:\\Saved\\a.doc", L"C:\\Docs"), L"E:\\Saved\\a.doc");
  EXPECT_EQ(DestinationOf(L"a.doc", L"C:\\Docs\\"), L"C:\\Docs\\a.doc");
  // A separate replace prompt appears only when the first argument is false and the second true.
  EXPECT_TRUE(AsksBeforeReplacing(false, true));
  EXPECT_FALSE(AsksBeforeReplacing(false, false));
  EXPECT_FALSE(AsksBeforeReplacing(true, true));  // the dialog's own prompt asks
}

// A grayed open-after box counts as checked. WaitsForViewer and DeletesAtExit agree on flag
// 0x0008, and deleting also needs a non-empty path.
TEST(SavePlan, OpeningWaitingAndDeleting) {
  EXPECT_FALSE(OpensResult(CheckState::Unchecked));
  EXPECT_TRUE(OpensResult(CheckState::Checked));
  EXPECT_TRUE(OpensResult(CheckState::Grayed));
  EXPECT_TRUE(WaitsForViewer(0x0008));
  EXPECT_FALSE(WaitsForViewer(0x0037));
  EXPECT_TRUE(DeletesAtExit(0x0008, L"C:\\Docs\\a.doc"));
  EXPECT_FALSE(DeletesAtExit(0x0008, L""));  // nothing was decrypted
  EXPECT_FALSE(DeletesAtExit(0x0037, L"C:\\Docs\\a.doc"));
}

TEST(SavePlan, LaunchPathShortensTheFoldersOnly) {
  // The folders come from the short form while the long file name is kept, so the name stays
  // readable.
  EXPECT_EQ(LaunchPath(L"C:\\Long Folder Name\\Second Long Folder\\Quarterly report.doc",
                       L"C:\\LONGFO~1\\SECOND~1\\QUARTE~1.DOC"),
            L"C:\\LONGFO~1\\SECOND~1\\Quarterly report.doc");
  EXPECT_EQ(LaunchPath(L"C:\\Docs\\a.doc", L"C:\\Docs\\a.doc"), L"C:\\Docs\\a.doc");
  // With no short form, only the file name is returned.
  EXPECT_EQ(LaunchPath(L"C:\\Gone\\a b.doc", L""), L"a b.doc");
}

// Only the password edit checks whether Decrypt is usable. The check boxes, the Decrypt button and
// no focus (0) all decrypt, the download button opens the page, and Cancel does nothing on Enter.
TEST(Keyboard, EnterAndEscape) {
  struct Case {
    int Focus;
    bool DecryptUsable;
    KeyAction Action;
  };
  const std::vector<Case> cases = {
      {IDC_PASSWORD_EDIT, true, KeyAction::Decrypt},
      {IDC_PASSWORD_EDIT, false, KeyAction::None},
      {IDC_DECRYPT_BUTTON, true, KeyAction::Decrypt},
      {IDC_HIDE_TYPING_CHECK, true, KeyAction::Decrypt},
      {IDC_OPEN_AFTER_CHECK, false, KeyAction::Decrypt},
      {IDC_DOWNLOAD_BUTTON, true, KeyAction::OpenDownloadPage},
      {IDC_CANCEL_BUTTON, true, KeyAction::None},
      {0, true, KeyAction::Decrypt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Focus);
    EXPECT_EQ(EnterKeyAction(c.Focus, c.DecryptUsable), c.Action);
  }
  // Escape closes the window only when its argument is true.
  EXPECT_EQ(EscapeKeyAction(true), KeyAction::Close);
  EXPECT_EQ(EscapeKeyAction(false), KeyAction::None);
}

TEST(Keyboard, TabSkipsControlsThatCannotTakeTheFocus) {
  // The e-mail window of a package with the download offer hidden and no open-after box.
  const std::set<int> usable = {IDC_PASSWORD_EDIT, IDC_HIDE_TYPING_CHECK, IDC_DECRYPT_BUTTON,
                                IDC_CANCEL_BUTTON};
  // The predicate NextTabStop consults for each control in kTabOrder.
  const auto isUsable = [&](int id) { return usable.count(id) != 0; };
  struct Case {
    int From;
    bool Backward;
    int To;
  };
  // Stepping wraps around in both directions. From focus 0 it reaches the first usable control
  // going forward and the last going backward.
  const std::vector<Case> cases = {
      {IDC_PASSWORD_EDIT, false, IDC_HIDE_TYPING_CHECK},
      {IDC_HIDE_TYPING_CHECK, false, IDC_DECRYPT_BUTTON},
      {IDC_CANCEL_BUTTON, false, IDC_PASSWORD_EDIT},
      {IDC_PASSWORD_EDIT, true, IDC_CANCEL_BUTTON},
      {IDC_DECRYPT_BUTTON, true, IDC_HIDE_TYPING_CHECK},
      {0, false, IDC_PASSWORD_EDIT},
      {0, true, IDC_CANCEL_BUTTON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + (c.Backward ? " back" : " forward"));
    EXPECT_EQ(NextTabStop(kTabOrder, c.From, c.Backward, isUsable), c.To);
  }
  // When no control can take the focus, the result is 0.
  EXPECT_EQ(NextTabStop(kTabOrder, IDC_PASSWORD_EDIT, false, [](int) { return false; }), 0);
}

TEST(Keyboard, Mnemonics) {
  // The character after a single '&' matches regardless of case. "&&" is a literal ampersand and
  // no mnemonic, and a caption without '&' matches nothing.
  EXPECT_TRUE(MatchesMnemonic(L"O&pen after decryption", L'p'));
  EXPECT_TRUE(MatchesMnemonic(L"&Decrypt", L'D'));
  EXPECT_FALSE(MatchesMnemonic(L"&Decrypt", L'e'));
  EXPECT_FALSE(MatchesMnemonic(L"Save && &Quit", L'&'));
  EXPECT_TRUE(MatchesMnemonic(L"Save && &Quit", L'q'));
  EXPECT_FALSE(MatchesMnemonic(L"Hide Typing", L'h'));
}

}  // namespace
}  // namespace kestrane::frontend
