#pragma once
// The terminal as the command-line tool needs it: questions and passwords typed without echo,
// whether a standard stream is a terminal, its width, UTF-8 arguments and output, and removing a
// half-written file when the user interrupts the program.
#include <string>
#include <string_view>
#include <vector>

namespace kestrane {

enum class StdStream { Input, Output, Error };

bool IsTerminal(StdStream stream) noexcept;

// Columns of the terminal behind the error stream; 80 when that cannot be told.
int TerminalColumns() noexcept;

// Asks on the terminal itself (not the standard streams, which may be redirected) and reads one
// line, without echo when secret. The line is UTF-8, without its line break, and at most
// maxBytes long (a longer one is an error). False when there is no terminal, the input ended, or
// the line was too long. Secret lines are read into storage reserved up front and every
// intermediate buffer is wiped.
bool ReadTerminalLine(std::string_view prompt, bool secret, std::string& line,
                      std::size_t maxBytes = 4096);

// The program's arguments as UTF-8 (on Windows taken from the wide command line).
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Lets UTF-8 text written to stdout and stderr show correctly on a console. On POSIX systems,
// opens /dev/null on a standard stream that was closed, so that no file the program opens
// takes its place, and turns a closed pipe or a file size limit into write errors instead of
// signals.
void PrepareConsole();

// True when the standard stream was closed when the program started (see PrepareConsole).
bool WasClosed(StdStream stream) noexcept;

enum class LineRead { Line, Ended, TooLong, Failed };
// Reads one line from standard input, without buffering beyond it; the line break (and a
// carriage return before it) is dropped. Ended when the input ends before any byte; a last line
// without a break counts as a line. TooLong past maxBytes. With a prompt, a secret is read: when
// standard input is a terminal, what is typed is not echoed, and the prompt goes to standard
// error when that is a terminal too.
LineRead ReadStandardInputLine(std::string& line, std::size_t maxBytes,
                               std::string_view prompt = {});

// Keeps the process from leaving a core dump (and from being read by others of the same user)
// from now on, while it holds keys and passwords. Does nothing where the system has no such
// setting.
void KeepSecretsOutOfCoreDumps() noexcept;

// Remembers files to delete when the program is interrupted (Ctrl-C, termination, hangup, a
// closed console or pipe) until KeepOnInterrupt names them again. The path is copied. False when
// it cannot be noted (a path of 4096 bytes or more, or 16 noted already): the file then outlives
// an interrupt, and the next run's clean-up is what removes it.
bool RemoveOnInterrupt(const std::string& path);
void KeepOnInterrupt(const std::string& path);

}  // namespace kestrane
