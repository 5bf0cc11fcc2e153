#include "app/win32/view_only.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/win32/scoped.h"
#include "app/win32/win32_text.h"
#include "platform/file_system.h"

namespace kestrane::win32 {
namespace {

// One line a note: the run (process id and start time), the file's identity, its path (UTF-8).
struct Note {
  DWORD Process = 0;
  unsigned long long Started = 0;
  FileIdentity Id;
  std::wstring Path;
};

std::wstring NotesPath() { return WideFromUtf8(TempFolder()) + L"~kst-delete.txt"; }

// Held while the notes are read and written again: one run at a time, in every session's runs.
class NotesLock {
 public:
  NotesLock() : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\Kestrane.ViewOnlyNotes")) {
    // An owner that died holding it leaves it abandoned: ours all the same.
    if (mutex_.Valid()) WaitForSingleObject(mutex_.Get(), INFINITE);
  }
  ~NotesLock() {
    if (mutex_.Valid()) ReleaseMutex(mutex_.Get());
  }
  NotesLock(const NotesLock&) = delete;
  NotesLock& operator=(const NotesLock&) = delete;

 private:
  UniqueHandle mutex_;
};

unsigned long long StartOf(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The run that noted it is still there: its result is its own to delete.
bool StillRunning(const Note& note) {
  UniqueHandle process(
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, note.Process));
  return process.Valid() && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT &&
         StartOf(process.Get()) == note.Started;
}

std::vector<Note> ReadNotes() {
  std::vector<Note> notes;
  std::ifstream in{std::filesystem::path(NotesPath())};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Note n;
    std::string path;
    if (!(fields >> n.Process >> n.Started >> n.Id.Volume >> n.Id.Index >> n.Id.Size >>
          n.Id.Changed) ||
        !std::getline(fields >> std::ws, path))
      continue;
    n.Path = WideFromUtf8(path);
    if (!n.Path.empty()) notes.push_back(n);
  }
  return notes;
}

void WriteNotes(const std::vector<Note>& notes) {
  const std::wstring path = NotesPath();
  if (notes.empty()) {
    DeleteFileW(path.c_str());
    return;
  }
  std::ofstream out{std::filesystem::path(path), std::ios::trunc};
  for (const Note& n : notes)
    out << n.Process << ' ' << n.Started << ' ' << n.Id.Volume << ' ' << n.Id.Index << ' '
        << n.Id.Size << ' ' << n.Id.Changed << ' ' << Utf8FromWide(n.Path) << '\n';
}

Note OwnNote(const std::wstring& path, const FileIdentity& id) {
  return Note{GetCurrentProcessId(), StartOf(GetCurrentProcess()), id, path};
}

bool SameNote(const Note& a, const Note& b) {
  return a.Process == b.Process && a.Started == b.Started && a.Id == b.Id && a.Path == b.Path;
}

void Forget(const Note& note) {
  const NotesLock lock;
  std::vector<Note> notes = ReadNotes();
  std::erase_if(notes, [&](const Note& n) { return SameNote(n, note); });
  WriteNotes(notes);
}

}  // namespace

bool ViewOnlyResult::Take(const std::wstring& path) {
  // One decrypted before goes now; held elsewhere, its note stays for the next start.
  Delete();
  const std::optional<FileIdentity> id = IdentityOf(path);
  if (!id) return false;
  path_ = path;
  identity_ = *id;
  const NotesLock lock;
  std::vector<Note> notes = ReadNotes();
  notes.push_back(OwnNote(path_, identity_));
  WriteNotes(notes);
  return true;
}

bool ViewOnlyResult::Delete() {
  if (!Held()) return true;
  if (DeleteIfSame(path_, identity_) == Deletion::InUse) return false;
  Keep();
  return true;
}

void ViewOnlyResult::Keep() {
  if (!Held()) return;
  Forget(OwnNote(path_, identity_));
  path_.clear();
}

std::vector<std::wstring> DeleteNotedFiles() {
  const NotesLock lock;
  std::vector<Note> kept;
  std::vector<std::wstring> deleted;
  const std::vector<Note> notes = ReadNotes();
  if (notes.empty()) return deleted;
  for (const Note& n : notes) {
    if (StillRunning(n)) {
      kept.push_back(n);
      continue;
    }
    switch (DeleteIfSame(n.Path, n.Id)) {
      case Deletion::Deleted:
        deleted.push_back(n.Path);
        break;
      case Deletion::InUse:
        kept.push_back(n);
        break;
      case Deletion::NotThere:
        break;
    }
  }
  WriteNotes(kept);
  return deleted;
}

}  // namespace kestrane::win32
