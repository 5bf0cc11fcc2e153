#pragma once
// A folder per run of the real kestrane binary: the working folder (its current directory), its
// TMPDIR, and the captured streams; removed at the end, after checking that no temporary file
// survived.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../engine/fixtures.h"

namespace kestrane::testing {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& p) {
  const Bytes b = ReadFileBytes(p.string());
  return std::string(b.begin(), b.end());
}

inline void WriteText(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}

inline std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "kestrane-cli-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    fs::create_directories(Work());
    fs::create_directories(Tmp());
    fs::create_directories(Io());
  }
  ~Sandbox() {
    EXPECT_TRUE(Listing(Tmp()).empty()) << "temporary files left in TMPDIR";
    for (const std::string& name : Listing(Work()))
      EXPECT_EQ(name.find(".kestrane-"), std::string::npos) << "left behind: " << name;
    fs::remove_all(root_);
  }

  fs::path Root() const { return root_; }
  fs::path Work() const { return root_ / "work"; }
  fs::path Tmp() const { return root_ / "tmp"; }
  fs::path Io() const { return root_ / "io"; }

  // Runs kestrane in cwd (the working folder by default) without a controlling terminal.
  Outcome Run(const std::vector<std::string>& args, const std::string& stdinText = "",
              const fs::path& cwd = {}, const std::map<std::string, std::string>& env = {}) const {
    WriteText(Io() / "stdin", stdinText);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      const int in = ::open((Io() / "stdin").c_str(), O_RDONLY);
      const int out = ::open((Io() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open((Io() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (::chdir((cwd.empty() ? Work() : cwd).c_str()) != 0) ::_exit(126);
      ::setenv("TMPDIR", Tmp().c_str(), 1);
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(KESTRANE_CLI_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(KESTRANE_CLI_PATH, argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = ReadText(Io() / "stdout");
    o.err = ReadText(Io() / "stderr");
    return o;
  }

  // A password file outside the working folder.
  std::string PasswordFile(std::string_view password) const {
    WriteText(Io() / "password", password);
    return (Io() / "password").string();
  }

 private:
  fs::path root_;
};

}  // namespace kestrane::testing
