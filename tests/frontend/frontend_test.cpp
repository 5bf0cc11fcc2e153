#include <gtest/gtest.h>

#include <memory>
#include <set>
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
#include "frontend/probe.h"
#include "frontend/texts.h"
#include "package/writer.h"

namespace kestrane::frontend {
namespace {

using testing::Bytes;
using testing::MemoryFileSystem;
using testing::MemoryStream;

const BuiltInTexts kTexts;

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
  const WindowDisplay d = OpenedFileDisplay(L"C:\\Mail\\letter.ombx", kTexts);
  EXPECT_EQ(d.Title, L"Kestrane Encrypted File");
  EXPECT_EQ(d.Prompt, L"Enter a password to decrypt the following file:");
  EXPECT_EQ(d.PromptDetail, L"letter.ombx");
  EXPECT_EQ(d.NameCaption, L"");
  EXPECT_FALSE(d.FromVisible);
  EXPECT_TRUE(d.OpenAfterVisible);
  EXPECT_FALSE(d.OpenAfterChecked);
  EXPECT_TRUE(d.DownloadVisible);
}

TEST(Texts, FormatLowerCaseAndFilter) {
  EXPECT_EQ(FormatText(L"%s and %s, %s", {L"a", L"b"}), L"a and b, %s");
  EXPECT_EQ(FormatText(L"100% %s", {L"x"}), L"100% x");
  EXPECT_EQ(LowerAsciiLetters(L"File:\u00C9Z"), L"file:\u00C9z");
  EXPECT_EQ(kTexts.Get(IDS_OPEN_FILTER),
            L"Kestrane Encrypted file (*.ombx)|*.ombx|All files (*.*)|*.*");
  EXPECT_EQ(kTexts.Get(9999), L"");
}

TEST(Texts, IdsAreDistinct) {
  std::set<std::wstring> seen;
  for (unsigned id = IDS_FORM_CAPTION; id <= IDS_LAST; ++id) {
    const std::wstring text = kTexts.Get(id);
    EXPECT_FALSE(text.empty()) << id;
    EXPECT_TRUE(seen.insert(text).second) << id;
  }
}

TEST(Naming, OneRuleForEveryFrontEnd) {
  struct Case {
    bool Package;
    std::string SaveName, Input, Name;
  };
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
    EXPECT_EQ(ResultFileName(c.Package, c.SaveName, c.Input, "decrypted"), c.Name);
  }
  EXPECT_EQ(FileNamePart("C:\\a/b:c.txt"), "c.txt");
  EXPECT_EQ(DirectoryPart("C:\\a/b:c.txt"), "C:\\a/b:");
}

TEST(FileTypes, WhatRunsSomethingWhateverItsCaseAndTrailingDotsOrSpaces) {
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
    EXPECT_TRUE(RunsSomething(std::string("f.") + type)) << type;
  }
}

// A package around the encrypted stream of payload, as the sending side makes it.
Bytes PackageOf(const Bytes& stream, TPackageFlags flags, const std::string& saveName) {
  TPackageHeader h;
  h.Magic = PackageMagic;
  h.Flags = flags;
  h.Subject = "Minutes";
  h.Sender = "Ada";
  h.SaveName = saveName;
  MemoryStream out(Bytes(100, 0x4D));  // the program's own bytes
  out.Seek(100);
  WritePackageHeader(out, h);
  out.Write(stream);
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
    EXPECT_EQ(p.HeaderOffset, 100);
    EXPECT_EQ(p.Flags, 0x0010);
    EXPECT_EQ(p.Header.Subject, "Minutes");
    EXPECT_EQ(p.Header.SaveName, "m.txt");
    EXPECT_EQ(p.PayloadSize, std::int64_t(stream.size()));
  }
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
  cut.resize(offset + 12);
  for (int i = 0; i < 4; ++i) cut.push_back(std::uint8_t(offset >> (8 * i)));
  MemoryStream in(cut);
  const InputProbe p = ProbeInput(in);
  EXPECT_TRUE(p.IsPackage);
  EXPECT_FALSE(p.HeaderReadable);
}

// Records the order of the flow's questions; results live in memory.
class Peer : public DecryptionPeer {
 public:
  struct Result : PendingResult {
    explicit Result(Peer& peer) : peer_(peer) {}
    Stream& Output() override {
      if (peer_.failWrites) throw EWriteError("full");
      return out_;
    }
    void Publish() override {
      peer_.steps.push_back("publish");
      peer_.published = out_.Data();
    }
    std::optional<EndingFacts> Failure() const override {
      if (!peer_.failWrites) return std::nullopt;
      return DiskFullIn("/full/");
    }
    Peer& peer_;
    MemoryStream out_;
  };
  void EngineProgress(std::int32_t) override {}
  void InflateProgress(std::int32_t) override {}
  std::unique_ptr<PendingResult> ChooseDestination() override {
    steps.push_back("choose");
    if (cancel) return nullptr;
    return std::make_unique<Result>(*this);
  }
  std::unique_ptr<PendingResult> HoldResult() override {
    steps.push_back("hold");
    return std::make_unique<Result>(*this);
  }
  bool PlaceHeldResult() override {
    steps.push_back("choose after decrypting");
    return !cancel;
  }
  std::vector<std::string> steps;
  Bytes published;
  bool cancel = false;
  bool failWrites = false;
};

struct FlowRun {
  FlowResult result;
  Peer peer;
};

std::string Utf8(std::string_view s) { return std::string(s); }

Opened Open(Stream& in, std::string_view path = "in.ombx") {
  return OpenInput(in, path, Utf8, kTexts);
}

std::unique_ptr<FlowRun> RunFlow(const Bytes& file, std::string_view password, bool cancel = false,
                                 bool failWrites = false) {
  auto run = std::make_unique<FlowRun>();
  run->peer.cancel = cancel;
  run->peer.failWrites = failWrites;
  MemoryStream in(file);
  MemoryFileSystem fs;
  const Opened opened = Open(in);
  run->result = RunDecryption(in, opened, DeriveKeyMaterial(password), run->peer, fs);
  return run;
}

TEST(Open, DecidesEverythingBeforeThePasswordByContentsAlone) {
  const TKeyMaterial key = DeriveKeyMaterial("k");
  const Bytes plain = testing::Pattern(3000);
  const Bytes digest = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 1, true));
  const Bytes noDigest = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 1, false));
  const Bytes nothing = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 0, false));
  struct Case {
    const char* Name;
    Bytes File;
    std::string Path;
    bool Package;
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
    EXPECT_EQ(o.Display.PromptDetail, c.Package ? L"" : WideFromUtf8(FileNamePart(c.Path)));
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
  const std::wstring decryption = kTexts.Get(IDS_DECRYPTION_ERROR_CAPTION);
  struct Case {
    EndingFacts Facts;
    EndingClass Class;
    int Exit;
    std::wstring Caption, Text;
  };
  const auto with = [](Ending what, auto edit) {
    EndingFacts f = EndingOf(what);
    edit(f);
    return f;
  };
  const auto unchecked = [](EndingFacts& f) { f.Unchecked = true; };
  const auto ignored = [](std::int64_t n) { return [n](EndingFacts& f) { f.Ignored = n; }; };
  const std::vector<Case> cases = {
      {EndingOf(Ending::Published), EndingClass::Success, 0, L"", L""},
      {with(Ending::PublishedDespiteDamage, ignored(4096)), EndingClass::Warning, 0,
       L"Verified despite damage",
       L"4096 bytes after the end of the file's data are none of its own and were ignored. Its "
       L"integrity digest matches, so the decrypted file is whole."},
      {EndingOf(Ending::PublishedDespiteDamage), EndingClass::Warning, 0,
       L"Verified despite damage", kTexts.Get(IDS_MARKERS_DAMAGED)},
      {EndingOf(Ending::PublishedUnverified), EndingClass::Warning, 0, L"Not verified",
       kTexts.Get(IDS_UNVERIFIED_NO_DIGEST)},
      {with(Ending::PublishedUnverified, ignored(1)), EndingClass::Warning, 0, L"Not verified",
       kTexts.Get(IDS_UNVERIFIED_EXTRA)},
      // nothing vouches for it: a script must not take it for a proven result
      {EndingOf(Ending::PublishedUnproven), EndingClass::Warning, 5, L"Not verified",
       kTexts.Get(IDS_UNVERIFIED_NOTHING)},
      {with(Ending::PublishedUnproven, unchecked), EndingClass::Warning, 5, L"Not verified",
       kTexts.Get(IDS_UNVERIFIED_NO_CHECK)},
      {EndingOf(Ending::DigestMismatch, -8), EndingClass::BadInput, 3, decryption,
       L"The file is damaged or incomplete: its data do not match its integrity digest."},
      {with(Ending::DigestMismatch, unchecked), EndingClass::BadInput, 3, decryption,
       kTexts.Get(IDS_DIGEST_MISMATCH_UNCHECKED)},
      {EndingOf(Ending::Incomplete), EndingClass::BadInput, 3, decryption,
       L"The file is damaged or incomplete: its end is missing."},
      {EndingOf(Ending::WrongPassword, -14), EndingClass::WrongPassword, 2, L"Incorrect Password",
       kTexts.Get(IDS_INCORRECT_PASSWORD_TEXT)},
      {EndingOf(Ending::DamagedData, -6), EndingClass::BadInput, 3, decryption,
       L"The file is damaged or incomplete (File is to small)."},
      // the engine failing to write its own temporary file is no fault of the input
      {EndingOf(Ending::DamagedData, kCodeWriteError), EndingClass::InputOutput, 4, decryption,
       WideFromUtf8(EncryptErrorText(kCodeWriteError))},
      {EndingOf(Ending::DamagedCompression), EndingClass::BadInput, 3, decryption,
       kTexts.Get(IDS_COMPRESSION_ERROR)},
      {EndingOf(Ending::InvalidHeader), EndingClass::BadInput, 3, decryption,
       L"Invalid Kestrane Encrypted File"},
      {EndingOf(Ending::NotEncrypted, kCodeNoSyncSign), EndingClass::BadInput, 3, decryption,
       WideFromUtf8(EncryptErrorText(kCodeNoSyncSign))},
      {EndingOf(Ending::Empty), EndingClass::BadInput, 3, decryption, kTexts.Get(IDS_EMPTY_RESULT)},
      {WriteFailedAt("C:\\Out\\r.doc", "Access is denied."), EndingClass::InputOutput, 4,
       decryption,
       L"The decrypted file could not be saved as C:\\Out\\r.doc.\r\nAccess is denied."},
      {DiskFullIn("C:\\Out\\"), EndingClass::InputOutput, 4, decryption,
       L"There is not enough space in C:\\Out\\ for the decrypted file."},
      {TooLargeThan("2G"), EndingClass::BadInput, 3, decryption,
       L"The decrypted file would be larger than 2G; it was stopped and nothing was kept."},
      {EndingOf(Ending::Cancelled), EndingClass::Cancelled, 130, L"", L""},
  };
  for (const bool window : {false, true}) {
    ConcludeOptions options;
    options.QuietWhenEmpty = window;
    for (const Case& c : cases) {
      SCOPED_TRACE(int(c.Facts.What));
      const Conclusion got = Conclude(c.Facts, kTexts, options);
      EXPECT_EQ(got.Class, c.Class);
      EXPECT_EQ(got.ExitStatus, c.Exit);
      const bool quiet = window && c.Facts.What == Ending::Empty;
      EXPECT_EQ(got.Caption, quiet ? L"" : c.Caption);
      EXPECT_EQ(got.Text, quiet ? L"" : c.Text);
    }
  }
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
      {"block cipher", testing::Encrypt(plain, key, testing::Options(AlgRijndael, 1, true)),
       Ending::Published},
      // stored data without a digest: nothing shows it whole
      {"byte cipher", testing::Encrypt(plain, key, testing::Options(AlgByteCipher, 1, false)),
       Ending::PublishedUnproven},
      {"two-pass",
       testing::TwoPassAround(testing::Encrypt(plain, key, testing::Options(AlgTwofish, 1, true)),
                              key),
       Ending::Published},
      {"package",
       PackageOf(testing::Encrypt(plain, key, testing::Options(AlgBlowfish, 1, true)), 0x0037,
                 "r.bin"),
       Ending::Published},
  };
  for (const Case& c : withCheck) {
    SCOPED_TRACE(c.Name);
    const auto wrong = RunFlow(c.File, "wrong");
    EXPECT_EQ(wrong->result.Ending.What, Ending::WrongPassword);
    EXPECT_TRUE(wrong->peer.steps.empty());  // never asked where to save
    const auto right = RunFlow(c.File, "right");
    EXPECT_EQ(right->result.Ending.What, c.Published);
    EXPECT_TRUE(right->result.Published());
    EXPECT_EQ(right->peer.steps, Steps({"choose", "publish"}));
    EXPECT_EQ(right->peer.published, plain);
    const auto cancelled = RunFlow(c.File, "right", true);
    EXPECT_EQ(cancelled->result.Ending.What, Ending::Cancelled);
    EXPECT_EQ(cancelled->peer.steps, Steps({"choose"}));
  }
}

TEST(Flow, WithoutACheckValueDecryptsFirstAndPublishesOnlyAVerifiedResult) {
  const Bytes plain = testing::Pattern(5000);
  const TKeyMaterial key = DeriveKeyMaterial("right");
  using Steps = std::vector<std::string>;
  const Bytes file = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 0, true));
  const auto right = RunFlow(file, "right");
  // Without a check value the digest leaves the stored vector, and so the first block,
  // uncovered: stored data are published, but not as proven.
  EXPECT_EQ(right->result.Ending.What, Ending::PublishedUnproven);
  EXPECT_TRUE(right->result.Ending.DigestMatched);
  EXPECT_EQ(right->peer.steps, Steps({"hold", "choose after decrypting", "publish"}));
  EXPECT_EQ(right->peer.published, plain);
  // The digest refuses the wrong key: nothing is asked or published.
  const auto wrong = RunFlow(file, "wrong");
  EXPECT_EQ(wrong->result.Ending.What, Ending::DigestMismatch);
  EXPECT_TRUE(wrong->result.Ending.Unchecked);
  EXPECT_EQ(wrong->peer.steps, Steps({"hold"}));
  // A damaged stream with a check value fails after the destination is chosen, unpublished.
  Bytes damaged = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 1, true));
  damaged[damaged.size() / 2] ^= 1;
  const auto bad = RunFlow(damaged, "right");
  EXPECT_EQ(bad->result.Ending.What, Ending::DigestMismatch);
  EXPECT_FALSE(bad->result.Ending.Unchecked);
  EXPECT_EQ(bad->peer.steps, Steps({"choose"}));
  // A result that cannot be written is told by the result, naming where.
  const auto full = RunFlow(file, "right", false, true);
  EXPECT_EQ(full->result.Ending.What, Ending::DiskFull);
  EXPECT_EQ(full->result.Ending.Folder, "/full/");
  EXPECT_TRUE(full->peer.published.empty());
}

// The engine's own scratch file (a two-pass stream's first pass) that cannot be written is told
// as a failure to write in its folder, never as damage to the file; a full disk as the system
// reported it, whatever room is free afterwards.
TEST(Flow, AScratchFileThatCannotBeWrittenNamesItsFolder) {
  class Refusing : public MemoryStream {
   public:
    explicit Refusing(bool full) : full_(full) {}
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
      return "scratch/" + MemoryFileSystem::MakeTempFile(prefix);
    }
    std::unique_ptr<Stream> Create(const std::string&) override {
      return std::make_unique<Refusing>(full_);
    }

   private:
    bool full_;
  };
  const TKeyMaterial key = DeriveKeyMaterial("right");
  const Bytes file = testing::TwoPassAround(
      testing::Encrypt(testing::Pattern(70000), key, testing::Options(AlgTwofish, 1, true)), key);
  struct Case {
    bool full;
    Ending what;
  };
  for (const Case c : {Case{false, Ending::WriteFailed}, Case{true, Ending::DiskFull}}) {
    SCOPED_TRACE(c.full);
    MemoryStream in(file);
    ScratchFails fs(c.full);
    Peer peer;
    const Opened opened = Open(in);
    const FlowResult result = RunDecryption(in, opened, key, peer, fs);
    EXPECT_EQ(result.Ending.What, c.what);
    EXPECT_EQ(c.full ? result.Ending.Folder : result.Ending.Destination, "scratch/");
    EXPECT_TRUE(peer.published.empty());
  }
}

TEST(Flow, RefusesWhatOpenRefused) {
  Bytes cut = PackageOf(Bytes(64, 0xAE), 0x0003, "m.txt");
  const std::uint32_t offset = 100;
  cut.resize(offset + 12);
  for (int i = 0; i < 4; ++i) cut.push_back(std::uint8_t(offset >> (8 * i)));
  for (const Bytes& file : {cut, Bytes(300, 'a')}) {
    const auto run = RunFlow(file, "x");
    EXPECT_FALSE(run->result.Published());
    EXPECT_EQ(Conclude(run->result.Ending, kTexts).ExitStatus, 3);
    EXPECT_TRUE(run->peer.steps.empty());
  }
}

}  // namespace
}  // namespace kestrane::frontend
