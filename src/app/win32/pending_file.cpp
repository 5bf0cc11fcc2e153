#include "app/win32/pending_file.h"

#include "app/win32/win32_text.h"
#include "package/pipeline.h"
#include "platform/file_handle_win32.h"

namespace kestrane::win32 {

BesideResult::BesideResult(std::wstring destination, std::vector<char> marker)
    : destination_(std::move(destination)), marker_(std::move(marker)) {
  UniqueHandle file;
  const DWORD error = CreatePartialBeside(destination_, partial_, file);
  if (error != ERROR_SUCCESS) throw SaveError(destination_, error);
  output_ = AdoptFileHandle(file.Release(), Utf8FromWide(partial_));
}

BesideResult::~BesideResult() {
  output_.reset();
  if (!published_) DeleteFileW(partial_.c_str());
}

void BesideResult::Publish() {
  // Closed first: nothing may still be writing when it takes its name.
  output_.reset();
  const DWORD error = PublishPartial(partial_, destination_, marker_);
  if (error != ERROR_SUCCESS) throw SaveError(destination_, error);
  published_ = true;
}

DWORD BesideResult::WriteFailure() const noexcept { return output_ ? LastFailureOf(*output_) : 0; }

TemporaryResult::TemporaryResult(FileSystem& fs, std::vector<char> marker, CopyProgress progress)
    : file_(fs, fs.MakeTempFile("tmp")),
      output_(fs.Create(file_.Path())),
      marker_(std::move(marker)),
      progress_(std::move(progress)) {}

void TemporaryResult::Publish() {
  output_.reset();
  const DWORD error = MoveResult(WideFromUtf8(file_.Path()), destination_, marker_, progress_);
  if (error == ERROR_REQUEST_ABORTED) throw EDecryptCancelled();
  if (error != ERROR_SUCCESS) throw SaveError(destination_, error);
}

}  // namespace kestrane::win32
