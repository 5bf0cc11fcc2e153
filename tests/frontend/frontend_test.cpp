/*
 * Tests the parts that every front end shares, all on in-memory streams and file systems: how a
 * package's option word sets up the window, the built-in texts, how the result is named, which
 * file types run something, how an input is probed and opened, and the single table that turns an
 * ending into a class, an exit status and words. The flow tests go through FlowRun. It opens the
 * file, turns a typed password into a key and calls RunDecryption with a Peer that records each
 * question into MemoryResults. Each test then checks the ending, the steps in the order they were
 * asked, and the files left behind. Endings are passed through Conclude so that the words a person
 * would read are checked too.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/encrypt_stream.h"
#include "engine/errors.h"
#include "engine/memory_stream.h"
#include "engine/stream_helpers.h"
#include "frontend/conclusion.h"
#include "frontend/decrypt_flow.h"
#include "frontend/display.h"
#include "frontend/file_types.h"
#include "frontend/naming.h"
#include "frontend/opening.h"
#include "frontend/password.h"
#include "frontend/probe.h"
#include "frontend/texts.h"
#include "memory_peer.h"
#include "package/writer.h"

namespace kestrane::frontend {
namespace {

using testing::Bytes;
using testing::MemoryFileSystem;
using testing::MemoryStream;
using testing::ToBytes;

// One shared set of built-in texts. Every literal string expected below is one of these texts, and
// each call to Conclude or Get reads from this same object.
const BuiltInTexts kTexts;

// One option word and the window it must produce. The flags give the expected visibility or
// checked state of the sender line, the open-after box and the download control.
struct DisplayCase {
  TPackageFlags Flags;
  std::string Title;
  std::string NameCaption;
  std::string Prompt;
  bool From;
  bool OpenAfterVisible;
  bool OpenAfterChecked;
  bool Download;
};

TEST(Display, FollowsTheOptionWord) {
  const std::string email = "Enter a password to decrypt the following e-mail:";
  const std::string file = "Enter a password to decrypt the following file:";
  // In these rows bit 0 shows the open-after box, bit 1 checks it, bit 4 switches to the file
  // wording without a sender, and bit 6 hides download. For example, 0x0037 has bits 0, 1, 2, 4
  // and 5 set, so it gives the file title with the box shown and checked and download visible.
  const std::vector<DisplayCase> cases = {
      {0x0010, "Kestrane Encrypted File", "File:", file, false, false, false, true},
      {0x0003, "Kestrane Encryption", "Subject:", email, true, true, true, true},
      {0x0002, "Kestrane Encryption", "Subject:", email, true, false, true, true},
      {0x0040, "Kestrane Encryption", "Subject:", email, true, false, false, false},
      {0x0037, "Kestrane Encrypted File", "File:", file, false, true, true, true},
      // bits 7 to 15 are never looked at
      {0xFF81, "Kestrane Encryption", "Subject:", email, true, true, false, true},
  };
  for (const DisplayCase& c : cases) {
    // Labels each failure with the option word under test, so a failing row can be found in the
    // output.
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

TEST(Display, ChosenFileShowsItsNameOnASecondPromptLine) {
  // The path uses backslashes, and only its last part "letter.ombx" is expected as the second
  // prompt line. No name caption is expected and the open-after box is left unchecked.
  const WindowDisplay d = OpenedFileDisplay("C:\\Mail\\letter.ombx", kTexts);
  EXPECT_EQ(d.Title, "Kestrane Encrypted File");
  EXPECT_EQ(d.Prompt, "Enter a password to decrypt the following file:");
  EXPECT_EQ(d.PromptDetail, "letter.ombx");
  EXPECT_EQ(d.NameCaption, "");
  EXPECT_FALSE(d.FromVisible);
  EXPECT_TRUE(d.OpenAfterVisible);
  EXPECT_FALSE(d.OpenAfterChecked);
  EXPECT_TRUE(d.DownloadVisible);
}

TEST(Texts, FormatLowerCaseAndFilter) {
  // A %s with no argument left stays as written, and a '%' that is not followed by 's' is copied
  // unchanged.
  EXPECT_EQ(FormatText("%s and %s, %s", {"a", "b"}), "a and b, %s");
  EXPECT_EQ(FormatText("100% %s", {"x"}), "100% x");
  // Only ASCII letters are lowered: the two UTF-8 bytes of a capital accented letter pass through
  // untouched, while Z becomes z.
  EXPECT_EQ(LowerAsciiLetters("File:\xC3\x89Z"), "file:\xC3\x89z");
  EXPECT_EQ(kTexts.Get(IDS_OPEN_FILTER),
            "Kestrane Encrypted file (*.ombx)|*.ombx|All files (*.*)|*.*");
  // An id that has no text gives an empty string rather than failing.
  EXPECT_EQ(kTexts.Get(9999), "");
}

TEST(Texts, IdsAreDistinct) {
  std::set<std::string> seen;
  // Walks every id from IDS_FORM_CAPTION to IDS_LAST inclusive, so the ids must be contiguous: a
  // gap shows as an empty text and fails. A duplicate fails because insert reports .second as
  // false.
  for (unsigned id = IDS_FORM_CAPTION; id <= IDS_LAST; ++id) {
    const std::string text = kTexts.Get(id);
    EXPECT_FALSE(text.empty()) << id;
    EXPECT_TRUE(seen.insert(text).second) << id;
  }
}

TEST(Naming, OneRuleForEveryFrontEnd) {
  struct Case {
    bool Package;
    std::string SaveName, Input, Name;
  };
  // Folder parts are dropped on either separator. Each forbidden character becomes '_', so "<po>"
  // gives "_po_". The reserved name CON and a leading dot both get an underscore. When the
  // fallback would equal the input's own name, as "pkg" from "dir/pkg", ".out" is appended. With
  // nothing usable at all, the fourth argument "decrypted" is used.
  const std::vector<Case> cases = {
      {true, "report.doc", "C:\\Mail\\pkg.exe", "report.doc"},
      {true, "C:\\Out\\report.doc", "pkg.exe", "report.doc"},
      {true, "..\\..\\Windows\\System32\\evil.dll", "pkg.exe", "evil.dll"},
      {true, "../startup/run.bat", "pkg.exe", "run.bat"},
      {true, "re<po>rt|\"?*.doc", "pkg.exe", "re_po_rt____.doc"},
      {true, "CON", "pkg.exe", "_CON"},
      {true, ".bashrc", "pkg.exe", "_bashrc"},
      // nothing usable in the save name: the input's name, never the input itself
      {true, "", "/tmp/letter.exe", "letter"},
      {true, "..", "dir/pkg", "pkg.out"},
      {true, "C:\\Out\\", "", "decrypted"},
      // an encrypted file: its own name without the extension, made safe
      {false, "", "C:\\Mail\\letter.ombx", "letter"},
      {false, "", "/home/a/b.tar.ombx", "b.tar"},
      {false, "", "dir/.profile.ombx", "_profile"},
      {false, "", ".ombx", "decrypted"},
      {false, "", "dir/.ombx", "decrypted"},
      {false, "", "dir/", "decrypted"},
      {false, "", "notes", "notes.out"},
      {false, "", "a/CON.ombx", "_CON"},
      {false, "", "x/re\x1Bport.ombx", "re_port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.SaveName + " | " + c.Input);
    // The same call covers packages and plain encrypted files. Only the package flag decides
    // whether SaveName or Input is consulted first.
    EXPECT_EQ(ResultFileName(c.Package, c.SaveName, c.Input, "decrypted"), c.Name);
  }
  // The file name part starts after the last '\\', '/' or ':'. The directory part keeps everything
  // up to and including that character, so "C:\\a/b:c.txt" splits into "C:\\a/b:" and "c.txt".
  EXPECT_EQ(FileNamePart("C:\\a/b:c.txt"), "c.txt");
  EXPECT_EQ(DirectoryPart("C:\\a/b:c.txt"), "C:\\a/b:");
}

TEST(FileTypes, WhatRunsSomethingWhateverItsCaseAndTrailingDotsOrSpaces) {
  // TypeOf lowers the last extension and strips trailing dots and spaces, as in "run.jse. . " to
  // "jse". It gives an empty string when that type runs nothing. A bare "exe" has no extension,
  // "archive.exe.txt" counts only "txt", and "ex" and "exe2" do not match exactly.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"setup.exe", "exe"},
      {"evil.HTA", "hta"},
      {"invoice.lnk", "lnk"},
      {"run.jse", "jse"},
      {"run.jse. . ", "jse"},
      {"a.Library-MS", "library-ms"},
      {"x.settingcontent-ms", "settingcontent-ms"},
      {"budget.XLSM", "xlsm"},
      {"disk.vhdx", "vhdx"},
      {"app.appinstaller", "appinstaller"},
      {"report.pdf", ""},
      {"notes.txt ", ""},
      {"exe", ""},
      {".exe", "exe"},
      {"archive.exe.txt", ""},
      {"...", ""},
      {"", ""},
      {"x.ex", ""},
      {"x.exe2", ""},
  };
  for (const auto& [name, type] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TypeOf(name), type);
    // RunsSomething is expected to agree with TypeOf in every row: true exactly when the type is
    // non-empty.
    EXPECT_EQ(RunsSomething(name), !type.empty());
  }
  // Programs, scripts, shortcuts, installers, disk images, and the Office types with macros.
  for (const char* type :
       {"exe",  "com",  "scr",  "pif",          "bat",  "cmd",  "lnk",        "url",
        "hta",  "js",   "jse",  "vbs",          "vbe",  "wsf",  "wsh",        "ps1",
        "msi",  "msp",  "cpl",  "chm",          "jar",  "reg",  "scf",        "iso",
        "img",  "vhd",  "vhdx", "appinstaller", "appx", "msix", "library-ms", "settingcontent-ms",
        "docm", "dotm", "xlsm", "xltm",         "xlam", "pptm", "potm",       "ppam",
        "ppsm", "sldm", "wsc",  "msu",          "sct",  "ws",   "vb",         "hlp",
        "xll",  "shs"}) {
    // Each listed type is checked behind the same base name "f.", so only the extension decides
    // the answer.
    EXPECT_TRUE(RunsSomething(std::string("f.") + type)) << type;
  }
}

// A package around the encrypted stream of payload, as the sending side makes it.
Bytes PackageOf(const Bytes& stream, TPackageFlags flags, const std::string& saveName) {
  TPackageHeader h;
  // The header is built field by field here, unlike the package writer used elsewhere, so the
  // probe and flow tests control its flags and save name directly.
  h.Magic = PackageMagic;
  h.Flags = flags;
  h.Subject = "Minutes";
  h.Sender = "Ada";
  h.SaveName = saveName;
  // 100 bytes of 0x4D come before the header. This is why the probe test expects HeaderOffset 100.
  MemoryStream out(Bytes(100, 0x4D));  // the program's own bytes
  // Moves to the end of the leading bytes, so the header is appended after them instead of
  // overwriting them.
  out.Seek(100);
  WritePackageHeader(out, h);
  out.Write(stream);
  // The trailer records where the header starts. The cut-package tests below write this same
  // pointer by hand as four little-endian bytes.
  WritePackageTrailer(out, 100);
  return out.Data();
}

TEST(Probe, TellsPackagesFromEncryptedFiles) {
  const Bytes stream(64, 0xAE);
  {
    MemoryStream in(PackageOf(stream, 0x0010, "m.txt"));
    const InputProbe p = ProbeInput(in);
    EXPECT_TRUE(p.IsPackage);
    EXPECT_TRUE(p.HeaderReadable);
    // The offset is exactly the 100 leading bytes that PackageOf writes before the header.
    EXPECT_EQ(p.HeaderOffset, 100);
    EXPECT_EQ(p.Flags, 0x0010);
    EXPECT_EQ(p.Header.Subject, "Minutes");
    EXPECT_EQ(p.Header.SaveName, "m.txt");
    // The payload size counts the encrypted stream alone, without the header, the trailer or the
    // leading bytes.
    EXPECT_EQ(p.PayloadSize, std::int64_t(stream.size()));
  }
  // An empty input, a three-byte input and a bare stream are all not packages. Each gets
  // DefaultFlags, and its whole length is taken as payload.
  for (const Bytes& plain : {Bytes{}, Bytes{1, 2, 3}, stream}) {
    MemoryStream in(plain);
    const InputProbe p = ProbeInput(in);
    EXPECT_FALSE(p.IsPackage);
    EXPECT_EQ(p.Flags, DefaultFlags);
    EXPECT_EQ(p.PayloadSize, std::int64_t(plain.size()));
  }
  // A header whose save name runs past the end: shown, never decrypted.
  Bytes cut = PackageOf(stream, 0x0003, "m.txt");
  const std::uint32_t offset = 100;
  // Keeps the leading bytes and only 12 bytes of header, so the save name is cut off.
  cut.resize(offset + 12);
  // Appends the header offset least significant byte first: 100 becomes 0x64, 0, 0, 0. The file
  // still points at a header, but that header cannot be read in full.
  for (int i = 0; i < 4; ++i) cut.push_back(std::uint8_t(offset >> (8 * i)));
  MemoryStream in(cut);
  const InputProbe p = ProbeInput(in);
  EXPECT_TRUE(p.IsPackage);
  // The input is still recognised as a package, but its header is marked unreadable, so it can be
  // shown but never decrypted.
  EXPECT_FALSE(p.HeaderReadable);
}

// Returns the path unchanged, because the test paths are already UTF-8 text.
std::string Utf8(std::string_view s) { return std::string(s); }

// The default name "in.ombx" is the name that the read-error and input-changed texts below quote
// back.
Opened Open(Stream& in, std::string_view path = "in.ombx") {
  return OpenInput(in, path, Utf8, kTexts);
}

// One run of the flow on file with password, the peer answering with places and replies;
// input, when given, is what the run reads (Open reads file).
struct FlowRun {
  // Collects the steps asked and the files written for one run. It must be declared before peer,
  // because members are built in declaration order and peer keeps a reference to steps.
  MemoryResults results;
  Peer peer{results.steps};
  // Left at its defaults unless a test case changes it before calling Go.
  FlowOptions options;
  FlowResult result;

  FlowRun& Go(const Bytes& file, std::string_view password, Stream* input = nullptr) {
    // Opening always reads the unaltered bytes of file, even when another input is given. A stream
    // that fails on read therefore fails during decryption, never while opening.
    MemoryStream in(file);
    Stream& source = input ? *input : in;
    // A fresh scratch file system for every run, so one run's temporary files cannot affect the
    // next.
    MemoryFileSystem scratch;
    const Opened opened = Open(in);
    // The password is turned into key bytes with Windows-1252, the same rule the password test
    // checks.
    result = RunDecryption(source, opened, KeyFromTyped(password, CodePage::Windows1252), peer,
                           scratch, results, options);
    // Returns the run itself, so a test can read .result or .results straight after Go.
    return *this;
  }
};

TEST(Open, DecidesEverythingBeforeThePasswordByContentsAlone) {
  const TKeyMaterial key = DeriveKeyMaterial("k");
  const Bytes plain = testing::Pattern(3000);
  // Version 1 with the digest flag: a password check plus a digest.
  const Bytes digest = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 1, true));
  // Version 1 without the digest flag: a password check but no digest.
  const Bytes noDigest = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 1, false));
  // Version 0 without the digest flag: neither a password check nor a digest.
  const Bytes nothing = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 0, false));
  struct Case {
    const char* Name;
    Bytes File;
    std::string Path;
    bool Package;
    // Name_ is the expected default result name and Folder the expected default folder. A package
    // gives an empty folder, so its result does not default to where the input lies.
    std::string Name_, Folder;
  };
  const std::vector<Case> cases = {
      {"file", digest, "C:\\In\\letter.ombx", false, "letter", "C:\\In\\"},
      // the name says nothing of the kind, either way
      {"file named .exe", noDigest, "dir/letter.exe", false, "letter", "dir/"},
      {"package named .ombx", PackageOf(nothing, 0x0003, "r.doc"), "dir/p.ombx", true, "r.doc", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryStream in(c.File);
    const Opened o = Open(in, c.Path);
    EXPECT_FALSE(o.Refusal);
    EXPECT_EQ(o.Probe.IsPackage, c.Package);
    EXPECT_EQ(o.ShowsSender, c.Package);
    EXPECT_EQ(o.DefaultName, c.Name_);
    EXPECT_EQ(o.DefaultFolder, c.Folder);
    // Only a plain encrypted file names itself on the second prompt line. A package leaves that
    // line empty.
    EXPECT_EQ(o.Display.PromptDetail, c.Package ? "" : FileNamePart(c.Path));
  }
  // Refused before the password, in the ending's words.
  MemoryStream text(Bytes(500, 'a'));
  const Opened o = Open(text);
  ASSERT_TRUE(o.Refusal);
  EXPECT_EQ(o.Refusal->What, Ending::NotEncrypted);
  EXPECT_NE(o.Refusal->EngineCode, 0);
}

// Every ending through every front end's options: its class, the tool's exit status, and what
// is said (the window says nothing of an empty result).
TEST(Conclude, OneTableForEveryEndingAndFrontEnd) {
  const std::string decryption = kTexts.Get(IDS_DECRYPTION_ERROR_CAPTION);
  struct Case {
    EndingFacts Facts;
    EndingClass Class;
    int Exit;
    std::string Caption, Text;
  };
  // Builds the default facts for an ending and then applies one edit, so a row can differ from the
  // default in a single field.
  const auto with = [](Ending what, auto edit) {
    EndingFacts f = EndingOf(what);
    edit(f);
    return f;
  };
  const auto unchecked = [](EndingFacts& f) { f.Unchecked = true; };
  // Returns an edit that sets Ignored to n. The 4096 row shows the count printed inside the text.
  const auto ignored = [](std::int64_t n) { return [n](EndingFacts& f) { f.Ignored = n; }; };
  // Starts from the same ending and code as the plain wrong-password row, so only the Unmappable
  // flag differs between the two rows.
  EndingFacts unmappable = EndingOf(Ending::WrongPassword, -14);
  unmappable.Unmappable = true;
  const std::string wrong = kTexts.Get(IDS_INCORRECT_PASSWORD_TEXT);
  // The exit statuses in this table are 0 for a success or a warning about a result that was
  // verified, 5 for an unproven result, 2 for a wrong password, 3 for bad input, 4 for an input or
  // output failure, 1 for a kept file and 130 for cancelling.
  const std::vector<Case> cases = {
      {EndingOf(Ending::Published), EndingClass::Success, 0, "", ""},
      {with(Ending::PublishedDespiteDamage, ignored(4096)), EndingClass::Warning, 0,
       "Verified despite damage",
       "4096 bytes after the end of the file's data are none of its own and were ignored. Its "
       "integrity digest matches, so the decrypted file is whole."},
      {EndingOf(Ending::PublishedDespiteDamage), EndingClass::Warning, 0, "Verified despite damage",
       kTexts.Get(IDS_MARKERS_DAMAGED)},
      {EndingOf(Ending::PublishedUnverified), EndingClass::Warning, 0, "Not verified",
       kTexts.Get(IDS_UNVERIFIED_NO_DIGEST)},
      {with(Ending::PublishedUnverified, ignored(1)), EndingClass::Warning, 0, "Not verified",
       kTexts.Get(IDS_UNVERIFIED_EXTRA)},
      // nothing vouches for it: a script must not take it for a proven result
      {EndingOf(Ending::PublishedUnproven), EndingClass::Warning, 5, "Not verified",
       kTexts.Get(IDS_UNVERIFIED_NOTHING)},
      {with(Ending::PublishedUnproven, unchecked), EndingClass::Warning, 5, "Not verified",
       kTexts.Get(IDS_UNVERIFIED_NO_CHECK)},
      {EndingOf(Ending::DigestMismatch, -8), EndingClass::BadInput, 3, decryption,
       "The file is damaged or incomplete: its data do not match its integrity digest."},
      {with(Ending::DigestMismatch, unchecked), EndingClass::BadInput, 3, decryption,
       kTexts.Get(IDS_DIGEST_MISMATCH_UNCHECKED)},
      {EndingOf(Ending::Incomplete), EndingClass::BadInput, 3, decryption,
       "The file is damaged or incomplete: its end is missing."},
      {EndingOf(Ending::WrongPassword, -14), EndingClass::WrongPassword, 2, "Incorrect Password",
       wrong},
      // a character the code page cannot hold is said beside the wrong-password text
      {unmappable, EndingClass::WrongPassword, 2, "Incorrect Password",
       wrong + "\r\n" + kTexts.Get(IDS_UNMAPPABLE_PASSWORD)},
      {EndingOf(Ending::DamagedData, -6), EndingClass::BadInput, 3, decryption,
       "The file is damaged or incomplete (File is to small)."},
      // the engine failing to write its own temporary file is no fault of the input
      {EndingOf(Ending::DamagedData, kCodeWriteError), EndingClass::InputOutput, 4, decryption,
       EncryptErrorText(kCodeWriteError)},
      {EndingOf(Ending::DamagedCompression), EndingClass::BadInput, 3, decryption,
       kTexts.Get(IDS_COMPRESSION_ERROR)},
      {EndingOf(Ending::InvalidHeader), EndingClass::BadInput, 3, decryption,
       "Invalid Kestrane Encrypted File"},
      {EndingOf(Ending::NotEncrypted, kCodeNoSyncSign), EndingClass::BadInput, 3, decryption,
       EncryptErrorText(kCodeNoSyncSign)},
      {EndingOf(Ending::Empty), EndingClass::BadInput, 3, decryption, kTexts.Get(IDS_EMPTY_RESULT)},
      {KeptAt("C:\\Out\\r.doc"), EndingClass::Kept, 1, "",
       "C:\\Out\\r.doc exists and was left as it is; the decrypted file was not saved."},
      {WriteFailedAt("C:\\Out\\r.doc", "Access is denied."), EndingClass::InputOutput, 4,
       decryption, "The decrypted file could not be saved as C:\\Out\\r.doc.\r\nAccess is denied."},
      // a folder is named as a folder, never as the file
      {FolderFailedIn("C:\\no\\such\\", "The path was not found."), EndingClass::InputOutput, 4,
       decryption,
       "The decrypted file could not be written in this folder:\r\nC:\\no\\such\\\r\nThe path "
       "was not found."},
      {DiskFullIn("C:\\Out\\"), EndingClass::InputOutput, 4, decryption,
       "There is not enough space in C:\\Out\\ for the decrypted file."},
      {TooLargeThan("2G"), EndingClass::BadInput, 3, decryption,
       "The decrypted file would be larger than 2G; it was stopped and nothing was kept."},
      {InputChangedOf("in.ombx", "4096 bytes, now 8192"), EndingClass::InputOutput, 4, decryption,
       "in.ombx changed while it was read (4096 bytes, now 8192); nothing was kept."},
      {EndingOf(Ending::Cancelled), EndingClass::Cancelled, 130, "", ""},
  };
  // Runs the whole table twice. The second pass, as the window uses it, must blank only the
  // caption and text of an Empty ending, leaving every class and exit status as they are.
  for (const bool window : {false, true}) {
    ConcludeOptions options;
    options.QuietWhenEmpty = window;
    for (const Case& c : cases) {
      // Labels failures with the ending's number, because Facts cannot be printed directly.
      SCOPED_TRACE(int(c.Facts.What));
      const Conclusion got = Conclude(c.Facts, kTexts, options);
      EXPECT_EQ(got.Class, c.Class);
      EXPECT_EQ(got.ExitStatus, c.Exit);
      const bool quiet = window && c.Facts.What == Ending::Empty;
      EXPECT_EQ(got.Caption, quiet ? "" : c.Caption);
      EXPECT_EQ(got.Text, quiet ? "" : c.Text);
    }
  }
}

// Failures that stop a run before anything of the result is known, one mapping for all.
TEST(Conclude, EveryFailureIsAnEnding) {
  const auto ending = [](auto failure) {
    // Wraps any thrown object in an exception_ptr, as a front end would catch it. The given input
    // name is the one that appears in the read-error text.
    return EndingOfException(std::make_exception_ptr(failure), "in.ombx");
  };
  EXPECT_EQ(ending(EDecryptCancelled()).What, Ending::Cancelled);
  const EndingFacts read = ending(EReadError("Input/output error"));
  EXPECT_EQ(Conclude(read, kTexts).Text, "in.ombx could not be read.\r\nInput/output error");
  EXPECT_EQ(ending(EFOpenError("Permission denied")).What, Ending::ReadFailed);
  // The first field of the error picks the ending. False gives FolderFailed and keeps the folder,
  // as here. True gives DiskFull, as in the next check.
  const EndingFacts folder = ending(EResultCreateError({false, "T:\\tmp\\", "No such folder"}));
  EXPECT_EQ(folder.What, Ending::FolderFailed);
  EXPECT_EQ(folder.Folder, "T:\\tmp\\");
  EXPECT_EQ(ending(EResultCreateError({true, "T:\\", "full"})).What, Ending::DiskFull);
  // Running out of memory gets exit status 4.
  EXPECT_EQ(Conclude(ending(std::bad_alloc()), kTexts).ExitStatus, 4);
  // An unknown error's own message is appended after the fixed lead-in text.
  EXPECT_EQ(Conclude(ending(std::runtime_error("odd")), kTexts).Text,
            "The file could not be decrypted: odd");
}

// The one password rule: the bytes Windows types for the text in the code page, a character
// without a byte of its own said so, bytes that are no UTF-8 taken as they are.
TEST(Password, KeyFromTypedTextAsWindowsTypesIt) {
  struct Case {
    std::string Typed;
    CodePage Codes;
    std::string Bytes;
    bool Unmappable;
  };
  // A 300-character ASCII password must come through whole.
  const std::string longer(300, 'k');
  const std::vector<Case> cases = {
      {"Fjord-Lantern 42", CodePage::Windows1252, "Fjord-Lantern 42", false},
      {"Gr\xC3\xBCn-\xC3\x96l \xC2\xA3", CodePage::Windows1252, "Gr\xFCn-\xD6l \xA3", false},
      // 8-bit and control characters, each its own byte
      {"\xE2\x82\xAC\xC3\xBF\xC2\xA0\x01\x1F\x7F\xC2\x81", CodePage::Windows1252,
       "\x80\xFF\xA0\x01\x1F\x7F\x81", false},
      {"\xC2\x80", CodePage::Latin1, "\x80", false},
      {longer, CodePage::Windows1252, longer, false},
      // no byte of its own: a similar one, or '?'; one for each UTF-16 unit beyond U+FFFF
      {"\xCE\xA9mega", CodePage::Windows1252, "Omega", true},
      {"\xC4\x80", CodePage::Windows1252, "A", true},
      {"\xE2\x80\x93", CodePage::Latin1, "-", true},
      {"\xE2\x82\xAC", CodePage::Latin1, "?", true},
      {"\xC2\x80", CodePage::Windows1252, "?", true},
      {"a\xF0\x9F\x98\x80"
       "b",
       CodePage::Windows1252, "a??b", true},
      // not UTF-8: not typed, but a file's bytes
      {"Gr\xFCn \xFF", CodePage::Windows1252, "Gr\xFCn \xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    const TypedKey key = KeyFromTyped(c.Typed, c.Codes);
    // The expected bytes go through the same key derivation, so this checks only how the text is
    // turned into bytes, not the derivation itself.
    EXPECT_EQ(key.Key, DeriveKeyMaterial(c.Bytes));
    EXPECT_EQ(key.Unmappable, c.Unmappable);
  }
}

Bytes Checked(const Bytes& plain, const TKeyMaterial& key) {
  // Rijndael with a password check and a digest: a wrong password is caught before any question,
  // and damage is caught by the digest.
  return testing::Encrypt(plain, key, testing::Options(AlgRijndael, 1, true));
}

TEST(Flow, AsksForTheDestinationOnlyAfterThePasswordIsKnownRight) {
  const Bytes plain = testing::Pattern(70000);
  const TKeyMaterial key = DeriveKeyMaterial("right");
  using Steps = std::vector<std::string>;
  struct Case {
    const char* Name;
    Bytes File;
    Ending Published;
  };
  const std::vector<Case> withCheck = {
      {"block cipher", Checked(plain, key), Ending::Published},
      // stored data without a digest: nothing shows it whole
      {"byte cipher", testing::Encrypt(plain, key, testing::Options(AlgByteCipher, 1, false)),
       Ending::PublishedUnproven},
      {"two-pass", testing::TwoPassAround(Checked(plain, key), key), Ending::Published},
      {"package",
       PackageOf(testing::Encrypt(plain, key, testing::Options(AlgBlowfish, 1, true)), 0x0037,
                 "r.bin"),
       Ending::Published},
  };
  for (const Case& c : withCheck) {
    SCOPED_TRACE(c.Name);
    // A wrong password must end the run before the peer is asked anything.
    FlowRun wrong;
    EXPECT_EQ(wrong.Go(c.File, "wrong").result.Ending.What, Ending::WrongPassword);
    EXPECT_TRUE(wrong.results.steps.empty());  // never asked where to save
    FlowRun right;
    right.peer.places = {To("out/r")};
    // The expected steps are: the destination is asked for ("where"), the result is made next to
    // it ("beside"), and it is then published under the chosen path.
    EXPECT_EQ(right.Go(c.File, "right").result.Ending.What, c.Published);
    EXPECT_TRUE(right.result.Published());
    EXPECT_EQ(right.result.Where.Path, "out/r");
    EXPECT_EQ(right.result.Size, std::int64_t(plain.size()));
    EXPECT_EQ(right.results.steps, Steps({"where", "beside", "publish out/r"}));
    EXPECT_EQ(right.results.files["out/r"], plain);
    // No places are given, so the question "where" gets no answer. The run ends as Cancelled, with
    // that question as its only step.
    FlowRun cancelled;
    EXPECT_EQ(cancelled.Go(c.File, "right").result.Ending.What, Ending::Cancelled);
    EXPECT_EQ(cancelled.results.steps, Steps({"where"}));
  }
}

TEST(Flow, WithoutACheckValueDecryptsFirstAndPublishesOnlyAVerifiedResult) {
  const Bytes plain = testing::Pattern(5000);
  const TKeyMaterial key = DeriveKeyMaterial("right");
  using Steps = std::vector<std::string>;
  // Version 0 leaves out the password check, so the key can only be judged by decrypting the whole
  // stream.
  const Bytes file = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 0, true));
  FlowRun right;
  right.peer.places = {To("r")};
  // Without a check value the digest leaves the stored vector, and so the first block,
  // uncovered: stored data are published, but not as proven.
  EXPECT_EQ(right.Go(file, "right").result.Ending.What, Ending::PublishedUnproven);
  // The digest matched, yet the ending stays unproven because the first block is not covered.
  EXPECT_TRUE(right.result.Ending.DigestMatched);
  EXPECT_EQ(right.results.steps, Steps({"held", "where", "publish r"}));
  EXPECT_EQ(right.results.files["r"], plain);
  // The digest refuses the wrong key: nothing is asked or published.
  FlowRun wrong;
  EXPECT_EQ(wrong.Go(file, "wrong").result.Ending.What, Ending::DigestMismatch);
  // Unchecked marks that the mismatch may come from a wrong password rather than from damage.
  EXPECT_TRUE(wrong.result.Ending.Unchecked);
  EXPECT_EQ(wrong.results.steps, Steps({"held"}));
  // A damaged stream with a check value fails after the destination is chosen, unpublished.
  Bytes damaged = Checked(plain, key);
  // Flips the lowest bit of the middle byte. The password check at the start still passes, so the
  // run asks where, and only the digest at the end fails.
  damaged[damaged.size() / 2] ^= 1;
  FlowRun bad;
  bad.peer.places = {To("r")};
  EXPECT_EQ(bad.Go(damaged, "right").result.Ending.What, Ending::DigestMismatch);
  EXPECT_FALSE(bad.result.Ending.Unchecked);
  EXPECT_EQ(bad.results.steps, Steps({"where", "beside"}));
  // Nothing is left under any name after the failure, including the file made beside the
  // destination.
  EXPECT_TRUE(bad.results.files.empty());
}

// One replace policy for a file at the destination, there before or come meanwhile: replaced on
// the person's word (asked once), kept (told), or the result placed elsewhere.
TEST(Flow, OneReplacePolicyForAFileAtTheDestination) {
  const Bytes plain = testing::Pattern(3000), old = ToBytes("old");
  const Bytes file = Checked(plain, DeriveKeyMaterial("pw"));
  using Steps = std::vector<std::string>;
  using Places = std::vector<std::optional<Destination>>;
  struct Case {
    const char* Name;
    bool Before;  // else it appears while decrypting
    Places Where;
    std::vector<bool> Replies;
    Ending What;
    Steps Asked;
    std::map<std::string, Bytes> Files;
  };
  // The third argument of To, true here, marks a replace that was already agreed in the save
  // dialog. It is used for the "agreed" row.
  const auto ask = To("out"), never = To("out", ReplacePolicy::Never);
  const auto always = To("out", ReplacePolicy::Always),
             agreed = To("out", ReplacePolicy::Ask, true);
  // In the rows where the file appears during decryption, publishing meets the file, and the
  // person is asked with "replace appeared out". If they say no, "where again" asks for another
  // place, taken from the next entry in Where. With no entry left the result is Kept and the old
  // file stays.
  const std::vector<Case> cases = {
      {"there, yes",
       true,
       {ask},
       {true},
       Ending::Published,
       {"where", "replace out", "beside", "publish out"},
       {{"out", plain}}},
      {"there, no: nothing decrypted",
       true,
       {ask},
       {false},
       Ending::Kept,
       {"where", "replace out"},
       {{"out", old}}},
      {"there, never", true, {never}, {}, Ending::Kept, {"where"}, {{"out", old}}},
      {"there, always",
       true,
       {always},
       {},
       Ending::Published,
       {"where", "beside", "publish out"},
       {{"out", plain}}},
      {"there, agreed in the dialog",
       true,
       {agreed},
       {},
       Ending::Published,
       {"where", "beside", "publish out"},
       {{"out", plain}}},
      {"appeared, yes",
       false,
       {ask},
       {true},
       Ending::Published,
       {"where", "beside", "publish out", "replace appeared out", "publish out"},
       {{"out", plain}}},
      {"appeared, no: placed elsewhere",
       false,
       {ask, To("other")},
       {false},
       Ending::Published,
       {"where", "beside", "publish out", "replace appeared out", "where again", "publish other"},
       {{"out", old}, {"other", plain}}},
      {"appeared, no, nowhere else",
       false,
       {ask},
       {false},
       Ending::Kept,
       {"where", "beside", "publish out", "replace appeared out", "where again"},
       {{"out", old}}},
      {"appeared, never",
       false,
       {never},
       {},
       Ending::Kept,
       {"where", "beside", "publish out"},
       {{"out", old}}},
      {"appeared, always",
       false,
       {always},
       {},
       Ending::Published,
       {"where", "beside", "publish out"},
       {{"out", plain}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FlowRun run;
    (c.Before ? run.results.files : run.results.appearing)["out"] = old;
    run.peer.places = c.Where;
    // Replies answer the replace questions in order. An empty list means the policy decides
    // without asking.
    run.peer.replies = c.Replies;
    run.Go(file, "pw");
    EXPECT_EQ(run.result.Ending.What, c.What);
    EXPECT_EQ(run.results.steps, c.Asked);
    // The whole map is compared, so a stray temporary or duplicate file also fails the row.
    EXPECT_EQ(run.results.files, c.Files);
    if (c.What == Ending::Kept) {
      // A kept ending names the destination whose file was left, so the text can quote it.
      EXPECT_EQ(run.result.Ending.Destination, "out");
    }
  }
}

// Every way a run fails ends in the words that name what failed: the file, the folder, the
// input, the limit.
TEST(Flow, EveryFailureIsToldByWhatFailed) {
  const Bytes plain = testing::Pattern(70000);
  const TKeyMaterial key = DeriveKeyMaterial("pw");
  const Bytes checked = Checked(plain, key);
  const Bytes unchecked = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 0, true));
  class Unreadable : public MemoryStream {
   public:
    using MemoryStream::MemoryStream;
    // Fails only once more than 1000 bytes have been read, so decryption is already under way when
    // the read fails.
    std::size_t Read(std::span<std::uint8_t> buffer) override {
      if (Position() > 1000) throw EReadError("Input/output error");
      return MemoryStream::Read(buffer);
    }
  };
  struct Case {
    const char* Name;
    // Refers to checked or unchecked, both of which outlive the table.
    const Bytes& File;
    std::function<void(FlowRun&)> Set;
    std::string Text;
  };
  const std::vector<Case> cases = {
      {"full", checked, [](FlowRun& r) { r.results.writeFails = r.results.full = true; },
       "There is not enough space in out/ for the decrypted file."},
      {"write refused", checked, [](FlowRun& r) { r.results.writeFails = true; },
       "The decrypted file could not be saved as out/r.\r\nNo space left on device"},
      {"not made beside", checked, [](FlowRun& r) { r.results.makeFails = true; },
       "The decrypted file could not be saved as out/r.\r\nAccess is denied."},
      {"not made where held", unchecked, [](FlowRun& r) { r.results.makeFails = true; },
       "The decrypted file could not be written in this folder:\r\ntmp/\r\nThe path was not "
       "found."},
      {"not published", checked, [](FlowRun& r) { r.results.publishFails = true; },
       "The decrypted file could not be saved as out/r.\r\nAccess is denied."},
      {"past the limit", checked,
       [](FlowRun& r) {
         // Far below the 70000-byte plaintext, so the limit stops the run part way through.
         r.options.Limit = 1000;
         r.options.LimitText = "1000 bytes";
       },
       "The decrypted file would be larger than 1000 bytes; it was stopped and nothing was kept."},
      {"input changed", checked,
       [](FlowRun& r) { r.options.InputChange = [] { return std::string("modified"); }; },
       "in.ombx changed while it was read (modified); nothing was kept."},
      {"stopped", checked, [](FlowRun& r) { r.peer.stop = true; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FlowRun run;
    run.peer.places = {To("out/r")};
    c.Set(run);
    run.Go(c.File, "pw");
    EXPECT_FALSE(run.result.Published());
    EXPECT_EQ(Conclude(run.result.Ending, kTexts).Text, c.Text);
    EXPECT_FALSE(run.results.files.count("out/r"));
  }
  FlowRun unreadable;
  unreadable.peer.places = {To("out/r")};
  // Decryption reads from this stream while opening still reads the unaltered bytes, so the read
  // error surfaces inside RunDecryption.
  Unreadable input(checked);
  unreadable.Go(checked, "pw", &input);
  EXPECT_EQ(Conclude(unreadable.result.Ending, kTexts).Text,
            "in.ombx could not be read.\r\nInput/output error");
}

// The engine's own scratch file (a two-pass stream's first pass) that cannot be written is told
// as a failure to write in its folder, never as damage to the file; a full disk as the system
// reported it, whatever room is free afterwards.
TEST(Flow, AScratchFileThatCannotBeWrittenNamesItsFolder) {
  class Refusing : public MemoryStream {
   public:
    explicit Refusing(bool full) : full_(full) {}
    // Every write fails: as a full disk when full is set, otherwise as a refused write.
    void Write(std::span<const std::uint8_t>) override {
      if (full_) throw EDiskFullError("Disk full");
      throw EWriteError("Access denied");
    }

   private:
    bool full_;
  };
  class ScratchFails : public MemoryFileSystem {
   public:
    explicit ScratchFails(bool full) : full_(full) {}
    std::string MakeTempFile(std::string_view prefix) override {
      // Puts every scratch file under "scratch/", so the folder named by the ending can be checked
      // exactly.
      return "scratch/" + MemoryFileSystem::MakeTempFile(prefix);
    }
    // Every file created in scratch refuses writes, so the engine's first pass fails on its first
    // write.
    std::unique_ptr<Stream> Create(const std::string&) override {
      return std::make_unique<Refusing>(full_);
    }

   private:
    bool full_;
  };
  const TKeyMaterial key = DeriveKeyMaterial("right");
  // The two-pass form makes the engine write its first pass to a scratch file, which is where the
  // refusal is met.
  const Bytes file = testing::TwoPassAround(Checked(testing::Pattern(70000), key), key);
  struct Case {
    bool full;
    Ending what;
  };
  // A refused write must end as FolderFailed, and a full disk as DiskFull, both naming the scratch
  // folder.
  for (const Case c : {Case{false, Ending::FolderFailed}, Case{true, Ending::DiskFull}}) {
    SCOPED_TRACE(c.full);
    MemoryStream in(file);
    ScratchFails fs(c.full);
    MemoryResults results;
    Peer peer(results.steps);
    peer.places = {To("r")};
    const Opened opened = Open(in);
    const FlowResult result =
        RunDecryption(in, opened, KeyFromTyped("right", DefaultCodePage), peer, fs, results);
    EXPECT_EQ(result.Ending.What, c.what);
    EXPECT_EQ(result.Ending.Folder, "scratch/");
    EXPECT_TRUE(results.files.empty());
  }
}

TEST(Flow, RefusesWhatOpenRefused) {
  // The same cut package as in the probe test: its pointer is intact but its header is short.
  Bytes cut = PackageOf(Bytes(64, 0xAE), 0x0003, "m.txt");
  const std::uint32_t offset = 100;
  cut.resize(offset + 12);
  for (int i = 0; i < 4; ++i) cut.push_back(std::uint8_t(offset >> (8 * i)));
  // Both the unreadable package and plain text must be refused with exit status 3, without the
  // peer being asked anything.
  for (const Bytes& file : {cut, Bytes(300, 'a')}) {
    FlowRun run;
    run.Go(file, "x");
    EXPECT_FALSE(run.result.Published());
    EXPECT_EQ(Conclude(run.result.Ending, kTexts).ExitStatus, 3);
    EXPECT_TRUE(run.results.steps.empty());
  }
}

}  // namespace
}  // namespace kestrane::frontend
