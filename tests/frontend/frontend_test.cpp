#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/encrypt_stream.h"
#include "engine/memory_stream.h"
#include "engine/stream_helpers.h"
#include "frontend/decrypt_flow.h"
#include "frontend/display.h"
#include "frontend/naming.h"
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
  EXPECT_EQ(d.Prompt, L"Enter a password to decrypt the following file:\r\nletter.ombx");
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
  EXPECT_EQ(DialogFilter(L"All files (*.*)|*.*"), std::wstring(L"All files (*.*)\0*.*\0\0", 21));
  EXPECT_EQ(kTexts.Get(IDS_OPEN_FILTER),
            L"Kestrane Encrypted file (*.ombx)|*.ombx|All files (*.*)|*.*");
  EXPECT_EQ(kTexts.Get(9999), L"");
}

TEST(Texts, IdsAreDistinct) {
  std::set<std::wstring> seen;
  for (unsigned id = IDS_FORM_CAPTION; id <= IDS_EMPTY_RESULT; ++id) {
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
    Result(Peer& peer, MemoryStream* held) : peer_(peer), held_(held) {}
    Stream& Output() override { return out_; }
    void Publish() override {
      peer_.steps.push_back("publish");
      peer_.published = held_ != nullptr ? held_->Data() : out_.Data();
    }
    Peer& peer_;
    MemoryStream* held_;
    MemoryStream out_;
  };
  void EngineProgress(std::int32_t) override {}
  void InflateProgress(std::int32_t) override {}
  void DecryptionError(DecryptOutcome, std::int32_t) override { steps.push_back("message"); }
  std::unique_ptr<PendingResult> ChooseDestination(PendingResult* held) override {
    steps.push_back(held != nullptr ? "choose after decrypting" : "choose");
    if (cancel) return nullptr;
    auto* h = held != nullptr ? &static_cast<Result*>(held)->out_ : nullptr;
    return std::make_unique<Result>(*this, h);
  }
  std::unique_ptr<PendingResult> HoldResult() override {
    steps.push_back("hold");
    return std::make_unique<Result>(*this, nullptr);
  }
  std::vector<std::string> steps;
  Bytes published;
  bool cancel = false;
};

struct FlowRun {
  FlowResult result;
  Peer peer;
};

std::unique_ptr<FlowRun> RunFlow(const Bytes& file, std::string_view password,
                                 bool cancel = false) {
  auto run = std::make_unique<FlowRun>();
  run->peer.cancel = cancel;
  MemoryStream in(file);
  MemoryFileSystem fs;
  const InputProbe probe = ProbeInput(in);
  run->result = RunDecryption(in, probe, DeriveKeyMaterial(password), run->peer, fs);
  return run;
}

TEST(Flow, AsksForTheDestinationOnlyAfterThePasswordIsKnownRight) {
  const Bytes plain = testing::Pattern(70000);
  const TKeyMaterial key = DeriveKeyMaterial("right");
  using Steps = std::vector<std::string>;
  struct Case {
    const char* Name;
    Bytes File;
  };
  const std::vector<Case> withCheck = {
      {"block cipher", testing::Encrypt(plain, key, testing::Options(AlgRijndael, 1, true))},
      {"byte cipher", testing::Encrypt(plain, key, testing::Options(AlgByteCipher, 1, false))},
      {"two-pass", testing::TwoPassAround(
                       testing::Encrypt(plain, key, testing::Options(AlgTwofish, 1, true)), key)},
      {"package", PackageOf(testing::Encrypt(plain, key, testing::Options(AlgBlowfish, 1, true)),
                            0x0037, "r.bin")},
  };
  for (const Case& c : withCheck) {
    SCOPED_TRACE(c.Name);
    const auto wrong = RunFlow(c.File, "wrong");
    EXPECT_EQ(wrong->result.Outcome, FlowOutcome::WrongPassword);
    EXPECT_EQ(wrong->peer.steps, Steps({"message"}));  // never asked where to save
    const auto right = RunFlow(c.File, "right");
    EXPECT_EQ(right->result.Outcome, FlowOutcome::Published);
    EXPECT_EQ(right->peer.steps, Steps({"choose", "publish"}));
    EXPECT_EQ(right->peer.published, plain);
    const auto cancelled = RunFlow(c.File, "right", true);
    EXPECT_EQ(cancelled->result.Outcome, FlowOutcome::Cancelled);
    EXPECT_EQ(cancelled->peer.steps, Steps({"choose"}));
  }
}

TEST(Flow, WithoutACheckValueDecryptsFirstAndPublishesOnlyAVerifiedResult) {
  const Bytes plain = testing::Pattern(5000);
  const TKeyMaterial key = DeriveKeyMaterial("right");
  using Steps = std::vector<std::string>;
  const Bytes file = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 0, true));
  const auto right = RunFlow(file, "right");
  EXPECT_EQ(right->result.Outcome, FlowOutcome::Published);
  EXPECT_EQ(right->peer.steps, Steps({"hold", "choose after decrypting", "publish"}));
  EXPECT_EQ(right->peer.published, plain);
  // The digest refuses the wrong key: nothing is asked or published.
  const auto wrong = RunFlow(file, "wrong");
  EXPECT_EQ(wrong->result.Outcome, FlowOutcome::Failed);
  EXPECT_EQ(wrong->peer.steps, Steps({"hold", "message"}));
  // A damaged stream with a check value fails after the destination is chosen, unpublished.
  Bytes damaged = testing::Encrypt(plain, key, testing::Options(AlgRijndael, 1, true));
  damaged[damaged.size() / 2] ^= 1;
  const auto bad = RunFlow(damaged, "right");
  EXPECT_EQ(bad->result.Outcome, FlowOutcome::Failed);
  EXPECT_EQ(bad->peer.steps, Steps({"choose", "message"}));
}

TEST(Flow, RefusesAPackageWhoseHeaderCannotBeRead) {
  Bytes cut = PackageOf(Bytes(64, 0xAE), 0x0003, "m.txt");
  const std::uint32_t offset = 100;
  cut.resize(offset + 12);
  for (int i = 0; i < 4; ++i) cut.push_back(std::uint8_t(offset >> (8 * i)));
  const auto run = RunFlow(cut, "x");
  EXPECT_EQ(run->result.Outcome, FlowOutcome::Failed);
  EXPECT_EQ(run->result.Decryption.Outcome, DecryptOutcome::InvalidHeader);
  EXPECT_TRUE(run->peer.steps.empty());
}

}  // namespace
}  // namespace kestrane::frontend
