#include "app/win32/save_result.h"

#include <string>
#include <vector>

#include "app/win32/paths.h"
#include "app/win32/scoped.h"

namespace kestrane::win32 {
namespace {

constexpr wchar_t kZoneStream[] = L":Zone.Identifier";
// A marker is a few lines of text; anything larger is not one.
constexpr DWORD kMaxZoneMarker = 64 * 1024;
// Large enough to copy fast, small enough that a stop is seen between two blocks.
constexpr DWORD kCopyBlock = 1 << 20;

// Copies from into a new file to: ERROR_FILE_EXISTS when to is taken (nothing made then), or
// another code after a failure, with the partial file removed.
DWORD CopyInBlocks(const std::wstring& from, const std::wstring& to,
                   const std::function<bool()>& keepGoing) {
  UniqueHandle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.Valid()) return GetLastError();
  UniqueHandle out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.Valid()) return GetLastError();
  std::vector<char> block(kCopyBlock);
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    if (keepGoing && !keepGoing()) {
      error = ERROR_REQUEST_ABORTED;
      break;
    }
    DWORD got = 0;
    if (!ReadFile(in.Get(), block.data(), kCopyBlock, &got, nullptr)) {
      error = GetLastError();
      break;
    }
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(out.Get(), block.data(), got, &written, nullptr) || written != got) {
      error = GetLastError();
      if (error == ERROR_SUCCESS) error = ERROR_WRITE_FAULT;
      break;
    }
  }
  out.Reset();
  if (error != ERROR_SUCCESS) DeleteFileW(to.c_str());
  return error;
}

bool ReadZoneMarker(const std::wstring& path, std::vector<char>& marker) {
  UniqueHandle in(CreateFileW((path + kZoneStream).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.Valid()) return false;
  marker.resize(kMaxZoneMarker);
  DWORD got = 0;
  if (!ReadFile(in.Get(), marker.data(), kMaxZoneMarker, &got, nullptr) || got == 0) return false;
  marker.resize(got);
  return true;
}

// A volume without alternate streams (FAT) cannot hold the marker; the file is still saved, as
// the system's own downloads are.
void WriteZoneMarker(const std::wstring& path, const std::vector<char>& marker) {
  UniqueHandle out(CreateFileW((path + kZoneStream).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.Valid()) return;
  DWORD written = 0;
  WriteFile(out.Get(), marker.data(), static_cast<DWORD>(marker.size()), &written, nullptr);
}

}  // namespace

DWORD SaveResult(const std::wstring& finished, const std::wstring& destination,
                 const std::wstring& input, const std::function<bool()>& keepGoing) {
  const std::wstring dir = DirectoryPart(destination);
  const auto nameTaken = [](DWORD e) {
    return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
  };
  std::wstring partial;
  DWORD error = ERROR_FILE_EXISTS;
  for (unsigned attempt = 0; attempt < 100 && nameTaken(error); ++attempt) {
    partial = dir + L"~kst" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(attempt) + L".tmp";
    error = CopyInBlocks(finished, partial, keepGoing);
  }
  if (error != ERROR_SUCCESS) return error;
  if (!MoveFileExW(partial.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    error = GetLastError();
    DeleteFileW(partial.c_str());
    return error;
  }
  // Marked under its final name: a rename carries streams along on NTFS, not everywhere.
  std::vector<char> marker;
  if (ReadZoneMarker(input, marker)) WriteZoneMarker(destination, marker);
  return ERROR_SUCCESS;
}

}  // namespace kestrane::win32
