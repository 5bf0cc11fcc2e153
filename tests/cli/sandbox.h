#pragma once
// A folder per run of the real kestrane binary: the working folder (its current directory), its
// TMPDIR, and the captured streams; removed at the end, after checking that no temporary file
// survived.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/fixtures.h"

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

// What standard input is for a run: a file with the given text, a pipe with it, or closed.
enum class Stdin { File, Pipe, Closed };
// What standard output is for a run: a file, closed, or a pipe whose reader is gone.
enum class Stdout { File, Closed, BrokenPipe };

// What a run on a terminal puts on it besides standard error and the controlling terminal.
struct OnTerminal {
  bool Stdin = false;
  bool Stdout = false;
  // Run as a job of a small shell, which on each stop writes whether echo was on to the
  // terminal ("[stopped, echo on]") and continues the job, as fg would.
  bool JobControl = false;
};

// Another user than the test's own, for runs in shared folders (the tests run as root, which
// may become anyone): the user, its one group, and its file-creation mask.
struct Identity {
  uid_t Uid = 0;
  gid_t Gid = 0;
  mode_t Umask = 022;
};
inline constexpr Identity kAlice{2001, 2100, 077};
inline constexpr Identity kMallory{2002, 2100, 022};
inline constexpr gid_t kTeam = 2100;

// Becomes who, in a child about to run something.
inline void Become(const Identity& who) {
  ::umask(who.Umask);
  if (::setgroups(1, &who.Gid) != 0 || ::setgid(who.Gid) != 0 || ::setuid(who.Uid) != 0)
    ::_exit(125);
}

// Whether who may open path for reading.
inline bool CanRead(const Identity& who, const fs::path& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    Become(who);
    ::_exit(::open(path.c_str(), O_RDONLY) >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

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
              const fs::path& cwd = {}, const std::map<std::string, std::string>& env = {},
              Stdin how = Stdin::File, Stdout out = Stdout::File) const {
    return RunAs(nullptr, args, stdinText, cwd, env, how, out);
  }

  // The same as who (nullptr: the test's own user), once the working folder is open to others
  // (OpenToOthers).
  Outcome RunAs(const Identity* who, const std::vector<std::string>& args,
                const std::string& stdinText = "", const fs::path& cwd = {},
                const std::map<std::string, std::string>& env = {}, Stdin how = Stdin::File,
                Stdout out = Stdout::File) const {
    WriteText(Io() / "stdin", stdinText);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      StartChild(args, how, stdinText, cwd, env, -1, out, {}, who);
    }
    Outcome o = Wait(pid);
    o.err = ReadText(Io() / "stderr");
    return o;
  }

  // Lets other users reach the sandbox, use its temporary folder and read what is in io; the
  // working folder gets mode (its group kTeam), as a shared folder would have.
  void OpenToOthers(mode_t mode) const {
    fs::permissions(Root(), fs::perms(0711));
    fs::permissions(Tmp(), fs::perms(01777));
    if (::chown(Work().c_str(), 0, kTeam) != 0 || ::chmod(Work().c_str(), mode) != 0)
      ADD_FAILURE() << "cannot share " << Work();
  }

  // Runs kestrane with a terminal of its own as controlling terminal and standard error, and
  // answers each password prompt with the next of answers (Ctrl-Z, "\x1A", is typed as it is,
  // without a line break). The transcript is in err; code is -1 when the system has no
  // pseudo-terminal to give.
  Outcome RunOnTerminal(const std::vector<std::string>& args,
                        const std::vector<std::string>& answers, OnTerminal on = {}) const {
    WriteText(Io() / "stdin", "");
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(master);
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      if (on.JobControl) RunAsJob(slave);
      StartChild(args, Stdin::File, "", {}, {}, slave, Stdout::File, on);
    }
    ::close(slave);
    std::string transcript;
    std::size_t answered = 0, seen = 0;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 60000) <= 0) break;
      char buffer[4096];
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the program is gone
      transcript.append(buffer, std::size_t(n));
      for (std::size_t at; (at = transcript.find("Password: ", seen)) != std::string::npos;) {
        seen = at + 1;
        if (at > 0 && transcript[at - 1] != '\n') continue;  // in a message, not a prompt
        std::string line = answered < answers.size() ? answers[answered] : "";
        if (line != "\x1A") line += "\n";
        ++answered;
        if (::write(master, line.data(), line.size()) < 0) break;
      }
    }
    ::close(master);
    Outcome o = Wait(pid);
    o.err = transcript;
    return o;
  }
  // A password file outside the working folder.
  std::string PasswordFile(std::string_view password) const {
    WriteText(Io() / "password", password);
    return (Io() / "password").string();
  }

 private:
  // In the session leader: the job gets a process group of its own in the foreground; this
  // process waits for it like a shell, and returns only in the job.
  static void RunAsJob(int terminal) {
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      ::signal(SIGTTOU, SIG_IGN);
      ::tcsetpgrp(terminal, ::getpid());
      ::signal(SIGTTOU, SIG_DFL);
      return;
    }
    ::setpgid(job, job);
    int status = 0;
    while (::waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
      termios t{};
      ::tcgetattr(terminal, &t);
      const std::string note =
          (t.c_lflag & ECHO) ? "[stopped, echo on]\n" : "[stopped, echo off]\n";
      if (::write(terminal, note.data(), note.size()) < 0) break;
      ::kill(job, SIGCONT);
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }

  [[noreturn]] void StartChild(const std::vector<std::string>& args, Stdin how,
                               const std::string& stdinText, const fs::path& cwd,
                               const std::map<std::string, std::string>& env, int terminal,
                               Stdout output = Stdout::File, OnTerminal on = {},
                               const Identity* who = nullptr) const {
    const int in = on.Stdin ? terminal : ::open((Io() / "stdin").c_str(), O_RDONLY);
    int out = ::open((Io() / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (on.Stdout) out = terminal;
    if (output == Stdout::BrokenPipe) {
      int p[2];
      if (::pipe(p) != 0) ::_exit(126);
      ::close(p[0]);
      out = p[1];
    }
    const int err = terminal >= 0
                        ? terminal
                        : ::open((Io() / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (how == Stdin::Pipe) {
      int p[2];
      if (::pipe(p) != 0 || ::write(p[1], stdinText.data(), stdinText.size()) < 0) ::_exit(126);
      ::close(p[1]);
      ::dup2(p[0], 0);
    } else {
      ::dup2(in, 0);
    }
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (how == Stdin::Closed) ::close(0);
    if (output == Stdout::Closed) ::close(1);
    if (who) Become(*who);
    if (::chdir((cwd.empty() ? Work() : cwd).c_str()) != 0) ::_exit(126);
    ::setenv("TMPDIR", Tmp().c_str(), 1);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    // A run that hangs ends with SIGALRM instead of stalling the suite.
    ::alarm(120);
    std::vector<char*> argv{const_cast<char*>(KESTRANE_CLI_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(KESTRANE_CLI_PATH, argv.data());
    ::_exit(127);
  }

  Outcome Wait(pid_t pid) const {
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = ReadText(Io() / "stdout");
    return o;
  }

  fs::path root_;
};

}  // namespace kestrane::testing
