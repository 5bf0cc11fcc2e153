#pragma once
// The downloaded-file marker (the Zone.Identifier stream) a result takes from its input.
#include <string>
#include <vector>

namespace kestrane::win32 {

// The marker of a file; empty when it has none.
std::vector<char> ZoneMarkerOf(const std::wstring& path);

// Gives a published file the marker; a volume without alternate streams (FAT) cannot hold it,
// and the file is then kept without, as the system's own downloads are.
void WriteZoneMarker(const std::wstring& path, const std::vector<char>& marker);

}  // namespace kestrane::win32
