/*
 * Carries the downloaded-file marker from an input to a result: ZoneMarkerOf reads the input's
 * Zone.Identifier alternate stream into bytes, and WriteZoneMarker writes those bytes to the
 * result's stream.
 */
#include "app/win32/save_result.h"

#include <windows.h>

#include "app/win32/scoped.h"

namespace kestrane::win32 {
namespace {

// Appended to a path, it names that file's alternate data stream rather than a separate file.
constexpr wchar_t kZoneStream[] = L":Zone.Identifier";
// A marker is a few lines of text; anything larger is not one.
constexpr DWORD kMaxZoneMarker = 64 * 1024;

}  // namespace

std::vector<char> ZoneMarkerOf(const std::wstring& path) {
  std::vector<char> marker;
  UniqueHandle in(CreateFileW((path + kZoneStream).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.Valid()) return marker;
  marker.resize(kMaxZoneMarker);
  DWORD got = 0;
  // One read of at most kMaxZoneMarker bytes; a failed read yields an empty marker, the same as
  // having none.
  if (!ReadFile(in.Get(), marker.data(), kMaxZoneMarker, &got, nullptr)) got = 0;
  marker.resize(got);
  return marker;
}

void WriteZoneMarker(const std::wstring& path, const std::vector<char>& marker) {
  if (marker.empty()) return;
  UniqueHandle out(CreateFileW((path + kZoneStream).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.Valid()) return;
  DWORD written = 0;
  WriteFile(out.Get(), marker.data(), static_cast<DWORD>(marker.size()), &written, nullptr);
}

}  // namespace kestrane::win32
