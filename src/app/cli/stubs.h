#pragma once
// The Windows programs that packages are made from, as installed with the tool.
#include <string>
#include <vector>

namespace kestrane::cli {

enum class StubKind {
  Win32,  // runs on every Windows the program supports, 64-bit ones included
  Win64,
};

// kestrane-sfx-win32.exe or kestrane-sfx-win64.exe.
const char* StubFileName(StubKind kind);

// Where installed programs are looked for, in order: the tool's own folder (the Windows zip),
// PREFIX/share/kestrane for the tool in PREFIX/bin, and the data folder set when the tool was
// built. Without repeats.
std::vector<std::string> StubFolders();

// The installed program's path; throws CliError (ExitIo) saying where it looked and how to get
// one when there is none.
std::string FindInstalledStub(StubKind kind);

}  // namespace kestrane::cli
