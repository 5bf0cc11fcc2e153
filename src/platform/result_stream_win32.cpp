/*
 * Wraps a Windows file handle as the result's stream and supplies the handle steps that keep an
 * unpublished result private: marking it to go on close, setting its attributes and renaming it
 * while it stays open. Each ResultStream lists its handle in a shared vector under a mutex from
 * construction until just before the handle closes, so AbandonResults can mark every open result
 * to vanish. Write failures record a ResultProblem in the owner's optional, then throw
 * EWriteError; read failures throw EReadError and record nothing.
 */
#include "platform/result_stream_win32.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/errors.h"
#include "platform/utf16_win32.h"
#include "platform/win32_io.h"

namespace kestrane::platform_detail {
namespace {

// Every private file this process holds open, for AbandonResults.
std::mutex liveMutex;
std::vector<HANDLE> liveHandles;

}  // namespace

std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Without a system message the text becomes "error " and the number; the buffer the system
  // allocated is freed, and the line break and spaces system messages end with are trimmed.
  std::string reason = text ? Utf8FromWide(text) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
    reason.pop_back();
  return reason;
}

bool IsDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// With gone false an earlier mark is lifted, so the file outlives its handle's close.
bool MarkForDeletion(HANDLE h, bool gone) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = gone ? TRUE : FALSE;
  return ::SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof(disposition));
}

bool SetAttributes(HANDLE h, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // times of zero stay as they are
  basic.FileAttributes = attributes;
  return ::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof(basic));
}

bool RenameOpenFile(HANDLE h, const std::wstring& to, bool replace) {
  // The system's own form of the full name (\??\), which needs no conversion on the way.
  std::wstring target = to;
  if (target.rfind(L"\\\\?\\", 0) != 0) {
    const DWORD n = ::GetFullPathNameW(to.c_str(), 0, nullptr, nullptr);
    if (n == 0) return false;
    target.assign(n, L'\0');
    const DWORD got = ::GetFullPathNameW(to.c_str(), n, target.data(), nullptr);
    if (got == 0 || got >= n) return false;
    target.resize(got);
  }
  if (target.rfind(L"\\\\?\\", 0) == 0) {
    target = L"\\??\\" + target.substr(4);
  } else if (target.rfind(L"\\\\", 0) == 0) {
    target = L"\\??\\UNC\\" + target.substr(2);
  } else {
    target = L"\\??\\" + target;
  }
  const std::size_t bytes = target.size() * sizeof(wchar_t);
  // The name is stored in the same buffer, copied in at FileName's offset; its length counts
  // bytes, without a terminator.
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = DWORD(bytes);
  std::memcpy(buffer.data() + offsetof(FILE_RENAME_INFO, FileName), target.data(), bytes);
  return ::SetFileInformationByHandle(h, FileRenameInfo, rename, DWORD(buffer.size()));
}

ResultStream::ResultStream(HANDLE h, std::string folder, std::optional<ResultProblem>& problem)
    : h_(h), folder_(std::move(folder)), problem_(problem) {
  const std::lock_guard<std::mutex> lock(liveMutex);
  liveHandles.push_back(h_);
}

ResultStream::~ResultStream() {
  {
    const std::lock_guard<std::mutex> lock(liveMutex);
    // The handle leaves the list before it closes, so AbandonResults never marks a handle value
    // that is already closed.
    liveHandles.erase(std::remove(liveHandles.begin(), liveHandles.end(), h_), liveHandles.end());
  }
  ::CloseHandle(h_);
}

// A move of zero from the current position reports where the pointer stands.
std::int64_t ResultStream::Position() const {
  LARGE_INTEGER zero{}, at{};
  if (!::SetFilePointerEx(h_, zero, &at, FILE_CURRENT)) Fail(::GetLastError());
  return at.QuadPart;
}

std::int64_t ResultStream::Size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h_, &size)) Fail(::GetLastError());
  return size.QuadPart;
}

void ResultStream::Seek(std::int64_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = position;
  // A negative position is refused before any system call and reported as ERROR_NEGATIVE_SEEK.
  if (position < 0 || !::SetFilePointerEx(h_, to, nullptr, FILE_BEGIN))
    Fail(position < 0 ? ERROR_NEGATIVE_SEEK : ::GetLastError());
}

std::size_t ResultStream::Read(std::span<std::uint8_t> buffer) {
  const Transfer read = ReadAll(h_, buffer);
  if (read.Error != ERROR_SUCCESS)
    throw EReadError("Cannot read the result: " + SystemText(read.Error));
  return read.Done;
}

void ResultStream::Write(std::span<const std::uint8_t> data) {
  const DWORD error = WriteAll(h_, data).Error;
  if (error != ERROR_SUCCESS) Fail(error);
}

void ResultStream::Truncate() {
  if (!::SetEndOfFile(h_)) Fail(::GetLastError());
}

void ResultStream::Fail(DWORD error) const {
  // A failure reported without a code is taken as a full disk, so the problem and message still
  // name a reason.
  if (error == ERROR_SUCCESS) error = ERROR_DISK_FULL;
  problem_ = ResultProblem{IsDiskFull(error), folder_, SystemText(error)};
  throw EWriteError("Cannot write the result in \"" + folder_ + "\": " + SystemText(error));
}

}  // namespace kestrane::platform_detail

namespace kestrane {

// The mutex keeps streams from being listed or unlisted midway; a published result has already
// dropped its stream, so only unpublished ones are marked.
void AbandonResults() noexcept {
  const std::lock_guard<std::mutex> lock(platform_detail::liveMutex);
  for (HANDLE h : platform_detail::liveHandles) platform_detail::MarkForDeletion(h, true);
}

}  // namespace kestrane
