// Two users of one folder: alice (file-creation mask 077) and mallory, both of the team, in a
// team folder (2770) and a sticky one (1777, as /tmp). The tests run as root, which plays either
// and itself. What alice decrypts over mallory's file is never mallory's to read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <thread>

#include "engine/fixtures.h"
#include "sandbox.h"

namespace kestrane::testing {
namespace {

constexpr char kPassword[] = "Harbour-Lights 7";
constexpr Identity kRoot{0, 0, 077};

std::string Describe(const Outcome& o) { return "exit " + std::to_string(o.code) + "\n" + o.err; }

// out.txt in the working folder, as owner left it.
void Plant(const Sandbox& box, const Identity& owner, mode_t mode) {
  const fs::path file = box.Work() / "out.txt";
  WriteText(file, "mallory's");
  ASSERT_EQ(::chown(file.c_str(), owner.Uid, owner.Gid), 0);
  ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

// Decrypts into out.txt with --force as who; with plantDuring, out.txt appears while the tool
// waits for its password, after it looked at the destination.
Outcome DecryptOver(const Sandbox& box, const Identity& who, bool plantDuring,
                    const Identity& owner, mode_t mode) {
  std::vector<std::string> args = {"decrypt", FixturePath("tf-v1.ombx"), "-o", "out.txt",
                                   "--force", "--password-file"};
  if (!plantDuring) {
    Plant(box, owner, mode);
    args.push_back(box.PasswordFile(kPassword));
    return box.RunAs(&who, args);
  }
  const fs::path fifo = box.Root() / "password";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  EXPECT_EQ(::chmod(fifo.c_str(), 0666), 0);
  args.push_back(fifo.string());
  Outcome o;
  std::thread run([&] {
    o = box.RunAs(&who, args);
    // Releases the writer below should the tool never have opened the password.
    if (const int r = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); r >= 0) ::close(r);
  });
  const int password = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  Plant(box, owner, mode);
  if (password >= 0) {
    EXPECT_EQ(::write(password, kPassword, std::strlen(kPassword)),
              ssize_t(std::strlen(kPassword)));
    ::close(password);
  }
  run.join();
  return o;
}

TEST(SharedFolders, AReplacedFileIsNeverTheOtherUsersToRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can play two users";
  struct Case {
    const char* label;
    mode_t folder;
    const Identity* runner;
    Identity owner;  // of the file replaced
    mode_t fileMode;
    bool plantDuring;
    int exit;
    mode_t resultMode;
    bool malloryReads;
  };
  const Case cases[] = {
      {"alice over mallory's 0666 file in a team folder", 02770, &kAlice, kMallory, 0666, false, 0,
       0600, false},
      {"the same, planted while alice types", 02770, &kAlice, kMallory, 0666, true, 0, 0600, false},
      {"alice over her own 0640 file keeps its bits", 02770, &kAlice, kAlice, 0640, false, 0, 0640,
       true},
      {"root over mallory's 0644 file in a sticky folder", 01777, &kRoot, kMallory, 0644, false, 0,
       0600, false},
      {"the same, planted while root types", 01777, &kRoot, kMallory, 0644, true, 0, 0600, false},
  };
  const std::string letter = ReadText(FixturePath("expected/letter.txt"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox box;
    box.OpenToOthers(c.folder);
    const Outcome o = DecryptOver(box, *c.runner, c.plantDuring, c.owner, c.fileMode);
    EXPECT_EQ(o.code, c.exit) << Describe(o);
    const fs::path out = box.Work() / "out.txt";
    EXPECT_TRUE(ReadText(out) == letter);
    struct stat st;
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.runner->Uid);
    EXPECT_EQ(st.st_mode & 07777, c.resultMode);
    EXPECT_EQ(CanRead(kMallory, out), c.malloryReads);
  }
}

// The system lets only mallory replace her file in a sticky folder: alice hears it before she
// types a password, not after all the work.
TEST(SharedFolders, AnotherUsersFileInAStickyFolderIsRefusedFirst) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can play two users";
  Sandbox box;
  box.OpenToOthers(01777);
  Plant(box, kMallory, 0666);
  // No password on standard input: one that were read would end in another message.
  const Outcome o = box.RunAs(&kAlice, {"decrypt", FixturePath("tf-v1.ombx"), "-o", "out.txt",
                                        "--force", "--password-stdin"});
  EXPECT_EQ(o.code, 1) << Describe(o);
  EXPECT_NE(o.err.find("'out.txt' belongs to another user"), std::string::npos) << o.err;
  EXPECT_EQ(ReadText(box.Work() / "out.txt"), "mallory's");
  EXPECT_EQ(Listing(box.Work()), (std::set<std::string>{"out.txt"}));
}

}  // namespace
}  // namespace kestrane::testing
