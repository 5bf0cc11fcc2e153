#include "app/win32/save_result.h"

#include "app/win32/paths.h"

namespace kestrane::win32 {
namespace {

constexpr wchar_t kZoneStream[] = L":Zone.Identifier";
// A marker is a few lines of text; anything larger is not one.
constexpr DWORD kMaxZoneMarker = 64 * 1024;
// Large enough to copy fast, small enough that a stop is seen between two blocks.
constexpr DWORD kCopyBlock = 1 << 20;

// A volume without alternate streams (FAT) cannot hold the marker; the file is still saved, as
// the system's own downloads are.
void WriteZoneMarker(const std::wstring& path, const std::vector<char>& marker) {
  UniqueHandle out(CreateFileW((path + kZoneStream).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.Valid()) return;
  DWORD written = 0;
  WriteFile(out.Get(), marker.data(), static_cast<DWORD>(marker.size()), &written, nullptr);
}

// Replaces a file of that name; the marker is written under the final name, since a rename
// carries streams along on NTFS, not everywhere.
DWORD RenameInto(const std::wstring& from, const std::wstring& destination,
                 const std::vector<char>& marker) {
  if (!MoveFileExW(from.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING))
    return GetLastError();
  if (!marker.empty()) WriteZoneMarker(destination, marker);
  return ERROR_SUCCESS;
}

DWORD CopyInBlocks(HANDLE in, HANDLE out, const CopyProgress& progress) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(in, &size)) return GetLastError();
  const auto total = static_cast<std::uint64_t>(size.QuadPart);
  std::vector<char> block(kCopyBlock);
  for (std::uint64_t done = 0;;) {
    if (progress && !progress(done, total)) return ERROR_REQUEST_ABORTED;
    DWORD got = 0;
    if (!ReadFile(in, block.data(), kCopyBlock, &got, nullptr)) return GetLastError();
    if (got == 0) return ERROR_SUCCESS;
    DWORD written = 0;
    // A write cut short leaves no code of its own: a stale one would name another failure.
    if (!WriteFile(out, block.data(), got, &written, nullptr)) return GetLastError();
    if (written != got) return ERROR_DISK_FULL;
    done += got;
  }
}

}  // namespace

std::vector<char> ZoneMarkerOf(const std::wstring& path) {
  std::vector<char> marker;
  UniqueHandle in(CreateFileW((path + kZoneStream).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.Valid()) return marker;
  marker.resize(kMaxZoneMarker);
  DWORD got = 0;
  if (!ReadFile(in.Get(), marker.data(), kMaxZoneMarker, &got, nullptr)) got = 0;
  marker.resize(got);
  return marker;
}

DWORD CreatePartialBeside(const std::wstring& destination, std::wstring& path, UniqueHandle& file) {
  const std::wstring dir = DirectoryPart(destination);
  DWORD error = ERROR_FILE_EXISTS;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    path = dir + L"~kst" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(attempt) + L".tmp";
    file =
        UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr));
    if (file.Valid()) return ERROR_SUCCESS;
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  path.clear();
  return error;
}

DWORD PublishPartial(const std::wstring& partial, const std::wstring& destination,
                     const std::vector<char>& marker) {
  // Normal before it takes its name: the published file is never seen hidden.
  SetFileAttributesW(partial.c_str(), FILE_ATTRIBUTE_NORMAL);
  return RenameInto(partial, destination, marker);
}

DWORD MoveResult(const std::wstring& finished, const std::wstring& destination,
                 const std::vector<char>& marker, const CopyProgress& progress) {
  // One volume: the result needs its size once, and takes no time to move.
  if (const DWORD moved = RenameInto(finished, destination, marker); moved != ERROR_NOT_SAME_DEVICE)
    return moved;
  UniqueHandle in(CreateFileW(finished.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.Valid()) return GetLastError();
  std::wstring partial;
  UniqueHandle out;
  DWORD error = CreatePartialBeside(destination, partial, out);
  if (error != ERROR_SUCCESS) return error;
  error = CopyInBlocks(in.Get(), out.Get(), progress);
  out.Reset();
  if (error == ERROR_SUCCESS) error = PublishPartial(partial, destination, marker);
  if (error != ERROR_SUCCESS) DeleteFileW(partial.c_str());
  return error;
}

}  // namespace kestrane::win32
