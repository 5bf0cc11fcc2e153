/*
 * Finds the Windows program that packages are built from. StubFolders builds the search list from
 * the running tool's path and a folder fixed at build time. FindInstalledStub tries each folder in
 * that order and returns the first path that exists. When none has it, the error lists the folders
 * searched and the commands that build the program.
 */
#include "app/cli/stubs.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/cli/cli.h"
#include "platform/file_system.h"
#include "platform/self_path.h"

#ifndef KESTRANE_DATA_DIR
// With no data folder set at build time, the empty string is skipped by StubFolders.
#define KESTRANE_DATA_DIR ""
#endif

namespace kestrane::cli {
namespace {

// The folder part of path without its last separator; empty when there is none.
std::string Parent(const std::string& path) {
  // Both slash kinds split, so Windows and POSIX paths are handled alike.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

const char* StubFileName(StubKind kind) {
  return kind == StubKind::Win64 ? "kestrane-sfx-win64.exe" : "kestrane-sfx-win32.exe";
}

std::vector<std::string> StubFolders() {
  std::vector<std::string> folders;
  const auto add = [&folders](const std::string& folder) {
    // Empty entries and repeats are dropped, so a data folder equal to one derived from the tool's
    // path is listed once.
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
      folders.push_back(folder);
  };
  const std::string bin = Parent(ExecutablePath());
  if (!bin.empty()) {
    add(bin);
    const std::string prefix = Parent(bin);
    // A tool in the root folder has the empty prefix: "/share/kestrane" is still right.
    add(prefix + "/share/kestrane");
  }
  add(KESTRANE_DATA_DIR);
  return folders;
}

std::string FindInstalledStub(StubKind kind) {
  const std::vector<std::string> folders = StubFolders();
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + StubFileName(kind);
    if (FileExists(path)) return path;
  }
  std::string searched;
  // Joins the folders with commas for the message; an empty list reads "any known folder".
  for (const std::string& folder : folders) searched += (searched.empty() ? "" : ", ") + folder;
  const std::string preset = kind == StubKind::Win64 ? "win64" : "win32";
  const std::string build = "cmake --preset " + preset + " && cmake --build --preset " + preset;
  // The built program has one name under either preset's build folder, unlike the two installed
  // names.
  const std::string built = "build/" + preset + "/src/app/win32/kestrane-sfx.exe";
  throw CliError(ExitIo,
                 "no Windows program to make the package from: " + std::string(StubFileName(kind)) +
                     " is not in " + (searched.empty() ? "any known folder" : searched) +
                     ".\nInstall the kestrane package (or the Windows zip) that carries "
                     "it, or build it with '" +
                     build + "' and name it with --sfx " + built + ".");
}

}  // namespace kestrane::cli
