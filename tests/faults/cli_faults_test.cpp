// The real command-line tool with a system that fails on demand (faulty_calls.cpp, in the
// platform's table of system calls): a full disk, a read error, a temporary file that cannot be
// made, a destination that cannot be written or renamed onto, an input that shrinks, a signal in
// the middle. Each runs three ways: with unnamed files, with the named files used where the
// system has none, and with those on a file system without hard links.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "cli/sandbox.h"

namespace kestrane::testing {
namespace {

constexpr char kPassword[] = "Harbour-Lights 7";

using Env = std::map<std::string, std::string>;

// The ways files are made: unnamed until complete, or under a private name, with hard links or
// without (as on FAT).
const Env kModes[] = {
    {},
    {{"KFAULT_NO_TMPFILE", "1"}},
    {{"KFAULT_NO_TMPFILE", "1"}, {"KFAULT_FAIL", "link:EPERM,linkat:EPERM"}},
};

std::string ModeName(const Env& mode) {
  if (mode.empty()) return "unnamed";
  return mode.contains("KFAULT_FAIL") ? "named, no hard links" : "named";
}

mode_t CreationMask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Runs decrypt of input.ombx into dest/letter (which holds "keep me") with the file layer;
// "@TMP" in a value stands for the run's temporary folder, "@IO" for its io folder.
Outcome RunDecrypt(const Sandbox& box, const char* fixture, const Env& mode, const Env& faults,
                   const std::string& output = "dest/letter") {
  fs::copy_file(FixturePath(fixture), box.Work() / "input.ombx");
  fs::create_directory(box.Work() / "dest");
  WriteText(box.Work() / "dest" / "letter", "keep me");
  Env env = mode;
  for (auto [name, value] : faults) {
    if (value.starts_with("@TMP")) value = box.Tmp().string() + value.substr(4);
    if (value.starts_with("@IO")) value = box.Io().string() + value.substr(3);
    env[name] = value;
  }
  // --force only where there is something to replace.
  std::vector<std::string> args = {"decrypt", "input.ombx", "-o", output, "--password-stdin"};
  if (fs::exists(box.Work() / output)) args.push_back("--force");
  return box.Run(args, std::string(kPassword) + "\n", {}, env);
}

struct FaultCase {
  const char* label;
  const char* fixture;
  Env faults;
};

const FaultCase kCases[] = {
    {"full disk while writing the result",
     "bf-v1-trailer.ombx",
     {{"KFAULT_WRITE_MATCH", "dest/"}, {"KFAULT_WRITE_AFTER", "100"}}},
    {"full disk at once",
     "aes-v1-trailer.ombx",
     {{"KFAULT_WRITE_MATCH", "dest/"}, {"KFAULT_WRITE_AFTER", "0"}}},
    {"read error in the input",
     "multichunk-aes-v1-trailer.ombx",
     {{"KFAULT_READ_MATCH", "input.ombx"}, {"KFAULT_READ_AFTER", "40000"}}},
    {"read error in a package",
     "pkg-email.exe",
     {{"KFAULT_READ_MATCH", "input.ombx"}, {"KFAULT_READ_AFTER", "2100"}}},
    {"two-pass temporary file cannot be made",
     "byte2-v1-trailer-inner-byte.ombx",
     {{"KFAULT_CREATE_MATCH", "@TMP"}}},
    {"full disk in a two-pass temporary file",
     "byte2-v0-inner-aes.ombx",
     {{"KFAULT_WRITE_MATCH", "@TMP"}, {"KFAULT_WRITE_AFTER", "10"}}},
    {"destination folder cannot be written", "tf-v1.ombx", {{"KFAULT_CREATE_MATCH", "dest/"}}},
    {"result cannot be renamed into place", "bf-v0.ombx", {{"KFAULT_RENAME_MATCH", "letter"}}},
    {"input shrinks while it is read",
     "multichunk-aes-v1-trailer.ombx",
     {{"KFAULT_SHRINK_MATCH", "input.ombx"}, {"KFAULT_SHRINK_AFTER", "40000"}}},
    {"input grows while it is read",
     "multichunk-aes-v1-trailer.ombx",
     {{"KFAULT_SHRINK_MATCH", "input.ombx"},
      {"KFAULT_SHRINK_AFTER", "40000"},
      {"KFAULT_GROW_BY", "4096"}}},
};

// Every case ends with the I/O exit status and a message, leaves no partial result and no
// temporary file, and keeps the existing file at the destination unchanged.
TEST(CliFaults, FailCleanlyAndKeepTheExistingFile) {
  for (const Env& mode : kModes) {
    for (const FaultCase& c : kCases) {
      SCOPED_TRACE(ModeName(mode) + ": " + c.label);
      Sandbox box;
      const Outcome o = RunDecrypt(box, c.fixture, mode, c.faults);
      EXPECT_EQ(o.code, 4) << o.err;
      EXPECT_FALSE(o.err.empty());
      EXPECT_EQ(o.err.find("Harbour-Lights"), std::string::npos) << "the password is never shown";
      EXPECT_EQ(o.err.find("Invalid error code"), std::string::npos) << o.err;
      EXPECT_EQ(ReadText(box.Work() / "dest" / "letter"), "keep me");
      EXPECT_EQ(Listing(box.Work() / "dest"), (std::set<std::string>{"letter"}));
    }
  }
}

TEST(CliFaults, AnInputThatChangesIsReportedAsSuch) {
  for (const char* growBy : {"0", "4096"}) {
    SCOPED_TRACE(std::string("grows by ") + growBy);
    Sandbox box;
    const Outcome o = RunDecrypt(box, "multichunk-aes-v1-trailer.ombx", {},
                                 {{"KFAULT_SHRINK_MATCH", "input.ombx"},
                                  {"KFAULT_SHRINK_AFTER", "40000"},
                                  {"KFAULT_GROW_BY", growBy}});
    EXPECT_EQ(o.code, 4) << o.err;
    EXPECT_NE(o.err.find("changed while it was read"), std::string::npos) << o.err;
  }
}

// A full disk is told apart from other write failures by the system's code, in the result as in
// the engine's temporary file, unnamed or named, and names its folder plainly.
TEST(CliFaults, AFullDiskIsReportedAsSuch) {
  struct Case {
    const char* fixture;
    const char* match;
    const char* output;
    std::string folder;  // as the message names it; "@TMP" for the temporary folder
  };
  const Case cases[] = {
      {"byte2-v0-inner-aes.ombx", "dest/", "dest/letter", "dest/"},
      {"byte2-v0-inner-aes.ombx", "@TMP", "dest/letter", "@TMP"},
      // In the current folder the result's file is named "." or ".kestrane-..."; a stream of one
      // pass writes no other file.
      {"bf-v1-trailer.ombx", ".", "letter", "the current folder"},
  };
  for (const Env& mode : kModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(ModeName(mode) + ": full disk in " + c.folder);
      Sandbox box;
      const Outcome o =
          RunDecrypt(box, c.fixture, mode,
                     {{"KFAULT_WRITE_MATCH", c.match}, {"KFAULT_WRITE_AFTER", "100"}}, c.output);
      EXPECT_EQ(o.code, 4) << o.err;
      const std::string folder = c.folder == "@TMP" ? box.Tmp().string() + "/" : c.folder;
      EXPECT_NE(o.err.find("not enough space in " + folder + " "), std::string::npos) << o.err;
      EXPECT_EQ(o.err.find("\"\""), std::string::npos) << o.err;
    }
  }
}

// The same runs without a fault succeed, so each failure above is the injected one; so do
// runs to a new name.
TEST(CliFaults, RunsSucceedWithoutFaults) {
  for (const Env& mode : kModes) {
    for (const FaultCase& c : kCases) {
      for (const char* name : {"letter", "fresh"}) {
        SCOPED_TRACE(ModeName(mode) + ": " + c.label + " to " + name);
        Sandbox box;
        const fs::path result = box.Work() / "dest" / name;
        const Outcome o = RunDecrypt(box, c.fixture, mode, {}, "dest/" + std::string(name));
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_NE(ReadText(result), "keep me");
        struct stat st;
        ASSERT_EQ(::stat(result.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~CreationMask()) << "the mode of any new file";
      }
    }
  }
}

// A signal while the engine's temporary file of a two-pass stream exists and while the result is
// being written. (SIGPIPE is no signal to the tool: a closed pipe is a write error.)
TEST(CliFaults, SignalsLeaveNoFileBehind) {
  struct Case {
    int signal;
    const char* where;
    const char* after;
  };
  const Case cases[] = {
      {SIGINT, "@TMP", "1000"},  {SIGTERM, "@TMP", "1000"}, {SIGHUP, "@TMP", "1000"},
      {SIGQUIT, "@TMP", "1000"}, {SIGTERM, "dest/", "100"}, {SIGINT, "dest/", "0"},
  };
  for (const Env& mode : kModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(ModeName(mode) + ": signal " + std::to_string(c.signal) + " in " + c.where);
      Sandbox box;
      const Outcome o = RunDecrypt(box, "byte2-v0-inner-aes.ombx", mode,
                                   {{"KFAULT_SIGNAL_MATCH", c.where},
                                    {"KFAULT_SIGNAL_AFTER", c.after},
                                    {"KFAULT_SIGNAL", std::to_string(c.signal)}});
      EXPECT_EQ(o.code, 128 + c.signal) << o.err;
      EXPECT_EQ(Listing(box.Work() / "dest"), (std::set<std::string>{"letter"}));
      EXPECT_EQ(Listing(box.Work()), (std::set<std::string>{"dest", "input.ombx"}));
      EXPECT_FALSE(fs::exists(box.Work() / "core"));
    }
  }
}

// Killed just before the complete result takes the place of the file it replaces: the next run
// into the same folder removes what is left under the temporary name.
TEST(CliFaults, TheNextRunCleansWhatAKilledOneLeft) {
  for (const Env& mode : kModes) {
    SCOPED_TRACE(ModeName(mode));
    Sandbox box;
    const Outcome killed =
        RunDecrypt(box, "bf-v1-trailer.ombx", mode, {{"KFAULT_KILL_AT_RENAME", "dest/letter"}});
    EXPECT_EQ(killed.code, 128 + SIGKILL) << killed.err;
    const std::set<std::string> left = Listing(box.Work() / "dest");
    EXPECT_EQ(left.size(), 2u) << "the complete result, named";
    fs::remove(box.Work() / "input.ombx");
    // While it may still be a live run on another machine, whose lock is not seen here, it
    // stays; once nobody has written to it for a while, the next run removes it.
    const Outcome soon = RunDecrypt(box, "bf-v1-trailer.ombx", mode, {}, "dest/soon");
    EXPECT_EQ(soon.code, 0) << soon.err;
    EXPECT_EQ(Listing(box.Work() / "dest").size(), left.size() + 1);
    for (const std::string& name : left)
      fs::last_write_time(box.Work() / "dest" / name,
                          fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::remove(box.Work() / "input.ombx");
    const Outcome next = RunDecrypt(box, "bf-v1-trailer.ombx", mode, {}, "dest/fresh");
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_EQ(Listing(box.Work() / "dest"), (std::set<std::string>{"fresh", "letter", "soon"}));
  }
}

// SIGKILL cannot be caught: unnamed files vanish with the process; named ones stay, but only
// their owner may open them.
TEST(CliFaults, AKilledRunLeavesNothingReadable) {
  for (const Env& mode : kModes) {
    for (const char* where : {"@TMP", "dest/"}) {
      SCOPED_TRACE(ModeName(mode) + " " + where);
      Sandbox box;
      const Outcome o = RunDecrypt(box, "byte2-v0-inner-aes.ombx", mode,
                                   {{"KFAULT_SIGNAL_MATCH", where},
                                    {"KFAULT_SIGNAL_AFTER", "1000"},
                                    {"KFAULT_SIGNAL", std::to_string(SIGKILL)}});
      EXPECT_EQ(o.code, 128 + SIGKILL) << o.err;
      std::vector<fs::path> left;
      for (const fs::path& folder : {box.Tmp(), box.Work() / "dest"})
        for (const auto& e : fs::directory_iterator(folder))
          if (e.path().filename() != "letter") left.push_back(e.path());
      EXPECT_EQ(left.empty(), mode.empty()) << ModeName(mode);
      for (const fs::path& p : left) {
        struct stat st;
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
        fs::remove(p);
      }
    }
  }
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// Looks into the running tool while it writes the result: it may not dump core, and the
// password is gone from its memory while the plaintext (the probe's control) is there.
TEST(CliFaults, NoPasswordInMemoryOnceDecryptionRuns) {
#ifdef KESTRANE_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory is too large to read through";
#endif
  const std::string plain = ReadText(FixturePath("expected/multichunk.bin"));
  struct Case {
    const char* label;
    std::string secret;
    const char* expected;
  };
  const Case cases[] = {
      {"password", kPassword, "dumpable=0 secret=0\n"},
      {"plaintext", plain.substr(1000, 32), "dumpable=0 secret=1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    const Outcome o = RunDecrypt(box, "multichunk-aes-v1-trailer.ombx", {},
                                 {{"KFAULT_PROBE_MATCH", "dest/"},
                                  {"KFAULT_PROBE_AFTER", "1000"},
                                  {"KFAULT_PROBE_SECRET", Hex(c.secret)},
                                  {"KFAULT_PROBE_LOG", "@IO/probe"}});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(ReadText(box.Io() / "probe"), c.expected);
  }
}

}  // namespace
}  // namespace kestrane::testing

namespace kestrane::testing {
namespace {

// Mallory plants the private name a run of alice's in their team folder will draw first (the
// fault layer makes that draw predictable; a real one cannot be guessed), as a link to a file of
// hers. The run draws again and loses nothing; her link and her file stay as they were.
TEST(CliFaults, PlantedPrivateNamesLoseNoRun) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can play two users";
  const std::string letter = ReadText(FixturePath("expected/letter.txt"));
  for (const Env& mode : kModes) {
    // Unnamed files take a private name only to replace a file.
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE(ModeName(mode) + (replacing ? ", replacing" : ", new"));
      Sandbox box;
      box.OpenToOthers(02770);
      const fs::path trap = box.Work() / "trap",
                     planted = box.Work() / ".kestrane-aaaaaaaaaaaa.part";
      WriteText(trap, "mallory's");
      ASSERT_EQ(::chmod(trap.c_str(), 0666), 0);
      ASSERT_EQ(::symlink("trap", planted.c_str()), 0);
      for (const fs::path& p : {trap, planted})
        ASSERT_EQ(::lchown(p.c_str(), kMallory.Uid, kTeam), 0);
      if (replacing) WriteText(box.Work() / "out", "alice's old");
      Env env = mode;
      env["KFAULT_PREDICTABLE_RANDOM"] = "1";
      std::vector<std::string> args = {
          "decrypt",         FixturePath("bf-v1-trailer.ombx"), "-o", "out",
          "--password-file", box.PasswordFile(kPassword)};
      if (replacing) args.push_back("--force");
      const Outcome o = box.RunAs(&kAlice, args, "", {}, env);
      EXPECT_EQ(o.code, 0) << o.err;
      EXPECT_TRUE(ReadText(box.Work() / "out") == letter);
      EXPECT_EQ(ReadText(trap), "mallory's");
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(planted)));
      fs::remove(planted);
    }
  }
}

// A run into a folder on a network file system whose clock is 11 minutes behind this machine's,
// while another run (on another machine, so its lock is not seen here) writes there: the other
// run's file is as fresh as any by the file system's clock, and stays; what a killed run left an
// hour ago by that clock goes.
TEST(CliFaults, ALiveRunsFileOutlivesClockSkew) {
  Sandbox box;
  const fs::path dest = box.Work() / "dest";
  fs::create_directory(dest);
  const fs::path stale = dest / ".kestrane-leftoverleft.part";
  WriteText(stale, "killed run's");
  ASSERT_EQ(::chmod(stale.c_str(), 0600), 0);
  fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const fs::path pause = box.Root() / "pause";
  ASSERT_EQ(::mkfifo(pause.c_str(), 0600), 0);
  const Env skewed = {{"KFAULT_SKEW_MATCH", "dest/"}, {"KFAULT_SKEW", "-660"}};

  Env live = skewed;
  live.insert({{"KFAULT_NO_TMPFILE", "1"},
               {"KFAULT_FAIL", "flock:ENOLCK"},
               {"KFAULT_PAUSE_MATCH", "dest/"},
               {"KFAULT_PAUSE_AFTER", "1000"},
               {"KFAULT_PAUSE_FIFO", pause.string()}});
  Outcome first;
  std::thread run([&] {
    first = box.Run({"decrypt", FixturePath("multichunk-aes-v1-trailer.ombx"), "-o", "dest/a",
                     "--password-file", box.PasswordFile(kPassword)},
                    "", {}, live);
    // Releases the test below should the run never have paused.
    if (const int r = ::open(pause.c_str(), O_RDONLY | O_NONBLOCK); r >= 0) ::close(r);
  });
  // Opened once the first run waits in the middle of writing its result.
  const int paused = ::open(pause.c_str(), O_WRONLY | O_CLOEXEC);
  Sandbox other;
  const Outcome second =
      other.Run({"decrypt", FixturePath("bf-v1-trailer.ombx"), "-o", dest.string() + "/b",
                 "--password-file", other.PasswordFile(kPassword)},
                "", {}, skewed);
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_FALSE(fs::exists(stale));
  if (paused >= 0) ::close(paused);
  run.join();
  EXPECT_EQ(first.code, 0) << first.err;
  EXPECT_TRUE(ReadFileBytes((dest / "a").string()) ==
              ReadFileBytes(FixturePath("expected/multichunk.bin")));
  EXPECT_EQ(Listing(dest), (std::set<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace kestrane::testing
