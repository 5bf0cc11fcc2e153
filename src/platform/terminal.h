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

// Lets UTF-8 text written to stdout and stderr show correctly on a console. Nothing to do on
// POSIX systems.
void PrepareConsole();

// Remembers a file to delete when the program is interrupted (Ctrl-C, termination, a closed
// console) before KeepOnInterrupt. One file at a time; the path is copied.
void RemoveOnInterrupt(const std::string& path);
void KeepOnInterrupt();

}  // namespace kestrane
