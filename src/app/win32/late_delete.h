#pragma once
// A view-only result that could not be deleted when the session ended (another program still
// held it): noted in the temporary folder, and deleted by the program's next start.
#include <string>
#include <vector>

namespace kestrane::win32 {

// Notes path with its size and time of last change, so that a file put there later under the
// same name is never taken for it.
void DeleteAtNextStart(const std::wstring& path);

// Deletes what earlier runs noted and is still the file they noted; returns those deleted now.
// What still cannot be deleted stays noted for the start after.
std::vector<std::wstring> DeleteNotedFiles();

}  // namespace kestrane::win32
