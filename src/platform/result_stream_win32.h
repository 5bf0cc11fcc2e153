#pragma once
// Windows only, inside the platform: a private result's handle as a stream, the handle
// operations that keep it private until it is published, and the texts they fail with.
#include <windows.h>

#include <optional>
#include <string>

#include "engine/stream.h"
#include "platform/result_file.h"

namespace kestrane::platform_detail {

// The system's words for an error code.
std::string SystemText(DWORD error);
bool IsDiskFull(DWORD error);

// Marked, the file goes when its last handle closes, however the process ends.
bool MarkForDeletion(HANDLE h, bool gone);
bool SetAttributes(HANDLE h, DWORD attributes);
// Renames the open file; it stays held throughout. to: a full path.
bool RenameOpenFile(HANDLE h, const std::wstring& to, bool replace);

// The result's handle as a stream that remembers why a write failed. Every such handle is known
// to AbandonResults while it is open.
class ResultStream : public Stream {
 public:
  ResultStream(HANDLE h, std::string folder, std::optional<ResultProblem>& problem);
  ~ResultStream() override;
  ResultStream(const ResultStream&) = delete;
  ResultStream& operator=(const ResultStream&) = delete;
  HANDLE Handle() const noexcept { return h_; }

  std::int64_t Position() const override;
  std::int64_t Size() const override;
  void Seek(std::int64_t position) override;
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  void Write(std::span<const std::uint8_t> data) override;
  void Truncate() override;

  [[noreturn]] void Fail(DWORD error) const;

 private:
  HANDLE h_;
  std::string folder_;
  std::optional<ResultProblem>& problem_;
};

}  // namespace kestrane::platform_detail
