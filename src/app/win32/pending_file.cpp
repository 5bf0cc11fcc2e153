#include "app/win32/pending_file.h"

#include "app/win32/save_result.h"
#include "app/win32/win32_text.h"
#include "package/pipeline.h"

namespace kestrane::win32 {

TemporaryResult::TemporaryResult(FileSystem& fs, std::wstring input,
                                 std::function<bool()> keepGoing)
    : file_(fs, fs.MakeTempFile("tmp")),
      output_(fs.Create(file_.Path())),
      input_(std::move(input)),
      keepGoing_(std::move(keepGoing)) {}

void TemporaryResult::Publish() {
  // Closed first: the copy reads it while nobody writes.
  output_.reset();
  const DWORD error = SaveResult(WideFromUtf8(file_.Path()), destination_, input_, keepGoing_);
  if (error == ERROR_REQUEST_ABORTED) throw EDecryptCancelled();
  if (error != ERROR_SUCCESS) throw SaveError(destination_, error);
}

}  // namespace kestrane::win32
