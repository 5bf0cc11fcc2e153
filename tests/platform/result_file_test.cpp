// The result file over a system whose calls this test watches and fails through the platform's
// table (platform/system_calls.h): the data is on the disk before the name, the name before the
// answer, and a file system without hard links or without unnamed files loses nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/result_file.h"
#include "platform/system_calls.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// What the watched calls did, in order: "flush" (the result's data), "name" (a link or rename onto
// the destination), "folder" (the destination's folder flushed).
std::vector<std::string> g_calls;
std::string g_destination, g_folder;

std::string PathOf(int fd) {
  return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

int Fdatasync(int fd) {
  g_calls.push_back("flush");
  return sys::Own<sys::fdatasync>()(fd);
}
int Fsync(int fd) {
  if (PathOf(fd) == g_folder) g_calls.push_back("folder");
  return sys::Own<sys::fsync>()(fd);
}
int Link(const char* from, const char* to) {
  const int result = sys::Own<sys::link>()(from, to);
  if (result == 0 && to == g_destination) g_calls.push_back("name");
  return result;
}
int Linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  const int result = sys::Own<sys::linkat>()(fromDir, from, toDir, to, flags);
  if (result == 0 && to == g_destination) g_calls.push_back("name");
  return result;
}
int Rename(const char* from, const char* to) {
  const int result = sys::Own<sys::rename>()(from, to);
  if (result == 0 && to == g_destination) g_calls.push_back("name");
  return result;
}
int Renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  const int result = sys::Own<sys::renameat2>()(fromDir, from, toDir, to, flags);
  if (result == 0 && to == g_destination) g_calls.push_back("name");
  return result;
}

// The ways a file system may fall short.
int NoUnnamedFiles(const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) return errno = EOPNOTSUPP, -1;
  return sys::Own<sys::open>()(path, flags, mode);
}
int NoHardLinks(const char*, const char*) { return errno = EPERM, -1; }
int NoHardLinksAt(int, const char*, int, const char*, int) { return errno = EPERM, -1; }
// As NFS answers a rename with flags.
int NoRenameFlags(int, const char*, int, const char*, unsigned) { return errno = EINVAL, -1; }
int FailingFsync(int fd) {
  if (PathOf(fd) == g_folder) return errno = EIO, -1;
  return sys::Own<sys::fsync>()(fd);
}

enum class Shortfall { None, NoUnnamedFiles, NoHardLinks, NoHardLinksNorRenameFlags };

struct Mode {
  const char* label;
  Shortfall shortfall;
};
const Mode kModes[] = {
    {"unnamed", Shortfall::None},
    {"named", Shortfall::NoUnnamedFiles},
    {"no hard links", Shortfall::NoHardLinks},
    {"no hard links, no rename flags", Shortfall::NoHardLinksNorRenameFlags},
};

class ResultFileCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestrane-platform-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    g_folder = dir_.string();
    g_destination = (dir_ / "result").string();
  }
  void TearDown() override {
    sys::RestoreAll();
    fs::remove_all(dir_);
  }

  // Watches the calls, on a file system that falls short as s says.
  static void Watch(Shortfall s) {
    sys::RestoreAll();
    g_calls.clear();
    sys::Replace<sys::fdatasync>(Fdatasync);
    sys::Replace<sys::fsync>(Fsync);
    sys::Replace<sys::link>(Link);
    sys::Replace<sys::linkat>(Linkat);
    sys::Replace<sys::rename>(Rename);
    sys::Replace<sys::renameat2>(Renameat2);
    if (s != Shortfall::None) sys::Replace<sys::open>(NoUnnamedFiles);
    if (s == Shortfall::NoHardLinks || s == Shortfall::NoHardLinksNorRenameFlags) {
      sys::Replace<sys::link>(NoHardLinks);
      sys::Replace<sys::linkat>(NoHardLinksAt);
    }
    if (s == Shortfall::NoHardLinksNorRenameFlags) sys::Replace<sys::renameat2>(NoRenameFlags);
  }

  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename() != "result") names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(ResultFile& r, std::string_view text) {
  r.Output().Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST_F(ResultFileCalls, TheDataIsOnTheDiskBeforeTheNameAndTheNameBeforeTheAnswer) {
  for (const Mode& mode : kModes) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(mode.label) + (replace ? ", replacing" : ", new"));
      if (replace) std::ofstream(g_destination) << "old";
      Watch(mode.shortfall);
      {
        const auto r = MakeResultFile(g_folder);
        Write(*r, "decrypted");
        r->Flush();
        EXPECT_EQ(r->Publish(g_destination, replace, {}), PublishStatus::Published);
      }
      EXPECT_EQ(g_calls, (std::vector<std::string>{"flush", "name", "folder"}));
      EXPECT_EQ(Read(g_destination), "decrypted");
      EXPECT_TRUE(Leftovers().empty());
      fs::remove(g_destination);
    }
  }
}

// A file that appears at the destination meanwhile stays, whatever the file system can do.
TEST_F(ResultFileCalls, AFileThatAppearedIsKeptWithoutHardLinksToo) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.label);
    Watch(mode.shortfall);
    {
      const auto r = MakeResultFile(g_folder);
      Write(*r, "decrypted");
      r->Flush();
      std::ofstream(g_destination) << "appeared";
      EXPECT_EQ(r->Publish(g_destination, false, {}), PublishStatus::Exists);
      EXPECT_EQ(Read(g_destination), "appeared");
      EXPECT_EQ(r->Publish(g_destination, true, {}), PublishStatus::Published);
    }
    EXPECT_EQ(Read(g_destination), "decrypted");
    EXPECT_TRUE(Leftovers().empty());
    fs::remove(g_destination);
  }
}

// The name is given, but the folder's record of it may not last: the answer says so.
TEST_F(ResultFileCalls, AFolderThatCannotBeFlushedIsAFailure) {
  Watch(Shortfall::None);
  sys::Replace<sys::fsync>(FailingFsync);
  const auto r = MakeResultFile(g_folder);
  Write(*r, "decrypted");
  r->Flush();
  EXPECT_EQ(r->Publish(g_destination, false, {}), PublishStatus::Failed);
  ASSERT_TRUE(r->Problem());
  EXPECT_NE(r->Problem()->SystemText.find("folder could not be flushed"), std::string::npos)
      << r->Problem()->SystemText;
  EXPECT_NE(r->Problem()->SystemText.find("Input/output error"), std::string::npos);
}

}  // namespace
}  // namespace kestrane
