// The engine over the operating system's files: the platform layer's streams, temporary files
// and renames, and a two-pass decryption that must leave its temporary folder as it found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/errors.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/result_file.h"
#include "stream_helpers.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using namespace kestrane::testing;

// Points TMPDIR at a fresh, empty folder for the test's duration.
class SystemFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) oldTmp_ = old;
    dir_ = fs::temp_directory_path() / ("kestrane-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ::setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    }
    fs::remove_all(dir_);
  }
  std::size_t FilesInDir() const {
    return std::size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  std::string oldTmp_;
};

TEST_F(SystemFilesTest, TemporaryFilesAreNewPrivateAndPrefixed) {
  EXPECT_EQ(TempFolder(), dir_.string() + "/");
  FileSystem& files = kestrane::SystemFiles();
  const std::string a = files.MakeTempFile("_rv");
  const std::string b = files.MakeTempFile("tmpx");
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path(), dir_);
  EXPECT_EQ(fs::path(a).filename().string().rfind("_rv", 0), 0u);
  EXPECT_EQ(fs::path(b).filename().string().rfind("tmp", 0), 0u);
  // The system's random part is six characters, any of which may be an 'x'.
  EXPECT_EQ(fs::path(b).filename().string().size(), 3u + 6u) << "three characters only";
  struct stat st;
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(files.Remove(a));
  EXPECT_FALSE(files.Remove(a));
  EXPECT_TRUE(files.Remove(b));
}

TEST_F(SystemFilesTest, StreamsAndTheirErrors) {
  const std::string p = Path("data.bin");
  {
    auto s = OpenFileStream(p, OpenMode::Create);
    s->Write(Pattern(1000));
    EXPECT_EQ(s->Size(), 1000);
    s->Seek(400);
    s->Truncate();
    EXPECT_EQ(s->Size(), 400);
    s->Seek(390);
    Bytes tail(20);
    EXPECT_EQ(s->Read(tail), 10u);
    EXPECT_EQ(s->Position(), 400);
    EXPECT_THROW(s->Seek(-1), EReadError);
  }
  EXPECT_TRUE(FileExists(p));
  EXPECT_FALSE(FileExists(dir_.string()));
  EXPECT_THROW(OpenFileStream(Path("missing"), OpenMode::Read), EFOpenError);
  EXPECT_THROW(OpenFileStream(Path("no/such/dir"), OpenMode::Create), EFCreateError);
  EXPECT_THROW(OpenFileStream(p, OpenMode::CreateNew), EFCreateError);
  auto readOnly = OpenFileStream(p, OpenMode::Read);
  try {
    readOnly->Write(Pattern(1));
    ADD_FAILURE() << "written";
  } catch (const EWriteError& e) {
    EXPECT_EQ(dynamic_cast<const EDiskFullError*>(&e), nullptr);
  }
#ifndef _WIN32
  // A full disk is told by the system's own code.
  EXPECT_THROW(OpenFileStream("/dev/full", OpenMode::Create)->Write(Pattern(1)), EDiskFullError);
#endif
}

TEST_F(SystemFilesTest, RenameReplacesOnlyWhenAsked) {
  const std::string a = Path("a"), b = Path("b");
  OpenFileStream(a, OpenMode::Create)->Write(ToBytes("first"));
  OpenFileStream(b, OpenMode::Create)->Write(ToBytes("second"));
  EXPECT_FALSE(RenameFile(a, b, false));
  EXPECT_TRUE(FileExists(a));
  EXPECT_TRUE(RenameFile(a, b, true));
  EXPECT_FALSE(FileExists(a));
  EXPECT_EQ(OpenFileStream(b, OpenMode::Read)->Size(), 5);
  EXPECT_TRUE(RenameFile(b, a, false));
  EXPECT_TRUE(FileExists(a));
}

std::string Contents(const std::string& path) {
  auto in = OpenFileStream(path, OpenMode::Read);
  std::string text(std::size_t(in->Size()), '\0');
  in->Read(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  return text;
}

TEST_F(SystemFilesTest, AResultIsPrivateUntilPublishedAndReplacesOnlyWhenAgreed) {
  const std::string folder = dir_.string() + "/";
  const std::string dest = Path("result");
  {
    const auto unpublished = MakeResultFile(folder);
    unpublished->Output().Write(ToBytes("lost"));
    unpublished->Flush();
  }
  EXPECT_EQ(FilesInDir(), 0u) << "an unpublished result leaves nothing";
  {
    const auto r = MakeResultFile(folder);
    r->Output().Write(ToBytes("new"));
    r->Flush();
    // A file that appears meanwhile is kept, and the result with it, until the person agrees.
    OpenFileStream(dest, OpenMode::Create)->Write(ToBytes("old"));
    EXPECT_EQ(r->Publish(dest, false, {}), PublishStatus::Exists);
    EXPECT_EQ(Contents(dest), "old");
    ::chmod(dest.c_str(), 0640);
    EXPECT_EQ(r->Publish(dest, true, {}), PublishStatus::Published);
  }
  EXPECT_EQ(Contents(dest), "new");
  EXPECT_EQ(FilesInDir(), 1u);
  struct stat st;
  ASSERT_EQ(::stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the permissions of the file it replaced";
  {
    const auto r = MakeResultFile(folder);
    r->Output().Write(ToBytes("x"));
    r->Flush();
    EXPECT_EQ(r->Publish(Path("fresh"), false, {}), PublishStatus::Published);
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_EQ(::stat(Path("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "the permissions of any new file";
}

TEST_F(SystemFilesTest, TheNextResultRemovesOnlyWhatNoLiveRunHolds) {
  const std::string folder = dir_.string() + "/";
  const auto leftover = [&](const char* name, bool old) {
    const std::string path = Path(name);
    OpenFileStream(path, OpenMode::Create)->Write(ToBytes("plaintext"));
    if (old) fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return path;
  };
  const std::string stale = leftover(".kestrane-1-0.part", true);
  const std::string held = leftover(".kestrane-2-0.part", true);
  // A live run on another machine, whose lock this one cannot see: it is still being written.
  const std::string live = leftover(".kestrane-3-0.part", false);
  const std::string other = leftover(".kestrane-notes.txt", true);  // not of its kind
  const int fd = ::open(held.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  MakeResultFile(folder);
  ::close(fd);
  EXPECT_FALSE(FileExists(stale));
  EXPECT_TRUE(FileExists(held));
  EXPECT_TRUE(FileExists(live));
  EXPECT_TRUE(FileExists(other));
}

TEST_F(SystemFilesTest, SecureRandomFills) {
  Bytes a(64), b(64);
  SecureRandom(a);
  SecureRandom(b);
  EXPECT_NE(a, b);
}

// Two-pass streams through real temporary files, successful and failing in the second pass.
TEST_F(SystemFilesTest, TwoPassLeavesNoTemporaryFiles) {
  const TKeyMaterial key = DeriveKeyMaterial("Harbour-Lights 7");
  const Bytes plain = Pattern(100000);
  EncryptOptions o = Options(AlgByteCipherTwoPass, 1, true);
  o.Random = SecureRandom;
  const Bytes good = Encrypt(plain, key, o);
  // An inner stream under another key inside an outer one under the right key: the outer check
  // proved the password, so the inner stream is damaged, not the password wrong.
  const Bytes wrongInner = TwoPassAround(
      Encrypt(plain, DeriveKeyMaterial("other"), Options(AlgByteCipher, 1, false)), key);
  for (const auto& [stream, code] : {std::pair{good, 0}, std::pair{wrongInner, -8}}) {
    MemoryStream source(stream), dest;
    EXPECT_EQ(DecryptStream(source, dest, key, {}, kestrane::SystemFiles()), code);
    if (code == 0) {
      EXPECT_EQ(dest.Data(), plain);
    }
    EXPECT_EQ(FilesInDir(), 0u);
  }
}

}  // namespace
}  // namespace kestrane
