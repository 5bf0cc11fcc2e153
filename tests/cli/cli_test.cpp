// Runs the real kestrane binary: every fixture through decrypt, pack and decrypt round trips,
// destinations, overwrite protection, passwords and code pages. Each run gets a fresh working
// folder and a fresh TMPDIR, which must be empty again afterwards.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "engine/fixtures.h"
#include "engine/program_stub.h"
#include "package/codepage.h"
#include "sandbox.h"

namespace kestrane::testing {
namespace {

// The password every test that packs its own input uses; the tests feed it through files, standard
// input or a terminal.
constexpr char kPassword[] = "Harbour-Lights 7";

// Puts the exit status and standard error into assertion messages, so a failed expectation shows
// what the tool said.
std::string Describe(const Outcome& o) { return "exit " + std::to_string(o.code) + "\n" + o.err; }

// Exit status by the manifest's reason for failing.
int ExpectedExit(const std::string& what) { return what == "wrong-password" ? 2 : 3; }

// Iterates the fixture manifest. Each entry names a file, its password as hex, and either the
// expected plaintext or the reason it must fail. Each entry runs in a fresh sandbox with no -o, so
// the tool picks the result's name itself.
TEST(Cli, DecryptsEveryFixture) {
  const Bytes text = ReadFileBytes(FixturePath("manifest.json"));
  const Json manifest = Json::Parse(std::string(text.begin(), text.end()));
  // With an empty manifest, the loop would pass having checked nothing.
  ASSERT_FALSE(manifest["entries"].Items.empty());
  for (const Json& e : manifest["entries"].Items) {
    const std::string name = e["name"].Text;
    SCOPED_TRACE(name);
    Sandbox box;
    fs::copy_file(FixturePath(name), box.Work() / name);
    const Outcome o = box.Run(
        {"decrypt", name, "--password-file", box.PasswordFile(HexToText(e["password"].Text))});
    const Json& expected = e["expected"];
    const std::string password = HexToText(e["password"].Text);
    // An empty password would be found in any message, so the leak check applies only to non-empty
    // ones.
    if (!password.empty()) {
      EXPECT_EQ(o.err.find(password), std::string::npos) << "no message shows the password";
    }
    // Everything in the working folder except the copied input counts as written by the run.
    std::set<std::string> made = Listing(box.Work());
    made.erase(name);
    if (expected["ok"].Boolean) {
      // Stored data without a password check: its digest leaves the stream's start uncovered,
      // and the result is written with a status that says so.
      bool digest = false;
      // A digest trailer in any one layer counts for the whole file.
      for (const Json& layer : e["layers"].Items) digest = digest || layer["trailer"].Boolean;
      // Compressed data is never unproven. Stored data of version 0 always is, trailer or not.
      // Stored data of version 1 is unproven only when no layer has a trailer.
      const bool unproven = !e["compressed"].Boolean && (e["version"].Int() == 0 || !digest);
      // Status 5 still means a result was written: it must be the only file made, and it must
      // match the expected plaintext.
      ASSERT_EQ(o.code, unproven ? 5 : 0) << Describe(o);
      ASSERT_EQ(made.size(), 1u);
      const std::string result = *made.begin();
      // For an ombx input, the default result is the input's name without its last extension; for
      // example, letter.ombx gives letter.
      if (e["kind"].Text == "ombx") {
        EXPECT_EQ(result, name.substr(0, name.rfind('.')));
      }
      EXPECT_EQ(ReadFileBytes((box.Work() / result).string()),
                ReadFileBytes(FixturePath("expected/" + expected["plaintext"].Text)));
    } else {
      const std::string what = expected["what"].Text;
      // ExpectedExit maps wrong-password to 2 and every other reason the manifest names to 3.
      EXPECT_EQ(o.code, ExpectedExit(what)) << what << "\n" << Describe(o);
      EXPECT_TRUE(made.empty()) << "nothing is written on failure";
      if (what == "empty-output") {
        EXPECT_NE(o.err.find("holds no data"), std::string::npos) << o.err;
      }
    }
  }
}

// Runs info --json on each package fixture with no password given. Fixtures that are not packages
// are skipped, and an invalid header must end with status 3.
TEST(Cli, InfoShowsEachHeaderWithoutPassword) {
  const Bytes text = ReadFileBytes(FixturePath("manifest.json"));
  const Json manifest = Json::Parse(std::string(text.begin(), text.end()));
  for (const Json& e : manifest["entries"].Items) {
    const std::string name = e["name"].Text;
    const std::string what = e["expected"]["what"].Text;
    if (e["kind"].Text != "package" || what == "not-a-package") continue;
    SCOPED_TRACE(name);
    Sandbox box;
    const Outcome o = box.Run({"info", "--json", FixturePath(name)});
    if (what == "invalid-header") {
      EXPECT_EQ(o.code, 3) << Describe(o);
      continue;
    }
    ASSERT_EQ(o.code, 0) << Describe(o);
    const Json info = Json::Parse(o.out);
    const Json& want = e["package"];
    const Json& got = info["package"];
    EXPECT_EQ(info["kind"].Text, "package");
    EXPECT_EQ(got["flags"].Int(), want["flags"].Int());
    EXPECT_EQ(got["header_offset"].Int(), want["header_offset"].Int());
    EXPECT_EQ(got["payload_size"].Int(), want["payload_size"].Int());
    // The header stores these four texts as Windows-1252 bytes; info must print their UTF-8
    // conversion.
    for (const char* field : {"subject", "sender", "third", "save_name"}) {
      EXPECT_EQ(got[field].Text,
                CodePageToUtf8(HexToText(want[field]["text"].Text), CodePage::Windows1252))
          << field;
    }
    // The stream fields are compared with the entry's top-level values, not with its package
    // object.
    EXPECT_EQ(info["stream"]["algorithm_byte"].Int(), e["algorithm_byte"].Int());
    EXPECT_EQ(info["stream"]["version"].Int(), e["version"].Int());
    EXPECT_EQ(info["stream"]["digest_trailer"].Boolean, e["trailer"].Boolean);
  }
}

// A plaintext with 8-bit bytes, long enough for several chunks everywhere.
std::string Plaintext() {
  std::string s;
  // Lines are added until the text reaches 150000 bytes. Each line holds two bytes above 0x7F and
  // a run of 0 to 12 stars, so line lengths vary.
  for (int i = 0; s.size() < 150000; ++i)
    s +=
        "Line " + std::to_string(i) + ": Gr\xFC\xDF" + std::string(std::size_t(i % 13), '*') + "\n";
  return s;
}

// Packs the same plaintext under each option set, checks what info reports about the header, then
// opens it with a wrong password and with the right one.
TEST(Cli, PackThenDecryptRoundTrips) {
  struct Case {
    std::vector<std::string> options;
    bool package;
    int algorithmByte, version;
    bool trailer;
  };
  // Each case gives the options, whether --sfx makes it a package, and the algorithm byte, stream
  // version and trailer that info must report. --no-password-check gives version 0, and
  // --no-digest drops the trailer.
  const Case cases[] = {
      {{}, false, 0xAE, 1, true},
      {{"--algorithm", "twofish"}, true, 0x2F, 1, true},
      {{"--algorithm", "blowfish", "--no-password-check"}, false, 0xBF, 0, true},
      {{"--algorithm", "byte", "--no-digest"}, true, 0xAA, 1, false},
      {{"--algorithm", "byte-two-pass"}, false, 0x55, 1, true},
      {{"--algorithm", "byte-two-pass", "--inner", "blowfish"}, true, 0x55, 1, true},
      {{"--algorithm", "rijndael", "--no-compress"}, true, 0xAE, 1, true},
      {{"--algorithm", "twofish", "--no-password-check", "--no-digest", "--no-compress"},
       false,
       0x2F,
       0,
       false},
  };
  const std::string plain = Plaintext();
  for (const Case& c : cases) {
    std::string label = c.package ? "package" : "file";
    for (const std::string& o : c.options) label += " " + o;
    SCOPED_TRACE(label);
    Sandbox box;
    WriteText(box.Work() / "input.txt", plain);
    // The stub sits in the sandbox root, one level above the working folder, which is why the
    // options name it as ../stub.exe.
    WriteText(box.Root() / "stub.exe", "MZ stand-in stub");
    const std::string password = box.PasswordFile(kPassword);
    std::vector<std::string> pack = {"pack",   "input.txt",       "-o",
                                     "sealed", "--password-file", password};
    pack.insert(pack.end(), c.options.begin(), c.options.end());
    if (c.package) {
      // These options must read back through info as flags 0x50, with the header at offset 16.
      for (const char* a : {"--sfx", "../stub.exe", "--subject", "Figures", "--sender", "Ada",
                            "--save-name", "figures.txt", "--flags", "file-mode,hide-download"})
        pack.push_back(a);
    }
    const Outcome packed = box.Run(pack);
    ASSERT_EQ(packed.code, 0) << Describe(packed);

    const Outcome info = box.Run({"info", "--json", "sealed"});
    ASSERT_EQ(info.code, 0) << Describe(info);
    const Json j = Json::Parse(info.out);
    EXPECT_EQ(j["stream"]["algorithm_byte"].Int(), c.algorithmByte);
    EXPECT_EQ(j["stream"]["version"].Int(), c.version);
    EXPECT_EQ(j["stream"]["digest_trailer"].Boolean, c.trailer);
    EXPECT_EQ(j["stream"]["verifiable"].Boolean, c.trailer);
    if (c.package) {
      EXPECT_EQ(j["package"]["flags"].Int(), 0x50);
      EXPECT_EQ(j["package"]["header_offset"].Int(), 16);
      EXPECT_EQ(j["package"]["save_name"].Text, "figures.txt");
      EXPECT_EQ(j["package"]["sender"].Text, "Ada");
    }

    // This password differs from the right one only in letter case, and it arrives on standard
    // input.
    const Outcome wrong =
        box.Run({"decrypt", "sealed", "-o", "wrong.txt", "--password-stdin"}, "harbour-lights 7\n");
    // Only version 1 streams carry a password check, so only they must call the password
    // incorrect, with status 2.
    if (c.version == 1) {
      EXPECT_EQ(wrong.code, 2) << Describe(wrong);
      EXPECT_NE(wrong.err.find("Incorrect Password"), std::string::npos) << wrong.err;
    }
    // Stored data with neither a password check nor a digest: nothing can tell the wrong
    // password, which the tool says, and its status is not a success's.
    const bool unproven = c.version == 0 && !c.trailer;
    if (unproven) {
      EXPECT_EQ(wrong.code, 5) << Describe(wrong);
      EXPECT_NE(wrong.err.find("nothing shows that the password was right"), std::string::npos)
          << wrong.err;
    } else {
      // For every case a digest or check can prove, the wrong password must fail and leave no
      // wrong.txt.
      EXPECT_NE(wrong.code, 0) << Describe(wrong);
      EXPECT_FALSE(fs::exists(box.Work() / "wrong.txt"));
    }

    const Outcome opened =
        box.Run({"decrypt", "sealed", "-o", "out.txt", "--password-file", password});
    // The right password gets the status the case's proof allows: 5 when unproven, 0 otherwise.
    ASSERT_EQ(opened.code, unproven ? 5 : 0) << Describe(opened);
    EXPECT_TRUE(ReadText(box.Work() / "out.txt") == plain);
    // A warning appears exactly when the stream has no trailer, including the version 1 case
    // packed with --no-digest.
    EXPECT_EQ(opened.err.find("warning:") == std::string::npos, c.trailer) << opened.err;
  }
}

// A file that opens with a zlib stream (a stored block of "hello") and goes on after it, as a git
// object can: stored as it is, the reader would inflate it.
TEST(Cli, PackedFilesThatOpenLikeZlibReadBack) {
  Sandbox box;
  // The explicit length of 16 is needed because the bytes hold NULs, which would otherwise end the
  // string early.
  const std::string zlibThenMore =
      std::string("\x78\x01\x01\x05\x00\xFA\xFFhello\x06\x2C\x02\x15", 16) + "and more after it";
  WriteText(box.Work() / "object", zlibThenMore);
  const std::string password = box.PasswordFile(kPassword);
  const Outcome packed = box.Run(
      {"pack", "object", "-o", "sealed.ombx", "--no-compress", "--password-file", password});
  ASSERT_EQ(packed.code, 0) << Describe(packed);
  // --no-compress is overridden for input that looks like zlib, and standard error says so.
  EXPECT_NE(packed.err.find("compressing it instead"), std::string::npos) << packed.err;
  const Outcome o = box.Run({"decrypt", "sealed.ombx", "-o", "out", "--password-file", password});
  ASSERT_EQ(o.code, 0) << Describe(o);
  EXPECT_TRUE(ReadText(box.Work() / "out") == zlibThenMore);
}

// Plaintext() packed into sealed.ombx in the working folder.
void SealPlaintext(const Sandbox& box, const std::string& password) {
  WriteText(box.Work() / "input.txt", Plaintext());
  // ASSERT in a void helper only returns from the helper; callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop too.
  ASSERT_EQ(box.Run({"pack", "input.txt", "-o", "sealed.ombx", "--password-file", password}).code,
            0);
}

// A file cut short, as an interrupted download leaves it: its trailer is gone with the rest, so
// the stream looks like one that never had one, and a short remainder parses cleanly as deflate.
// Whatever the length, the tool says it is damaged and writes nothing.
TEST(Cli, ACutFileIsDamagedWhateverItsLength) {
  Sandbox box;
  const std::string password = box.PasswordFile(kPassword);
  WriteText(box.Work() / "input.txt", Plaintext());
  WriteText(box.Root() / "stub.exe", "MZ");
  // "package" is not an algorithm: that round packs with the default algorithm as an --sfx
  // package.
  for (const char* algorithm : {"rijndael", "byte", "blowfish", "package"}) {
    const bool package = std::string_view(algorithm) == "package";
    const std::string whole = std::string(algorithm) + (package ? ".exe" : ".ombx");
    std::vector<std::string> pack = {"pack", "input.txt", "-o", whole, "--password-file", password};
    if (package)
      pack.insert(pack.end(), {"--sfx", "../stub.exe"});
    else
      pack.insert(pack.end(), {"--algorithm", algorithm});
    ASSERT_EQ(box.Run(pack).code, 0);
    const std::string bytes = ReadText(box.Work() / whole);
    // Fixed cuts near the start and one 70 bytes before the end, plus one at every multiple of
    // 1024 below the file's size.
    std::vector<std::size_t> cuts = {60, 100, 200, 400, bytes.size() - 70};
    for (std::size_t at = 1024; at < bytes.size(); at += 1024) cuts.push_back(at);
    for (const std::size_t at : cuts) {
      SCOPED_TRACE(std::string(algorithm) + " cut to " + std::to_string(at));
      // Every cut is saved as cut.ombx, the package's cuts too.
      WriteText(box.Work() / "cut.ombx", bytes.substr(0, at));
      const Outcome o = box.Run({"decrypt", "cut.ombx", "-o", "out", "--password-file", password});
      // Every length, for every algorithm, must end with status 3 and no output file.
      EXPECT_EQ(o.code, 3) << Describe(o);
      EXPECT_FALSE(fs::exists(box.Work() / "out"));
    }
  }
}

// The damage sweep once through the tool: a small stored file and a small package, cut at every
// length and padded. A success gives the plaintext; an end that is missing is told so and leaves
// nothing; stored data nothing vouches for are written with status 5 and a warning.
TEST(Cli, DamagedFilesNeverEndAsASuccessWithAnotherResult) {
  Sandbox box;
  const std::string password = box.PasswordFile(kPassword);
  std::string plain;
  // Lines are added until the text passes 100 bytes, keeping the sweep over every length short.
  for (int i = 0; plain.size() < 100; ++i)
    plain += "Line " + std::to_string(i) + " of the minutes\n";
  WriteText(box.Work() / "input.txt", plain);
  // ProgramStub's bytes; their count sets where the package's cuts begin.
  const Bytes stub = ProgramStub();
  WriteText(box.Root() / "stub.exe", std::string(stub.begin(), stub.end()));
  ASSERT_EQ(box.Run({"pack", "input.txt", "-o", "stored.ombx", "--no-compress", "--password-file",
                     password})
                .code,
            0);
  ASSERT_EQ(box.Run({"pack", "input.txt", "-o", "sealed.exe", "--sfx", "../stub.exe",
                     "--password-file", password})
                .code,
            0);
  // Compared as the whole of standard error, not as a substring.
  const std::string incomplete =
      "kestrane: Decryption Error: The file is damaged or incomplete: its end is missing.\n";
  for (const bool package : {false, true}) {
    const std::string whole = ReadText(box.Work() / (package ? "sealed.exe" : "stored.ombx"));
    struct Variant {
      std::string Bytes;
      bool Cut;
    };
    std::vector<Variant> variants;
    // For the package, cuts start at the stub's length, so every variant still holds the whole
    // stub. The stored file is cut from zero bytes up.
    for (std::size_t length = package ? stub.size() : 0; length < whole.size(); ++length)
      variants.push_back({whole.substr(0, length), true});
    // Five pad lengths times three byte values, appended to the whole file.
    for (const std::size_t n : {1, 7, 80, 89, 4096})
      for (const char pad : {'\0', 'h', '\x5A'})
        variants.push_back({whole + std::string(n, pad), false});
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(package ? "package " : "stored ") +
                   (v.Cut ? "cut to " : "padded to ") + std::to_string(v.Bytes.size()));
      WriteText(box.Work() / "damaged", v.Bytes);
      const Outcome o = box.Run({"decrypt", "damaged", "-o", "out", "--password-file", password});
      const bool written = fs::exists(box.Work() / "out");
      // The only outcomes allowed for any variant: 0 with exactly the plaintext, 5 with a file
      // written and a warning, or any other status with nothing written.
      if (o.code == 0) {
        EXPECT_TRUE(written && ReadText(box.Work() / "out") == plain) << Describe(o);
      } else if (o.code == 5) {
        EXPECT_TRUE(written);
        EXPECT_NE(o.err.find("kestrane: warning: "), std::string::npos) << o.err;
      } else {
        EXPECT_FALSE(written) << Describe(o);
      }
      // Read only for cut variants, which are always shorter than the whole file.
      const std::size_t missing = whole.size() - v.Bytes.size();
      // For the stored file, a cut that removes at most 76 bytes must give this exact message. For
      // the package, so must any cut that keeps at least 4 bytes past the stub. For example,
      // stub.size() + 2 bytes is held only to the three outcomes above.
      if (v.Cut && (package ? v.Bytes.size() >= stub.size() + 4 : missing <= 76)) {
        EXPECT_EQ(o.code, 3);
        EXPECT_EQ(o.err, incomplete);
      }
      // Padding never spoils a result: the run succeeds and names the count of extra bytes, for
      // example 89 for an 89-byte pad.
      if (!v.Cut) {
        EXPECT_EQ(o.code, 0) << Describe(o);
        EXPECT_NE(o.err.find(std::to_string(v.Bytes.size() - whole.size()) +
                             " bytes after the end of the file's data are none of its own"),
                  std::string::npos)
            << o.err;
      }
      // Removed so that the next variant's check of written starts from nothing.
      fs::remove(box.Work() / "out");
    }
  }
}

// Packs a package with each save name, then opens it from two folders down with no -o. Any name
// that climbed out would land in work or in the root, and the listings check both.
TEST(Cli, PackageNamesNeverLeaveTheCurrentDirectory) {
  struct Case {
    std::string saveName;
    std::string expected;
  };
  // Save names with parent steps, drive or root prefixes, reserved device names, a leading dot,
  // characters Windows forbids and a tab, each with the name the tool must use. ".." and the empty
  // name fall back to letter, the package's own name without .exe. The last name is valid UTF-8
  // and passes unchanged.
  const Case cases[] = {
      {"../../x.txt", "x.txt"},
      {"C:\\dir\\x.txt", "x.txt"},
      {"/etc/x", "x"},
      {"D:x.doc", "x.doc"},
      {"..", "letter"},
      {"", "letter"},
      {"a<b>|?.txt", "a_b___.txt"},
      {".profile", "_profile"},
      {"con.txt", "_con.txt"},
      {"COM0.txt", "_COM0.txt"},
      {"tab\there.txt", "tab_here.txt"},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("SaveName '" + c.saveName + "'");
    Sandbox box;
    const fs::path deep = box.Work() / "a" / "b";
    fs::create_directories(deep);
    WriteText(box.Work() / "input.txt", "content");
    WriteText(box.Root() / "stub.exe", "MZ");
    const std::string password = box.PasswordFile(kPassword);
    const Outcome packed =
        box.Run({"pack", "input.txt", "-o", "a/b/letter.exe", "--sfx", "../stub.exe", "--save-name",
                 c.saveName, "--password-file", password});
    ASSERT_EQ(packed.code, 0) << Describe(packed);

    // The extra arguments run the tool with no standard input and with deep as its working folder.
    const Outcome o = box.Run({"decrypt", "letter.exe", "--password-file", password}, "", deep);
    ASSERT_EQ(o.code, 0) << Describe(o);
    EXPECT_EQ(Listing(deep), (std::set<std::string>{"letter.exe", c.expected}));
    EXPECT_EQ(Listing(box.Work()), (std::set<std::string>{"a", "input.txt"}));
    // The root holds the stub and the sandbox's io, tmp and work folders, and nothing else.
    EXPECT_EQ(Listing(box.Root()), (std::set<std::string>{"io", "stub.exe", "tmp", "work"}));
    EXPECT_EQ(ReadText(deep / c.expected), "content");
  }
}

TEST(Cli, EncryptedFileNamesFollowTheSafeNameRule) {
  // Names for an ombx input with no -o: the extension is dropped, a leading dot becomes an
  // underscore, an empty stem becomes decrypted, and con gains an underscore in front. A name
  // without .ombx gains .out.
  const std::pair<std::string, std::string> cases[] = {
      {"letter.ombx", "letter"}, {".profile.ombx", "_profile"}, {".ombx", "decrypted"},
      {"notes", "notes.out"},    {"con.ombx", "_con"},
  };
  const std::string letter = ReadText(FixturePath("expected/letter.txt"));
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    Sandbox box;
    fs::copy_file(FixturePath("bf-v1-trailer.ombx"), box.Work() / input);
    const Outcome o = box.Run({"decrypt", input, "--password-file", box.PasswordFile(kPassword)});
    ASSERT_EQ(o.code, 0) << Describe(o);
    // The chosen name is reported on standard error as well as used.
    EXPECT_NE(o.err.find("Save as: '" + expected + "'"), std::string::npos) << o.err;
    EXPECT_EQ(Listing(box.Work()), (std::set<std::string>{input, expected}));
    EXPECT_TRUE(ReadText(box.Work() / expected) == letter);
  }
}

TEST(Cli, AFolderThatCannotTakeTheResultIsFoundBeforeThePassword) {
  // Each reason is the system's message for what the destination hits: a missing folder, a file
  // used as a folder, and a 300-character name.
  const std::pair<std::string, std::string> cases[] = {
      {"missing/letter", "No such file or directory"},
      {"letter.ombx/x", "Not a directory"},
      {std::string(300, 'a'), "File name too long"},
  };
  for (const auto& [output, reason] : cases) {
    SCOPED_TRACE(output.substr(0, 20));
    Sandbox box;
    fs::copy_file(FixturePath("bf-v1-trailer.ombx"), box.Work() / "letter.ombx");
    // No password on standard input: the destination is refused before it would be read.
    const Outcome o = box.Run({"decrypt", "letter.ombx", "-o", output, "--password-stdin"});
    // 4 is the write-error status, reached here with no password ever read.
    EXPECT_EQ(o.code, 4) << Describe(o);
    EXPECT_NE(o.err.find("cannot write '" + output + "': " + reason), std::string::npos) << o.err;
    // The message names the destination as given, never a temporary .part name.
    EXPECT_EQ(o.err.find(".part"), std::string::npos) << o.err;
    EXPECT_EQ(Listing(box.Work()), (std::set<std::string>{"letter.ombx"}));
  }
}

TEST(Cli, ExistingFilesAreKeptUnlessForced) {
  Sandbox box;
  fs::copy_file(FixturePath("bf-v1-trailer.ombx"), box.Work() / "letter.ombx");
  const std::string password = box.PasswordFile(kPassword);
  const std::string letter = ReadText(FixturePath("expected/letter.txt"));
  WriteText(box.Work() / "letter", "keep me");
  WriteText(box.Work() / "other", "keep me too");

  struct Step {
    std::vector<std::string> args;
    int exit;
    const char* file;
    std::string content;
  };
  // The steps run in order on one sandbox, each seeing what the last one left. An existing file
  // that is kept gives 1, a wrong password 2, and a folder that does not exist 4. Once a forced
  // step has written letter, the later steps see the letter there.
  const Step steps[] = {
      // The default destination exists: kept.
      {{"decrypt", "letter.ombx"}, 1, "letter", "keep me"},
      // -o names an existing file: kept.
      {{"decrypt", "letter.ombx", "-o", "other"}, 1, "other", "keep me too"},
      // A failure with --force does not touch the existing file.
      {{"decrypt", "letter.ombx", "--force", "--codepage", "28591", "--password-stdin"},
       2,
       "letter",
       "keep me"},
      // Never over the input, even with --force.
      {{"decrypt", "letter.ombx", "-o", "letter.ombx", "--force"},
       1,
       "letter.ombx",
       ReadText(FixturePath("bf-v1-trailer.ombx"))},
      {{"decrypt", "letter.ombx", "--force"}, 0, "letter", letter},
      {{"decrypt", "letter.ombx", "-o", "other", "--force"}, 0, "other", letter},
      {{"decrypt", "letter.ombx", "-o", "new/../fresh"}, 4, "letter", letter},
      {{"decrypt", "letter.ombx", "-o", "fresh"}, 0, "fresh", letter},
      {{"decrypt", "letter.ombx", "-o", "folder"}, 0, "folder/letter", letter},
  };
  // Made before the first run, so the last step's -o folder is an existing folder and the result
  // goes inside it as folder/letter.
  fs::create_directory(box.Work() / "folder");
  for (const Step& s : steps) {
    std::vector<std::string> args = s.args;
    // Run always feeds "wrong" on standard input, so steps with --password-stdin get a wrong
    // password; every other step gets the right one through a file.
    const bool stdinPassword =
        std::find(args.begin(), args.end(), "--password-stdin") != args.end();
    if (!stdinPassword) {
      args.push_back("--password-file");
      args.push_back(password);
    }
    std::string label;
    for (const std::string& a : s.args) label += a + " ";
    SCOPED_TRACE(label);
    const Outcome o = box.Run(args, "wrong\n");
    EXPECT_EQ(o.code, s.exit) << Describe(o);
    // After each step, the one file the step names must hold the content listed for it.
    EXPECT_TRUE(ReadText(box.Work() / s.file) == s.content);
  }
}

// Another user plants result.txt -> victim where the result will land, as in a shared folder.
// letter.exe in the working folder: a package of content whose save name is result.txt.
void PackLetter(const Sandbox& box, const std::string& content, const std::string& password) {
  WriteText(box.Work() / "input.txt", content);
  WriteText(box.Root() / "stub.exe", "MZ");
  ASSERT_EQ(box.Run({"pack", "input.txt", "-o", "letter.exe", "--sfx", "../stub.exe", "--save-name",
                     "result.txt", "--password-file", password})
                .code,
            0);
}

TEST(Cli, LinksAtTheDestinationAreNotFollowedBlindly) {
  struct Case {
    const char* label;
    bool underPackageName;  // else -o result.txt
    bool plantedByOther;
    int exit;
    bool victimReplaced;
    const char* target = nullptr;  // else the victim
  };
  // Only a link of the person's own named by -o is followed, and its target replaced. An own link
  // at the package's name is itself replaced by the result. Every link another user owns is
  // refused with status 1.
  const Case cases[] = {
      {"own link at the package's name", true, false, 0, false},
      {"another user's link at the package's name", true, true, 1, false},
      {"another user's link named by -o", false, true, 1, false},
      {"own link named by -o", false, false, 0, true},
      // Standard input is a file in the sandbox.
      {"another user's link to a descriptor named by -o", false, true, 1, false, "/proc/self/fd/0"},
      {"another user's link to a descriptor at the package's name", true, true, 1, false,
       "/dev/stdin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Only root can plant another user's link.
    if (c.plantedByOther && ::geteuid() != 0) continue;
    Sandbox box;
    const std::string password = box.PasswordFile(kPassword);
    ASSERT_NO_FATAL_FAILURE(PackLetter(box, "the package's content", password));
    const fs::path victim = box.Root() / "victim";
    WriteText(victim, "the victim's");
    // Owner read and write only, so the check below shows that a replaced victim keeps exactly
    // these permissions.
    fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path link = box.Work() / "result.txt";
    // The last two cases point the link at standard input instead of the victim.
    fs::create_symlink(c.target ? fs::path(c.target) : victim, link);
    if (c.plantedByOther) {
      // lchown changes the owner of the link itself, not of its target.
      ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    }
    std::vector<std::string> args = {"decrypt", "letter.exe", "--force", "--password-file",
                                     password};
    if (!c.underPackageName) args.insert(args.end(), {"-o", "result.txt"});
    // Standard input holds a known text; the check below shows that nothing was written through a
    // link to it.
    const Outcome o = box.Run(args, "standard input's");
    EXPECT_EQ(o.code, c.exit) << Describe(o);
    EXPECT_EQ(ReadText(victim), c.victimReplaced ? "the package's content" : "the victim's");
    EXPECT_EQ(ReadText(box.Io() / "stdin"), "standard input's");
    // A file that is replaced keeps its permissions.
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // A successful run that left the victim alone must have put the result where the link was.
    const bool linkReplaced = c.exit == 0 && !c.victimReplaced;
    EXPECT_EQ(fs::is_symlink(fs::symlink_status(link)), !linkReplaced);
    if (linkReplaced) {
      EXPECT_EQ(ReadText(link), "the package's content");
    }
    if (c.plantedByOther) {
      EXPECT_NE(o.err.find("another user owns"), std::string::npos) << o.err;
    }
  }
}

TEST(Cli, PasswordsAreConvertedToTheSendersCodePage) {
  // The fixture's password is the Windows-1252 (and Latin-1) bytes of this text.
  const std::string utf8 =
      "Gr\xC3\xBCn-\xC3\x96l \xC2\xA3"
      "5 \xC2\xB1";
  struct Case {
    std::vector<std::string> options;
    std::string password;  // through --password-file, or stdin when it ends in a line break
    int exit;
    std::string message;
  };
  // Each case gives the options, the bytes of the password source, the expected status, and text
  // that must appear on standard error. An empty message matches any output.
  const Case cases[] = {
      {{}, utf8, 0, ""},
      {{"--codepage", "latin1"}, utf8 + "\n", 0, ""},
      {{},
       "Gr\xFCn-\xD6l \xA3"
       "5 \xB1",
       0,
       ""},  // not UTF-8: taken as it is
      {{}, utf8 + "\r\n", 0, ""},
      // A character without a byte of its own is typed as Windows types it: a similar one...
      {{},
       "\xC4\xA0r\xC3\xBCn-\xC3\x96l \xC2\xA3"
       "5 \xC2\xB1",
       0,
       ""},
      // ...or '?'; a wrong password then says so.
      {{}, "Gr\xC3\xBCn \xCE\xA9", 2, "code page has no byte for"},
      {{"--codepage", "28591"}, "5 \xE2\x82\xAC", 2, "code page has no byte for"},
      {{"--codepage", "utf-16"}, utf8, 1, "unknown code page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    Sandbox box;
    std::vector<std::string> args = {"decrypt", FixturePath("latin1-password-bf-v1-trailer.ombx"),
                                     "-o", "note.txt"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // A password ending in a bare line feed goes through standard input. One ending in CR LF stays
    // in a file, so the file reader's handling of that line break is tested too.
    const bool viaStdin = c.password.ends_with("\n") && !c.password.ends_with("\r\n");
    if (viaStdin) {
      args.push_back("--password-stdin");
    } else {
      args.push_back("--password-file");
      args.push_back(box.PasswordFile(c.password));
    }
    // Standard input is empty in the file cases.
    const Outcome o = box.Run(args, viaStdin ? c.password : "");
    EXPECT_EQ(o.code, c.exit) << Describe(o);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // The message tells nothing of the password's characters.
    EXPECT_EQ(o.err.find("U+"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("\xCE\xA9"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("\xE2\x82\xAC"), std::string::npos) << o.err;
    // The result file exists exactly in the successful cases.
    EXPECT_EQ(fs::exists(box.Work() / "note.txt"), c.exit == 0);
  }
}

// Decodes two digits at a time and drops an odd last digit. Unlike Hex in hex.h, a malformed pair
// can make std::stoi throw.
std::string FromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// The passwords every front end is checked with (tests/data/typed-passwords.tsv): a package made
// from the bytes the sender's system hashed, opened with the text the person types.
TEST(Cli, TypedPasswordsEndAsInEveryFrontEnd) {
  // Each row holds tab-separated fields: a name, the hex bytes to pack with, the hex bytes to open
  // with, and the ending. Empty rows and rows starting with # are skipped.
  std::istringstream rows(ReadText(std::string(KESTRANE_TEST_DATA_DIR) + "/typed-passwords.tsv"));
  int checked = 0;
  for (std::string row; std::getline(rows, row);) {
    if (row.empty() || row[0] == '#') continue;
    std::istringstream fields(row);
    std::string name, bytes, typed, ending, where;
    std::getline(fields, name, '\t');
    std::getline(fields, bytes, '\t');
    std::getline(fields, typed, '\t');
    std::getline(fields, ending, '\t');
    std::getline(fields, where, '\t');
    SCOPED_TRACE(name);
    Sandbox box;
    WriteText(box.Work() / "note.txt", "Quarterly figures, for your eyes only.");
    ASSERT_EQ(box.Run({"pack", "note.txt", "-o", "sealed.ombx", "--password-file",
                       box.PasswordFile(FromHex(bytes))})
                  .code,
              0);
    const Outcome o = box.Run({"decrypt", "sealed.ombx", "-o", "out.txt", "--password-file",
                               box.PasswordFile(FromHex(typed))});
    // Any ending other than decrypted counts as a refusal whose message names both the wrong
    // password and a character with no code-page byte.
    if (ending == "decrypted") {
      EXPECT_EQ(o.code, 0) << Describe(o);
      EXPECT_EQ(ReadText(box.Work() / "out.txt"), "Quarterly figures, for your eyes only.");
    } else {
      EXPECT_EQ(o.code, 2) << Describe(o);
      EXPECT_NE(o.err.find("The password is incorrect."), std::string::npos) << o.err;
      EXPECT_NE(o.err.find("code page has no byte for"), std::string::npos) << o.err;
    }
    ++checked;
  }
  // At least three rows must have run, so an empty or misread table fails.
  EXPECT_GE(checked, 3);
}

TEST(Cli, UsageErrorsAndHelp) {
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* inStdout;
  };
  // Usage errors give 1 and help gives 0. A missing input file gives 4, with or without a password
  // option. An empty inStdout matches any output.
  const Case cases[] = {
      {{}, 1, ""},
      {{"--help"}, 0, "Usage: kestrane COMMAND"},
      {{"decrypt", "--help"}, 0, "Usage: kestrane decrypt"},
      {{"info", "--help"}, 0, "Usage: kestrane info"},
      {{"pack", "--help"}, 0, "show-open-after"},
      {{"frobnicate"}, 1, ""},
      {{"decrypt"}, 1, ""},
      {{"decrypt", "a", "b"}, 1, ""},
      {{"decrypt", "a", "--password"}, 1, ""},
      {{"decrypt", "a", "--password-file", "p", "--password-stdin"}, 1, ""},
      {{"decrypt", "missing.ombx", "--password-stdin"}, 4, ""},
      {{"decrypt", "missing.ombx"}, 4, ""},
      {{"pack", "in"}, 1, ""},
      {{"pack", "in", "-o", "out", "--subject", "x"}, 1, ""},
      {{"pack", "in", "-o", "out", "--inner", "twofish"}, 1, ""},
      {{"pack", "in", "-o", "out", "--algorithm", "des"}, 1, ""},
      {{"pack", "in", "-o", "out", "--sfx", "s", "--flags", "show-open-after,bogus"}, 1, ""},
      {{"pack", "in", "-o", "-"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    Sandbox box;
    const Outcome o = box.Run(c.args);
    EXPECT_EQ(o.code, c.exit) << Describe(o);
    EXPECT_NE(o.out.find(c.inStdout), std::string::npos) << o.out;
    // Every failing run names the tool in its message.
    if (c.exit != 0) {
      EXPECT_NE(o.err.find("kestrane"), std::string::npos) << "errors say who speaks";
    }
  }
}

// With no password option and no terminal, the run must stop with a message naming
// --password-file, not wait for input.
TEST(Cli, NoPasswordWithoutATerminalIsAnError) {
  Sandbox box;
  const Outcome o = box.Run({"decrypt", FixturePath("tf-v1.ombx"), "-o", "x"});
  EXPECT_EQ(o.code, 1) << Describe(o);
  EXPECT_NE(o.err.find("--password-file"), std::string::npos) << o.err;
  EXPECT_FALSE(fs::exists(box.Work() / "x"));
}

TEST(Cli, PasswordSourcesAreReadToTheirEnd) {
  struct Case {
    const char* label;
    const char* fixture;
    std::vector<std::string> options;
    std::string input;
    Stdin how;
    int exit;
    const char* message;
  };
  const std::string password = kPassword;
  // One cap, counted after the line break is removed. 4096 bytes and CR LF reach the password
  // check and fail it with 2; 4097 or more are refused with 1. A closed or empty standard input is
  // an error of its own, unlike an empty line, which is the empty password.
  const Case cases[] = {
      {"file on a pipe",
       "tf-v1.ombx",
       {"--password-file", "/dev/stdin"},
       password,
       Stdin::Pipe,
       0,
       "Decrypted"},
      {"file on a pipe, one line",
       "tf-v1.ombx",
       {"--password-file", "/dev/stdin"},
       password + "\n",
       Stdin::Pipe,
       0,
       "Decrypted"},
      {"file on a pipe past the cap",
       "tf-v1.ombx",
       {"--password-file", "/dev/stdin"},
       std::string(5000, 'a'),
       Stdin::Pipe,
       1,
       "more than a password"},
      {"file on a closed stdin",
       "tf-v1.ombx",
       {"--password-file", "/dev/stdin"},
       "",
       Stdin::Closed,
       1,
       "standard input is closed"},
      // One cap, 4096 bytes, whatever the source and the line break.
      {"file of 4096 bytes and a line break",
       "tf-v1.ombx",
       {"--password-file", "/dev/stdin"},
       std::string(4096, 'a') + "\r\n",
       Stdin::Pipe,
       2,
       "Incorrect Password"},
      {"file of 4097 bytes",
       "tf-v1.ombx",
       {"--password-file", "/dev/stdin"},
       std::string(4097, 'a'),
       Stdin::Pipe,
       1,
       "more than a password"},
      {"file of 4098 bytes",
       "tf-v1.ombx",
       {"--password-file", "/dev/stdin"},
       std::string(4098, 'a'),
       Stdin::Pipe,
       1,
       "more than a password"},
      {"stdin line of 4096 bytes",
       "tf-v1.ombx",
       {"--password-stdin"},
       std::string(4096, 'a') + "\r\n",
       Stdin::File,
       2,
       "Incorrect Password"},
      {"stdin line of 4097 bytes",
       "tf-v1.ombx",
       {"--password-stdin"},
       std::string(4097, 'a') + "\n",
       Stdin::File,
       1,
       "longer than 4096"},
      {"stdin closed", "tf-v1.ombx", {"--password-stdin"}, "", Stdin::Closed, 1, "closed"},
      {"stdin empty", "tf-v1.ombx", {"--password-stdin"}, "", Stdin::File, 1, "empty"},
      {"stdin an empty pipe", "tf-v1.ombx", {"--password-stdin"}, "", Stdin::Pipe, 1, "empty"},
      {"stdin on a pipe",
       "tf-v1.ombx",
       {"--password-stdin"},
       password + "\n",
       Stdin::Pipe,
       0,
       "Decrypted"},
      {"an empty line is the empty password",
       "empty-password-aes-v1-trailer.ombx",
       {"--password-stdin"},
       "\n",
       Stdin::File,
       0,
       "Decrypted"},
      {"the empty password is not this one",
       "tf-v1.ombx",
       {"--password-stdin"},
       "\n",
       Stdin::File,
       2,
       "Incorrect Password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    fs::copy_file(FixturePath(c.fixture), box.Work() / "sealed.ombx");
    std::vector<std::string> args = {"decrypt", "sealed.ombx", "-o", "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The last argument sets what standard input is for the run: a pipe, a file, or closed.
    const Outcome o = box.Run(args, c.input, {}, {}, c.how);
    EXPECT_EQ(o.code, c.exit) << Describe(o);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // The output exists exactly when the run succeeded.
    EXPECT_EQ(fs::exists(box.Work() / "out"), c.exit == 0);
  }
}

TEST(Cli, InputsThatAreNotRegularFilesAreRefused) {
  Sandbox box;
  ASSERT_EQ(::mkfifo((box.Work() / "fifo").c_str(), 0600), 0);
  fs::create_directory(box.Work() / "folder");
  // A FIFO that no one writes to must not hold the open.
  for (const std::string input : {"fifo", "folder", "/dev/null"}) {
    for (const char* command : {"decrypt", "info"}) {
      SCOPED_TRACE(std::string(command) + " " + input);
      // No password is given: the input's kind is refused before any password would be needed.
      const Outcome o = box.Run({command, input});
      EXPECT_EQ(o.code, 1) << Describe(o);
      EXPECT_NE(o.err.find("regular files only"), std::string::npos) << o.err;
    }
  }
  // Nothing new appears in the working folder.
  EXPECT_EQ(Listing(box.Work()), (std::set<std::string>{"fifo", "folder"}));
}

// Every destination here is made in the sandbox or leads into /proc: a tool that replaced what
// it was given would spoil nothing outside the run.
TEST(Cli, DestinationsThatAreNotRegularFiles) {
  struct Case {
    const char* output;  // nullptr: the default destination
    std::vector<std::string> options;
    int exit;
    bool toStdout;
    const char* message;
  };
  // Standard output, named by - or by /dev/fd/1, gets the letter. The sandbox's null device takes
  // it, directly or through a link, with or without --force. A dangling link is refused even with
  // --force. With no -o, the default name letter is a folder and is refused.
  const Case cases[] = {
      {"-", {}, 0, true, "standard output"},
      {"/dev/fd/1", {"--force"}, 0, true, "standard output"},
      {"null", {}, 0, false, "'null'"},
      {"null", {"--force"}, 0, false, "'null'"},
      {"null-link", {}, 0, false, "null-link"},
      {"dangling", {"--force"}, 1, false, "which does not exist"},
      {nullptr, {"--force"}, 1, false, "is a folder"},
  };
  const std::string letter = ReadText(FixturePath("expected/letter.txt"));
  for (const Case& c : cases) {
    std::string label = c.output ? c.output : "(default)";
    for (const std::string& o : c.options) label += " " + o;
    SCOPED_TRACE(label);
    Sandbox box;
    // A null device of the sandbox's own (root may make one; CI runs as root).
    const fs::path null = box.Work() / "null";
    // Making a character device needs privilege; elsewhere the whole test is skipped.
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      GTEST_SKIP() << "cannot make a device node here";
    }
    fs::copy_file(FixturePath("bf-v1-trailer.ombx"), box.Work() / "letter.ombx");
    fs::create_symlink(null, box.Work() / "null-link");
    fs::create_symlink("nowhere", box.Work() / "dangling");
    // A folder at the default result name, for the case with no -o.
    fs::create_directory(box.Work() / "letter");
    std::vector<std::string> args = {"decrypt", "letter.ombx", "--password-stdin"};
    if (c.output) args.insert(args.end(), {"-o", c.output});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = box.Run(args, std::string(kPassword) + "\n");
    EXPECT_EQ(o.code, c.exit) << Describe(o);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // Standard output holds the whole letter in the first two cases, and nothing in the others.
    EXPECT_TRUE(o.out == (c.toStdout ? letter : "")) << o.out.size() << " bytes on stdout";
    // Written to, never replaced.
    EXPECT_TRUE(fs::is_character_file(fs::symlink_status(null)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(box.Work() / "null-link")));
    EXPECT_EQ(fs::read_symlink(box.Work() / "dangling"), "nowhere");
    // The listing shows no new entry: nothing was made beside what the sandbox set up.
    EXPECT_EQ(Listing(box.Work()),
              (std::set<std::string>{"dangling", "letter", "letter.ombx", "null", "null-link"}));
  }
}

// The read end of a FIFO, open before the tool runs, so that the tool finds a reader and its
// writes wait in the pipe (a letter fits) until Drain reads them.
class FifoReader {
 public:
  // O_NONBLOCK lets the open return without a writer and keeps Drain from blocking once the pipe
  // is empty.
  explicit FifoReader(const fs::path& fifo)
      : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~FifoReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string Drain() {
    std::string got;
    char buffer[4096];
    // Stops when read returns 0 (no writer left and nothing buffered) or -1 (a writer holds the
    // pipe but nothing is buffered yet).
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
    return got;
  }

 private:
  // -1 when the open failed; the destructor then closes nothing, and Drain reads nothing.
  int fd_;
};

// What the tool does with each kind of thing at the destination besides a file: a pipe or device
// named on purpose is written to through the descriptor opened before the password; one at a
// package's own name, one another user owns, or one no program reads from is refused at once.
TEST(Cli, DestinationsThatAreNotFiles) {
  struct Case {
    const char* label;
    bool packageName;  // the package's save name, else -o result.txt
    bool reader;
    bool otherOwner;
    bool socket;
    int exit;
    const char* message;
  };
  // Only the person's own FIFO named by -o, with a reader, takes the result. A FIFO nobody reads,
  // another user's FIFO, any FIFO at the package's save name, and a socket are all refused with 1.
  const Case cases[] = {
      {"own FIFO named by -o", false, true, false, false, 0, "Decrypted to"},
      {"FIFO nobody reads", false, false, false, false, 1, "no program reads from"},
      {"another user's FIFO named by -o", false, true, true, false, 1, "another user owns"},
      {"another user's FIFO at the package's name", true, true, true, false, 1,
       "only goes to a file"},
      {"own FIFO at the package's name", true, true, false, false, 1, "only goes to a file"},
      {"socket", false, false, false, true, 1, "neither a file"},
  };
  const std::string letter = "the package's content";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Changing a FIFO's owner needs root. Those cases are passed over with a note, not GTEST_SKIP,
    // which would skip the remaining cases as well.
    if (c.otherOwner && ::geteuid() != 0) {
      std::cerr << "SKIP " << c.label << ": only root can give a FIFO to another user\n";
      continue;
    }
    Sandbox box;
    const std::string password = box.PasswordFile(kPassword);
    ASSERT_NO_FATAL_FAILURE(PackLetter(box, letter, password));
    const fs::path target = box.Work() / "result.txt";
    if (c.socket) {
      // The socket is bound to the path and closed at once; the socket file stays at the path with
      // nothing listening.
      const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // snprintf bounds the copy to the size of sun_path and terminates it.
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", target.c_str());
      ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(sock);
    } else {
      ASSERT_EQ(::mkfifo(target.c_str(), 0666), 0);
      if (c.otherOwner) {
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
      }
    }
    std::optional<FifoReader> reader;
    // Opened before the run, so the tool finds a reader; without one, no program reads the FIFO.
    if (c.reader) reader.emplace(target);
    std::vector<std::string> args = {"decrypt", "letter.exe", "--password-file", password};
    if (!c.packageName) args.insert(args.end(), {"-o", "result.txt"});
    const Outcome o = box.Run(args);
    EXPECT_EQ(o.code, c.exit) << Describe(o);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    if (reader) {
      // What reached the pipe: the whole content on success, nothing on a refusal.
      EXPECT_EQ(reader->Drain(), c.exit == 0 ? letter : "");
    }
    // In every case the FIFO or socket is still there, never swapped for a regular file.
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(target))) << "never replaced";
  }
}

// Whatever is put at the name while the password is typed, the tool writes to what it checked
// and opened before: here the person's own FIFO, swapped for a link to another file.
TEST(Cli, ADestinationSwappedWhileThePasswordIsTypedIsNotReopened) {
  Sandbox box;
  const fs::path pipe = box.Work() / "pipe", victim = box.Root() / "notes.txt";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  WriteText(victim, "the victim's notes");
  // Must exist before the run, so the tool's check of the destination finds a reader.
  FifoReader reader(pipe);
  // The password comes through a FIFO too: the tool opens it only after it checked the
  // destination, and waits there until this test writes it.
  const fs::path passwordPipe = box.Root() / "password";
  ASSERT_EQ(::mkfifo(passwordPipe.c_str(), 0600), 0);
  Outcome o;
  std::thread run([&] {
    // Runs on its own thread, because the tool waits there until this thread opens the password
    // FIFO's write end.
    o = box.Run({"decrypt", FixturePath("tf-v1.ombx"), "-o", "pipe", "--password-file",
                 passwordPipe.string()});
    // Releases the writer below should the tool never have opened the password.
    if (const int r = ::open(passwordPipe.c_str(), O_RDONLY | O_NONBLOCK); r >= 0) ::close(r);
  });
  // Returns only once the tool opens the password FIFO for reading, which it does after opening
  // the destination. The swap below therefore lands between the two.
  const int password = ::open(passwordPipe.c_str(), O_WRONLY | O_CLOEXEC);
  // From here on, the name pipe leads to the victim file.
  fs::remove(pipe);
  fs::create_symlink(victim, pipe);
  // If the open failed, nothing is written and the tool gets no password.
  if (password >= 0) {
    EXPECT_EQ(::write(password, kPassword, std::strlen(kPassword)),
              ssize_t(std::strlen(kPassword)));
    ::close(password);
  }
  run.join();
  EXPECT_EQ(o.code, 0) << Describe(o);
  // The victim is untouched, and the letter went through the FIFO the tool had already opened.
  EXPECT_EQ(ReadText(victim), "the victim's notes");
  EXPECT_TRUE(reader.Drain() == ReadText(FixturePath("expected/letter.txt")));
}

// --force agrees to replace whatever is at the name when the result is ready, also a file that
// appeared meanwhile; runs at once into one name each replace it, the last to finish winning.
TEST(Cli, ForceReplacesWhatIsThereWhenTheResultIsReady) {
  Sandbox box;
  const fs::path passwordPipe = box.Root() / "password";
  ASSERT_EQ(::mkfifo(passwordPipe.c_str(), 0600), 0);
  Outcome o;
  std::thread run([&] {
    o = box.Run({"decrypt", FixturePath("tf-v1.ombx"), "-o", "out", "--force", "--password-file",
                 passwordPipe.string()});
    if (const int r = ::open(passwordPipe.c_str(), O_RDONLY | O_NONBLOCK); r >= 0) ::close(r);
  });
  // Returns once the tool waits for its password, after it checked the destination, so the file
  // written next appears after that check.
  const int password = ::open(passwordPipe.c_str(), O_WRONLY | O_CLOEXEC);
  WriteText(box.Work() / "out", "appeared meanwhile");
  if (password >= 0) {
    EXPECT_EQ(::write(password, kPassword, std::strlen(kPassword)),
              ssize_t(std::strlen(kPassword)));
    ::close(password);
  }
  run.join();
  const std::string letter = ReadText(FixturePath("expected/letter.txt"));
  EXPECT_EQ(o.code, 0) << Describe(o);
  // --force replaced the file that appeared during the wait.
  EXPECT_TRUE(ReadText(box.Work() / "out") == letter);

  // Six at once, each in a sandbox of its own but in one working folder.
  std::vector<std::unique_ptr<Sandbox>> boxes;
  // Six runs into one name. Each has its own sandbox for temporaries and the password, but all run
  // in the first sandbox's working folder.
  std::vector<Outcome> outcomes(6);
  std::vector<std::thread> runs;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    boxes.push_back(std::make_unique<Sandbox>());
    const std::string p = boxes.back()->PasswordFile(kPassword);
    // i and p are copied into each thread, so each keeps its own index and password path.
    runs.emplace_back([&, i, p] {
      outcomes[i] = boxes[i]->Run({"decrypt", FixturePath("multichunk-aes-v1-trailer.ombx"), "-o",
                                   "shared", "-f", "--password-file", p},
                                  "", box.Work());
    });
  }
  for (std::thread& t : runs) t.join();
  // Every run succeeds; none is refused because another is writing the same name.
  for (const Outcome& each : outcomes) EXPECT_EQ(each.code, 0) << Describe(each);
  EXPECT_TRUE(ReadFileBytes((box.Work() / "shared").string()) ==
              ReadFileBytes(FixturePath("expected/multichunk.bin")));
  // Only out and shared remain: no run leaves a temporary file behind.
  EXPECT_EQ(Listing(box.Work()), (std::set<std::string>{"out", "shared"}));
}

// A result that fails the check at its end, after more was written than the tool holds back.
TEST(Cli, DirectOutputThatFailsTheFinalCheckMustBeDiscarded) {
  Sandbox box;
  std::string plain;
  while (plain.size() < (10u << 20)) plain += Plaintext();
  WriteText(box.Work() / "big.txt", plain);
  const std::string password = box.PasswordFile(kPassword);
  ASSERT_EQ(
      box.Run({"pack", "big.txt", "-o", "big.ombx", "--no-compress", "--password-file", password})
          .code,
      0);
  Bytes sealed = ReadFileBytes((box.Work() / "big.ombx").string());
  // Flips one bit halfway through the sealed file.
  sealed[sealed.size() / 2] ^= 0x40;
  WriteText(box.Work() / "big.ombx", std::string(sealed.begin(), sealed.end()));

  // On standard output, what was sent cannot be taken back: the run exits 3 after some bytes went
  // out, and it says they must be discarded.
  const Outcome direct = box.Run({"decrypt", "big.ombx", "-o", "-", "--password-file", password});
  EXPECT_EQ(direct.code, 3) << Describe(direct);
  EXPECT_GT(direct.out.size(), 0u);
  EXPECT_NE(direct.err.find("must be discarded"), std::string::npos) << direct.err;

  // To a file, the same damage leaves no file behind, so no discard notice is given.
  const Outcome file = box.Run({"decrypt", "big.ombx", "-o", "out", "--password-file", password});
  EXPECT_EQ(file.code, 3) << Describe(file);
  EXPECT_EQ(file.err.find("discarded"), std::string::npos) << file.err;
  EXPECT_FALSE(fs::exists(box.Work() / "out"));

  // The help text carries the same warning.
  const Outcome help = box.Run({"decrypt", "--help"});
  EXPECT_NE(help.out.find("must be discarded"), std::string::npos);
}

TEST(Cli, MaxSizeStopsAResultThatGrowsPastIt) {
  struct Case {
    const char* maxSize;
    int exit;
    const char* message;
  };
  constexpr std::size_t kSize = 3u << 20;  // zeros: a few kilobytes once compressed
  // The result is exactly 3 MiB. 1M and 3145727, one byte short of it, stop it with 3. 3M equals
  // it and passes, as do the lowercase suffix and 2G. A word, an unknown suffix or an empty value
  // is a usage error.
  const Case cases[] = {
      {"1M", 3, "larger than --max-size (1.0 MiB)"},
      {"3145727", 3, "larger than --max-size"},
      {"3M", 0, "Decrypted"},
      {"3m", 0, "Decrypted"},
      {"2G", 0, "Decrypted"},
      {"lots", 1, "--max-size takes a size"},
      {"5Q", 1, "--max-size takes a size"},
      {"", 1, "--max-size takes a size"},
  };
  // Run for both the rijndael and the byte-two-pass algorithms.
  for (const char* algorithm : {"rijndael", "byte-two-pass"}) {
    Sandbox box;
    WriteText(box.Work() / "zeros", std::string(kSize, '\0'));
    const std::string password = box.PasswordFile(kPassword);
    ASSERT_EQ(box.Run({"pack", "zeros", "-o", "zeros.ombx", "--algorithm", algorithm,
                       "--password-file", password})
                  .code,
              0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(algorithm) + " --max-size " + c.maxSize);
      const Outcome o = box.Run({"decrypt", "zeros.ombx", "-o", "out", "--max-size", c.maxSize,
                                 "--password-file", password});
      EXPECT_EQ(o.code, c.exit) << Describe(o);
      EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
      // A stopped run leaves no output file.
      EXPECT_EQ(fs::exists(box.Work() / "out"), c.exit == 0);
      fs::remove(box.Work() / "out");
    }
  }
}

TEST(Cli, TheTerminalAsksUpToThreeTimes) {
  struct Case {
    std::vector<std::string> answers;
    int exit;
    std::size_t prompts;
  };
  // The right answer first time. A wrong and an empty answer, then the right one at the third
  // prompt. Three wrong answers end with 2 and leave the fourth answer unread.
  const Case cases[] = {
      {{kPassword}, 0, 1},
      {{"harbour", "", kPassword}, 0, 3},
      {{"one", "two", "three", kPassword}, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.size());
    Sandbox box;
    const Outcome o =
        box.RunOnTerminal({"decrypt", FixturePath("tf-v1.ombx"), "-o", "out"}, c.answers);
    // RunOnTerminal returns -1 where no pseudo-terminal can be had.
    if (o.code == -1) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(o.code, c.exit) << Describe(o);
    std::size_t prompts = 0;
    // Counts prompts that begin a line after a line break; the next line counts one at the very
    // start of the text.
    for (std::size_t at = 0; (at = o.err.find("\nPassword: ", at)) != std::string::npos; ++at)
      ++prompts;
    if (o.err.starts_with("Password: ")) ++prompts;
    EXPECT_EQ(prompts, c.prompts) << o.err;
    EXPECT_EQ(fs::exists(box.Work() / "out"), c.exit == 0);
    if (c.exit == 0) {
      // The progress line shows what was written.
      EXPECT_NE(o.err.find("2.9 KiB written"), std::string::npos) << o.err;
    }
  }
}

TEST(Cli, PasswordsTypedOnATerminalAreNeverEchoed) {
  struct Case {
    const char* label;
    std::vector<std::string> options;
    OnTerminal on;
    std::vector<std::string> answers;
    std::size_t prompts;
  };
  // Ctrl-Z stops the job at the prompt, and after fg the prompt comes again, hence two prompts.
  // --password-stdin on a terminal must not echo either.
  const Case cases[] = {
      {"Ctrl-Z at the prompt, then fg", {}, {.JobControl = true}, {"\x1A", kPassword}, 2},
      {"--password-stdin on a terminal", {"--password-stdin"}, {.Stdin = true}, {kPassword}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    std::vector<std::string> args = {"decrypt", FixturePath("tf-v1.ombx"), "-o", "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Outcome o = box.RunOnTerminal(args, c.answers, c.on);
    if (o.code == -1) GTEST_SKIP() << "no pseudo-terminal here";
    EXPECT_EQ(o.code, 0) << Describe(o);
    // The password never shows in what the run printed.
    EXPECT_EQ(o.err.find(kPassword), std::string::npos) << "echoed:\n" << o.err;
    std::size_t prompts = 0;
    for (std::size_t at = 0; (at = o.err.find("Password: ", at)) != std::string::npos; ++at)
      ++prompts;
    EXPECT_EQ(prompts, c.prompts) << o.err;
    if (c.on.JobControl) {
      EXPECT_NE(o.err.find("[stopped, echo on]"), std::string::npos) << o.err;
    }
  }
}

// Whatever name leads to the terminal, binary data reaches it only with --force.
TEST(Cli, ATerminalGetsNoBinaryUnlessForced) {
  struct Case {
    const char* output;
    OnTerminal on;
    const char* message;
  };
  // Each name reaches the terminal another way: standard output by - and by its device name,
  // standard error by two names, and the controlling terminal.
  const Case cases[] = {
      {"-", {.Stdout = true}, "standard output is a terminal"},
      {"/dev/stdout", {.Stdout = true}, "standard output is a terminal"},
      {"/dev/stderr", {}, "'/dev/stderr' is a terminal"},
      {"/proc/self/fd/2", {}, "'/proc/self/fd/2' is a terminal"},
      {"/dev/tty", {}, "'/dev/tty' is a terminal"},
  };
  const std::string letter = ReadText(FixturePath("expected/letter.txt"));
  const std::string firstLine = letter.substr(0, letter.find('\n'));
  for (const Case& c : cases) {
    for (const bool force : {false, true}) {
      SCOPED_TRACE(std::string(c.output) + (force ? " --force" : ""));
      Sandbox box;
      std::vector<std::string> args = {
          "decrypt", FixturePath("tf-v1.ombx"), "-o",
          c.output,  "--password-file",         box.PasswordFile(kPassword)};
      if (force) args.push_back("--force");
      const Outcome o = box.RunOnTerminal(args, {}, c.on);
      if (o.code == -1) GTEST_SKIP() << "no pseudo-terminal here";
      // Without --force, each is refused with 1. With it, the letter reaches the terminal, so its
      // first line shows in the run's captured text.
      EXPECT_EQ(o.code, force ? 0 : 1) << Describe(o);
      EXPECT_EQ(o.err.find(firstLine) != std::string::npos, force) << o.err;
      if (!force) {
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
      }
    }
  }
}

// The system's names for the program's own descriptors stand for what they lead to, and a path
// that only passes through them is a path like any other: an existing file there is kept without
// --force, and replaced with it, never written over in place.
TEST(Cli, DescriptorNamesAreJudgedByWhatTheyLeadTo) {
  struct Case {
    std::string output;  // "@WORK" stands for the working folder's path
    bool force;
    int exit;
    const char* message;
  };
  // A path that passes through /dev/fd or /proc/self/fd and climbs back with .. is judged as the
  // plain path to victim. /dev/stdin and /proc/self/fd/0 lead to the sandbox's stdin file, which
  // exists. A descriptor that is not open is refused.
  const Case cases[] = {
      {"/dev/fd/../../..@WORK/victim", false, 1, "exists and was left as it is"},
      {"/proc/self/fd/../../../..@WORK/victim", false, 1, "exists and was left as it is"},
      {"/dev/fd/../../..@WORK/victim", true, 0, "Decrypted to"},
      // Standard input is a file: its own path is what is judged.
      {"/dev/stdin", false, 1, "exists and was left as it is"},
      {"/proc/self/fd/0", false, 1, "exists and was left as it is"},
      {"/dev/fd/1000", false, 1, "names no open file"},
  };
  const std::string letter = ReadText(FixturePath("expected/letter.txt"));
  for (const Case& c : cases) {
    std::string output = c.output;
    Sandbox box;
    // Puts the working folder's path in place of the five characters of @WORK.
    if (const std::size_t at = output.find("@WORK"); at != std::string::npos)
      output.replace(at, 5, box.Work().string());
    SCOPED_TRACE(output + (c.force ? " --force" : ""));
    const fs::path victim = box.Work() / "victim";
    WriteText(victim, "keep me, and keep me long");
    // The victim's inode tells a file that was replaced from one written over in place.
    const auto inode = [&] {
      struct stat st {};
      ::stat(victim.c_str(), &st);
      return st.st_ino;
    };
    const ino_t before = inode();
    std::vector<std::string> args = {"decrypt",         FixturePath("tf-v1.ombx"),  "-o", output,
                                     "--password-file", box.PasswordFile(kPassword)};
    if (c.force) args.push_back("--force");
    const Outcome o = box.Run(args, "standard input's");
    EXPECT_EQ(o.code, c.exit) << Describe(o);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    // Standard input's file is unchanged, whatever the outcome.
    EXPECT_EQ(ReadText(box.Io() / "stdin"), "standard input's");
    if (c.exit == 0) {
      EXPECT_TRUE(ReadText(victim) == letter);
      EXPECT_NE(inode(), before) << "replaced, not written over";
    } else {
      EXPECT_EQ(ReadText(victim), "keep me, and keep me long");
    }
  }
}

TEST(Cli, NamesAreEscapedWhereTheyAreShown) {
  Sandbox box;
  // U+202E shows "invoice<U+202E>fdp.exe" as "invoiceexe.pdf".
  const std::string name =
      "invoice\xE2\x80\xAE"
      "fdp.exe";
  // The input is the name plus .ombx, so the default result is the name itself with the character
  // replaced.
  fs::copy_file(FixturePath("tf-v1.ombx"), box.Work() / (name + ".ombx"));
  const Outcome o =
      box.Run({"decrypt", name + ".ombx", "--password-file", box.PasswordFile(kPassword)});
  EXPECT_EQ(o.code, 0) << Describe(o);
  // The result's name loses the character; the input's name shows it escaped.
  EXPECT_NE(o.err.find("'invoice_fdp.exe'"), std::string::npos) << o.err;
  EXPECT_EQ(o.err.find("\xE2\x80\xAE"), std::string::npos) << o.err;
  const Outcome shown = box.Run({"info", name + ".ombx"});
  EXPECT_NE(shown.out.find("invoice\\u202Efdp.exe.ombx"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("\xE2\x80\xAE"), std::string::npos) << shown.out;

  // A file name that is not UTF-8.
  const std::string bad = "bad\xFF.ombx";
  fs::copy_file(FixturePath("tf-v1.ombx"), box.Work() / bad);
  const Outcome json = box.Run({"info", "--json", bad});
  ASSERT_EQ(json.code, 0) << Describe(json);
  // In JSON, the byte that is not UTF-8 becomes the replacement character, and file_hex keeps the
  // name's real bytes.
  EXPECT_EQ(Json::Parse(json.out)["file"].Text, "bad\xEF\xBF\xBD.ombx") << json.out;
  EXPECT_EQ(Json::Parse(json.out)["file_hex"].Text, "626164ff2e6f6d6278") << "the exact bytes";
  const Outcome text = box.Run({"info", bad});
  // Plain info shows that byte as a \xFF escape.
  EXPECT_NE(text.out.find("bad\\xFF.ombx"), std::string::npos) << text.out;
  // A name holding the text of an escape prints apart from one holding the byte.
  const std::string lookalike = "bad\\xFF.ombx";
  fs::copy_file(FixturePath("tf-v1.ombx"), box.Work() / lookalike);
  const Outcome other = box.Run({"info", lookalike});
  // A backslash already in the name is doubled, so this name prints differently from the one
  // holding the byte.
  EXPECT_NE(other.out.find("bad\\\\xFF.ombx"), std::string::npos) << other.out;
}

TEST(Cli, StandardOutputFailuresAreWriteErrors) {
  struct Case {
    const char* label;
    Stdout out;
    const char* message;
  };
  // A closed standard output and a pipe whose reader has gone are both write errors with status 4,
  // each with its own reason.
  const Case cases[] = {
      {"closed", Stdout::Closed, "standard output is closed"},
      {"a pipe whose reader is gone", Stdout::BrokenPipe, "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    const Outcome o = box.Run({"decrypt", FixturePath("tf-v1.ombx"), "-o", "-", "--password-stdin"},
                              std::string(kPassword) + "\n", {}, {}, Stdin::File, c.out);
    EXPECT_EQ(o.code, 4) << Describe(o);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  // A reader gone while the engine writes (past what the tool holds back) is told as such too,
  // not as a full disk.
  Sandbox box;
  std::string plain;
  while (plain.size() < (10u << 20)) plain += Plaintext();
  WriteText(box.Work() / "big.txt", plain);
  const std::string password = box.PasswordFile(kPassword);
  ASSERT_EQ(box.Run({"pack", "big.txt", "-o", "big.ombx", "--password-file", password}).code, 0);
  const Outcome o = box.Run({"decrypt", "big.ombx", "-o", "-", "--password-file", password}, "", {},
                            {}, Stdin::File, Stdout::BrokenPipe);
  EXPECT_EQ(o.code, 4) << Describe(o);
  EXPECT_NE(o.err.find("could not be saved as standard output"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("Broken pipe"), std::string::npos) << o.err;
  // The failed write must not be reported as a lack of disk space.
  EXPECT_EQ(o.err.find("disk space"), std::string::npos) << o.err;
}

TEST(Cli, AFileSizeLimitIsAWriteError) {
  Sandbox box;
  const std::string password = box.PasswordFile(kPassword);
  ASSERT_NO_FATAL_FAILURE(SealPlaintext(box, password));
  // The run inherits the limit; this process writes nothing near it meanwhile.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // 64 KiB, below the decrypted Plaintext, which is at least 150000 bytes.
  small.rlim_cur = 65536;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Outcome o = box.Run({"decrypt", "sealed.ombx", "-o", "out", "--password-file", password});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // The limit is already restored, so this process's own files are not held to it.
  EXPECT_EQ(o.code, 4) << Describe(o);
  EXPECT_NE(o.err.find("could not be saved as out"), std::string::npos) << o.err;
  // The part written before the limit was hit is not left behind.
  EXPECT_FALSE(fs::exists(box.Work() / "out"));
}

}  // namespace
}  // namespace kestrane::testing
