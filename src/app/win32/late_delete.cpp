/*
 * Keeps a text file of pending deletions in the temporary folder, one line per file with its size,
 * last-write time and UTF-8 path. DeleteAtNextStart adds an entry by reading the whole list,
 * extending it and rewriting it. DeleteNotedFiles reads the list again, deletes each file whose
 * size and time still match, and rewrites the list with only the entries whose deletion failed. An
 * empty list removes the notes file altogether.
 */
#include "app/win32/late_delete.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/win32/win32_text.h"
#include "platform/file_system.h"

namespace kestrane::win32 {
namespace {

// One line a file: its size, its time of last change and its path (UTF-8).
struct Noted {
  unsigned long long Size = 0;
  unsigned long long Changed = 0;
  std::wstring Path;
};

std::wstring NotesPath() { return WideFromUtf8(TempFolder()) + L"~kst-delete.txt"; }

bool Identify(const std::wstring& path, Noted& out) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // Two 32-bit halves are joined into 64 bits: a high part of 1 and a low part of 5 give
  // 4294967301.
  out.Size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  out.Changed = (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                data.ftLastWriteTime.dwLowDateTime;
  out.Path = path;
  return true;
}

std::vector<Noted> ReadNotes() {
  std::vector<Noted> notes;
  std::ifstream in{std::filesystem::path(NotesPath())};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Noted n;
    std::string path;
    // A line without two numbers and a path is skipped, not fatal; std::ws drops the space before
    // the path, and getline keeps any spaces inside it.
    if (!(fields >> n.Size >> n.Changed) || !std::getline(fields >> std::ws, path)) continue;
    n.Path = WideFromUtf8(path);
    if (!n.Path.empty()) notes.push_back(n);
  }
  return notes;
}

void WriteNotes(const std::vector<Noted>& notes) {
  const std::wstring path = NotesPath();
  if (notes.empty()) {
    DeleteFileW(path.c_str());
    return;
  }
  std::ofstream out{std::filesystem::path(path), std::ios::trunc};
  for (const Noted& n : notes)
    out << n.Size << ' ' << n.Changed << ' ' << Utf8FromWide(n.Path) << '\n';
}

}  // namespace

void DeleteAtNextStart(const std::wstring& path) {
  Noted n;
  // A file that cannot be examined is not noted.
  if (!Identify(path, n)) return;
  std::vector<Noted> notes = ReadNotes();
  notes.push_back(n);
  WriteNotes(notes);
}

std::vector<std::wstring> DeleteNotedFiles() {
  std::vector<Noted> kept;
  std::vector<std::wstring> deleted;
  const std::vector<Noted> notes = ReadNotes();
  if (notes.empty()) return deleted;
  for (const Noted& n : notes) {
    Noted now;
    // Gone already, or another file by now: not ours to delete.
    if (!Identify(n.Path, now) || now.Size != n.Size || now.Changed != n.Changed) continue;
    if (DeleteFileW(n.Path.c_str()))
      deleted.push_back(n.Path);
    else
      kept.push_back(n);
  }
  WriteNotes(kept);
  return deleted;
}

}  // namespace kestrane::win32
