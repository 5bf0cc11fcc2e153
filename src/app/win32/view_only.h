#pragma once
// The notes of view-only results, in the temporary folder (~kst-delete.txt): each result is
// noted with its identity and the run that showed it before its viewer starts, and the note goes
// once the run has deleted it. A note whose run has ended, however it ended (closed, killed,
// crashed, the session's end), is acted on by the next start: it deletes that very file, and
// says so. The notes are changed under one lock, so that runs noting at once lose none.
#include <string>
#include <vector>

#include "app/win32/file_identity.h"

namespace kestrane::win32 {

// A view-only result from the moment it is published to its deletion.
class ViewOnlyResult {
 public:
  // Takes the result just published at path, and notes it, deleting one taken before; false
  // when it is not there to take.
  bool Take(const std::wstring& path);
  bool Held() const noexcept { return !path_.empty(); }
  const std::wstring& Path() const noexcept { return path_; }
  // Deletes it when it is still that very file; false while another program holds it (it then
  // stays noted).
  bool Delete();
  // The person keeps it: neither deleted nor noted any more.
  void Keep();

 private:
  std::wstring path_;
  FileIdentity identity_;
};

// Deletes what ended runs noted and is still the file they noted; returns those deleted now.
// What cannot be deleted yet stays noted for the start after.
std::vector<std::wstring> DeleteNotedFiles();

}  // namespace kestrane::win32
