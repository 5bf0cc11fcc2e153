/*
 * Unit tests for the Win32 window's pure helper functions: path splitting, planning where a
 * decrypted file is saved, label and filter text, and keyboard handling for Enter, Escape, held
 * keys, input timing, tab order and mnemonics. Most tests run a table of cases through one
 * function and use SCOPED_TRACE to label each case, so a failure names the input that caused it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/win32/control_ids.h"
#include "app/win32/keyboard.h"
#include "app/win32/label_text.h"
#include "app/win32/paths.h"
#include "app/win32/save_plan.h"

namespace kestrane::win32 {
namespace {

// The expected values show that DirectoryPart keeps everything up to and including the last
// backslash, forward slash or drive colon. A path with none of these gives an empty string. A dot
// in a directory name such as "a.exe" is not treated as an extension.
TEST(Paths, DirectoryParts) {
  struct Case {
    std::wstring Path, Directory;
  };
  const std::vector<Case> cases = {
      {L"C:\\Mail\\letter.ombx", L"C:\\Mail\\"},
      {L"D:pkg.exe", L"D:"},
      {L"C:/a.exe/letter", L"C:/a.exe/"},
      {L"C:\\a\\b.tar.gz", L"C:\\a\\"},
      {L"plain", L""},
  };
  for (const Case& c : cases) {
    // Copies each wide character into a char, which reads correctly only because every test path
    // is ASCII.
    SCOPED_TRACE(std::string(c.Path.begin(), c.Path.end()));
    EXPECT_EQ(DirectoryPart(c.Path), c.Directory);
  }
}

// Destination is the chosen folder joined with the proposed name. A proposed name that already has
// a directory, like "C:\Mail\letter", stays as it is. With an empty documents folder, the dialog
// opens in cwd and the file lands there.
TEST(SavePlan, DestinationByFlags) {
  struct Case {
    TPackageFlags Flags;
    std::wstring Proposed, Documents;
    bool Dialog;
    std::wstring InitialDir, Destination;
  };
  const std::wstring cwd = L"C:\\Work";
  const std::vector<Case> cases = {
      // the Save dialog, starting in the current directory
      {0x0037, L"report.doc", L"C:\\Docs", true, cwd, L"C:\\Docs\\report.doc"},
      // the Save dialog, starting in the documents folder
      {0x0004, L"report.doc", L"C:\\Docs", true, L"C:\\Docs", L"C:\\Docs\\report.doc"},
      // no dialog: the documents folder
      {0x0033, L"report.doc", L"C:\\Docs", false, cwd, L"C:\\Docs\\report.doc"},
      // no documents folder: the dialog, in the current directory, never the drive's root
      {0x0000, L"report.doc", L"", true, cwd, L"C:\\Work\\report.doc"},
      // an encrypted file chosen by the user: beside it
      {0x0037, L"C:\\Mail\\letter", L"C:\\Docs", true, cwd, L"C:\\Mail\\letter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Proposed.begin(), c.Proposed.end()) + " flags " +
                 std::to_string(c.Flags));
    // Every case passes the same current directory, so InitialDir is either cwd or the documents
    // folder, depending on the flags.
    const SavePlan plan = PlanSave(c.Flags, c.Proposed, cwd, c.Documents);
    EXPECT_EQ(plan.ShowDialog, c.Dialog);
    EXPECT_EQ(plan.ProposedName, c.Proposed);
    EXPECT_EQ(plan.InitialDir, c.InitialDir);
    EXPECT_EQ(plan.Destination, c.Destination);
  }
}

TEST(SavePlan, DialogNames) {
  // Here the documents folder ends with a backslash. The bare-name case below shows DestinationOf
  // joins it without doubling the separator, and returns a full path unchanged.
  const SavePlan plan = PlanSave(0x0004, L"a.doc", L"C:\\Work", L"C:\\Docs\\");
  EXPECT_EQ(DestinationOf(L"E:\\Saved\\a.doc", plan), L"E:\\Saved\\a.doc");
  EXPECT_EQ(DestinationOf(L"a.doc", plan), L"C:\\Docs\\a.doc");
  // Refusing to replace a file that appeared: the dialog again, where it was.
  const SavePlan again = PlanSaveElsewhere(L"C:\\Docs\\a.doc");
  // InitialDir is the refused path's directory, trailing backslash included, so the dialog reopens
  // in the same folder.
  EXPECT_TRUE(again.ShowDialog);
  EXPECT_EQ(again.ProposedName, L"C:\\Docs\\a.doc");
  EXPECT_EQ(again.InitialDir, L"C:\\Docs\\");
}

TEST(SavePlan, OpeningAndWaiting) {
  // Only Unchecked declines to open the result; the Grayed state opens it just as Checked does.
  EXPECT_FALSE(OpensResult(CheckState::Unchecked));
  EXPECT_TRUE(OpensResult(CheckState::Checked));
  EXPECT_TRUE(OpensResult(CheckState::Grayed));
  EXPECT_TRUE(WaitsForViewer(0x0008));
  EXPECT_FALSE(WaitsForViewer(0x0037));
}

TEST(SavePlan, ViewOnlyResultsWaitForThePersonUnlessTheViewerRanLongEnough) {
  // With false, AsksBeforeDeleting always asks, whatever the time. With true, it stops asking once
  // the elapsed milliseconds reach kViewerShownMs, and the boundary value itself does not ask.
  EXPECT_TRUE(AsksBeforeDeleting(false, 0));  // handed to an application already running
  EXPECT_TRUE(AsksBeforeDeleting(false, 60000));
  EXPECT_TRUE(AsksBeforeDeleting(true, 200));  // a launcher that passed it on and ended
  EXPECT_TRUE(AsksBeforeDeleting(true, kViewerShownMs - 1));
  EXPECT_FALSE(AsksBeforeDeleting(true, kViewerShownMs));
}

TEST(LabelText, LineBreaksStayInSight) {
  EXPECT_EQ(OneLine(L"Budget 2025"), L"Budget 2025");
  // A CRLF pair becomes one " ¶ " marker, as does a lone CR or LF. So "\n\r\n" yields two markers,
  // not three.
  EXPECT_EQ(OneLine(L"Budget\r\n2025\rdraft\nthree"),
            L"Budget \u00B6 2025 \u00B6 draft \u00B6 three");
  EXPECT_EQ(OneLine(L"\n\r\n"), L" \u00B6  \u00B6 ");
  // The explicit length 21 is needed because a wstring built from a literal stops at the first
  // NUL. It counts 15 label characters, a NUL, 3 pattern characters and two closing NULs.
  EXPECT_EQ(DialogFilter(L"All files (*.*)|*.*"), std::wstring(L"All files (*.*)\0*.*\0\0", 21));
}

TEST(Keyboard, EnterAndEscape) {
  struct Case {
    int Focus;
    bool DecryptUsable;
    bool CancelChosen;
    KeyAction Action;
  };
  const std::vector<Case> cases = {
      {IDC_PASSWORD_EDIT, true, true, KeyAction::Decrypt},
      {IDC_PASSWORD_EDIT, false, true, KeyAction::None},
      {IDC_DECRYPT_BUTTON, true, true, KeyAction::Decrypt},
      {IDC_HIDE_TYPING_CHECK, true, true, KeyAction::Decrypt},
      {IDC_OPEN_AFTER_CHECK, false, true, KeyAction::Decrypt},
      {IDC_DOWNLOAD_BUTTON, true, true, KeyAction::OpenDownloadPage},
      {IDC_CANCEL_BUTTON, true, true, KeyAction::Close},
      // the Cancel the window focused when the work started: a second Enter stops nothing
      {IDC_CANCEL_BUTTON, false, false, KeyAction::None},
      {IDC_DOWNLOAD_BUTTON, false, false, KeyAction::OpenDownloadPage},
      {0, true, true, KeyAction::Decrypt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Focus);
    // The open-after box still decrypts when DecryptUsable is false. The download button always
    // opens the page. Cancel closes only when CancelChosen is true.
    EXPECT_EQ(EnterKeyAction(c.Focus, c.DecryptUsable, c.CancelChosen), c.Action);
  }
  EXPECT_EQ(EscapeKeyAction(true), KeyAction::Close);
  EXPECT_EQ(EscapeKeyAction(false), KeyAction::None);
}

TEST(Keyboard, HeldKeysAndInputMadeWhileBusy) {
  // Key data as the system gives it: bit 30 is the key's state before this message.
  EXPECT_FALSE(IsAutoRepeat(0x001C0001));
  // Bit 30 is set in 0x401C0001 and clear in 0x001C0001. The repeat count in the low bits (1 or 3)
  // does not change the result.
  EXPECT_TRUE(IsAutoRepeat(0x401C0001));
  EXPECT_TRUE(IsAutoRepeat(0x401C0003));
  struct Case {
    std::uint32_t Input, Mark;
    bool Before;
  };
  const std::vector<Case> cases = {
      {1000, 1001, true},
      {1001, 1001, false},
      {5000, 1001, false},
      // the millisecond count wraps after 49.7 days
      {0xFFFFFFF0u, 0x10, true},
      {0x10, 0xFFFFFFF0u, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Input);
    // The wrap cases require a wrap-aware comparison. 0xFFFFFFF0 lies 0x20 ticks before 0x10, so
    // it counts as earlier, and equal counts are not "before".
    EXPECT_EQ(CameBefore(c.Input, c.Mark), c.Before);
  }
}

TEST(Keyboard, TabSkipsControlsThatCannotTakeTheFocus) {
  // The e-mail window of a package with the download offer hidden and no open-after box.
  const std::set<int> usable = {IDC_PASSWORD_EDIT, IDC_HIDE_TYPING_CHECK, IDC_DECRYPT_BUTTON,
                                IDC_CANCEL_BUTTON};
  const auto isUsable = [&](int id) { return usable.count(id) != 0; };
  struct Case {
    int From;
    bool Backward;
    int To;
  };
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
    // Moving forward from Cancel wraps to the password box, and moving back from the password box
    // wraps to Cancel. Starting from 0 lands on the first usable stop going forward, or the last
    // going back.
    EXPECT_EQ(NextTabStop(kTabOrder, c.From, c.Backward, isUsable), c.To);
  }
  // When no control can take the focus, NextTabStop returns 0.
  EXPECT_EQ(NextTabStop(kTabOrder, IDC_PASSWORD_EDIT, false, [](int) { return false; }), 0);
}

TEST(Keyboard, Mnemonics) {
  // The character after a single ampersand is compared without regard to case. "&&" is a literal
  // ampersand rather than a mnemonic, and a label with no ampersand matches nothing.
  EXPECT_TRUE(MatchesMnemonic(L"O&pen after decryption", L'p'));
  EXPECT_TRUE(MatchesMnemonic(L"&Decrypt", L'D'));
  EXPECT_FALSE(MatchesMnemonic(L"&Decrypt", L'e'));
  EXPECT_FALSE(MatchesMnemonic(L"Save && &Quit", L'&'));
  EXPECT_TRUE(MatchesMnemonic(L"Save && &Quit", L'q'));
  EXPECT_FALSE(MatchesMnemonic(L"Hide Typing", L'h'));
}

}  // namespace
}  // namespace kestrane::win32
