#include "app/win32/save_result.h"

#include <string>
#include <vector>

#include "app/frontend/paths.h"

namespace kestrane::win32 {
namespace {

constexpr wchar_t kZoneStream[] = L":Zone.Identifier";
// A marker is a few lines of text; anything larger is not one.
constexpr DWORD kMaxZoneMarker = 64 * 1024;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

bool ReadZoneMarker(const std::wstring& path, std::vector<char>& marker) {
  Handle in(CreateFileW((path + kZoneStream).c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.valid()) return false;
  marker.resize(kMaxZoneMarker);
  DWORD got = 0;
  if (!ReadFile(in.get(), marker.data(), kMaxZoneMarker, &got, nullptr) || got == 0) return false;
  marker.resize(got);
  return true;
}

// A volume without alternate streams (FAT) cannot hold the marker; the file is still saved, as
// the system's own downloads are.
void WriteZoneMarker(const std::wstring& path, const std::vector<char>& marker) {
  Handle out(CreateFileW((path + kZoneStream).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return;
  DWORD written = 0;
  WriteFile(out.get(), marker.data(), static_cast<DWORD>(marker.size()), &written, nullptr);
}

}  // namespace

DWORD SaveResult(const std::wstring& finished, const std::wstring& destination,
                 const std::wstring& input) {
  const std::wstring dir = frontend::DirectoryPart(destination);
  const auto nameTaken = [](DWORD e) { return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS; };
  std::wstring partial;
  DWORD error = ERROR_FILE_EXISTS;
  for (unsigned attempt = 0; attempt < 100 && nameTaken(error); ++attempt) {
    partial = dir + L"~kst" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(attempt) + L".tmp";
    error = CopyFileW(finished.c_str(), partial.c_str(), TRUE) ? ERROR_SUCCESS : GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    // A copy that failed part-way may have left its file behind; one that found the name taken
    // did not make it.
    if (!nameTaken(error)) DeleteFileW(partial.c_str());
    return error;
  }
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
