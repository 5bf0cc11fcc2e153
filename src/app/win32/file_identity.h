#pragma once
// A file known by what it is, not by its name: its volume and file id, its size and its time of
// last change. A result is checked and deleted only as that very file, through its long-path
// form, never by a name someone may have reused meanwhile.
#include <windows.h>

#include <optional>
#include <string>

namespace kestrane::win32 {

struct FileIdentity {
  DWORD Volume = 0;
  unsigned long long Index = 0;
  unsigned long long Size = 0;
  unsigned long long Changed = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The file at path now (a link there counts as itself); none when nothing is there.
std::optional<FileIdentity> IdentityOf(const std::wstring& path);

enum class Deletion {
  Deleted,
  NotThere,  // gone already, or another file holds the name by now: nothing of ours to delete
  InUse,     // another program holds it without letting it be deleted
};

// Deletes the file at path only when it is still the file identified; the check and the
// deletion go through one handle, so nothing can slip in between.
Deletion DeleteIfSame(const std::wstring& path, const FileIdentity& identity);

}  // namespace kestrane::win32
