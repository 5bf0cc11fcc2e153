/*
 * Reads a file's identity through a handle opened on the path itself, and deletes through such a
 * handle only after comparing identities. DeleteIfSame opens with delete access, reads the
 * identity from that same handle and marks the file for deletion through it, so the name is looked
 * up only once.
 */
#include "app/win32/file_identity.h"

#include "app/win32/scoped.h"
#include "platform/long_path_win32.h"

namespace kestrane::win32 {
namespace {

unsigned long long Join(DWORD high, DWORD low) {
  // For example high 1 and low 5 give 0x100000005.
  return (static_cast<unsigned long long>(high) << 32) | low;
}

std::optional<FileIdentity> IdentityOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
  // Size and last write time are compared too, so a file changed in place no longer matches.
  return FileIdentity{
      info.dwVolumeSerialNumber, Join(info.nFileIndexHigh, info.nFileIndexLow),
      Join(info.nFileSizeHigh, info.nFileSizeLow),
      Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)};
}

// Whatever is at path itself, a link included: what it leads to is no file of ours.
HANDLE OpenAt(const std::wstring& path, DWORD access) {
  // Sharing everything lets the handle open beside other programs' handles; backup semantics let a
  // directory be opened as well.
  return CreateFileW(LongPathForm(path).c_str(), access,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::wstring& path) {
  // Attribute access is enough to read the file's information.
  UniqueHandle file(OpenAt(path, FILE_READ_ATTRIBUTES));
  if (!file.Valid()) return std::nullopt;
  return IdentityOfHandle(file.Get());
}

Deletion DeleteIfSame(const std::wstring& path, const FileIdentity& identity) {
  UniqueHandle file(OpenAt(path, DELETE | FILE_READ_ATTRIBUTES));
  if (!file.Valid()) {
    const DWORD error = GetLastError();
    // Any other error, a sharing violation or denied access among them, is reported as InUse.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Deletion::NotThere
                                                                          : Deletion::InUse;
  }
  // A failed read gives none, which never equals the identity, so it counts as NotThere too.
  if (IdentityOfHandle(file.Get()) != identity) return Deletion::NotThere;
  FILE_DISPOSITION_INFO gone{};
  gone.DeleteFile = TRUE;
  // The file is removed once the last handle to it closes, here when file goes out of scope unless
  // another program still holds one.
  return SetFileInformationByHandle(file.Get(), FileDispositionInfo, &gone, sizeof(gone))
             ? Deletion::Deleted
             : Deletion::InUse;
}

}  // namespace kestrane::win32
