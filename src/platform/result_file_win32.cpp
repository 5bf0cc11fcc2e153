#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <vector>

#include "engine/errors.h"
#include "platform/file_system.h"
#include "platform/result_file.h"
#include "platform/utf16_win32.h"
#include "platform/win32_io.h"

namespace kestrane {
namespace {

// Hidden files of this kind only: a stale one is told by its name and its attribute together.
constexpr wchar_t kPrefix[] = L"~kst";
constexpr wchar_t kSuffix[] = L".tmp";
constexpr std::size_t kCopyBlock = 1 << 20;
constexpr unsigned kNameAttempts = 100;

std::wstring Widen(std::string_view s) { return WideFromUtf8Exact(s); }

std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = text ? Utf8FromWide(text) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
    reason.pop_back();
  return reason;
}

// Every private file this process holds open, for AbandonResults.
std::mutex liveMutex;
std::vector<HANDLE> liveHandles;

void Track(HANDLE h) {
  const std::lock_guard<std::mutex> lock(liveMutex);
  liveHandles.push_back(h);
}

void Untrack(HANDLE h) {
  const std::lock_guard<std::mutex> lock(liveMutex);
  liveHandles.erase(std::remove(liveHandles.begin(), liveHandles.end(), h), liveHandles.end());
}

// Past MAX_PATH only in the long form: the private name is longer than many a result's.
std::wstring LongForm(std::wstring path) {
  if (path.size() < MAX_PATH - 20 || path.rfind(L"\\\\?\\", 0) == 0) return path;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  // The long form takes a path as it stands: one with . or .. parts stays short.
  if (path.find(L"\\.\\") != std::wstring::npos || path.find(L"\\..\\") != std::wstring::npos)
    return path;
  if (path.size() > 2 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

bool IsDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

std::string Folder(std::string folder) {
  if (!folder.empty() && !IsSeparator(folder.back())) folder += '\\';
  return folder;
}

std::string DirectoryOf(const std::string& path) {
  const auto end = std::find_if(path.rbegin(), path.rend(), IsSeparator);
  return std::string(path.begin(), end.base());
}

// ~kst<digits>-<digits>.tmp, nothing more.
bool IsResultName(const std::wstring& name) {
  const std::size_t prefix = std::size(kPrefix) - 1, suffix = std::size(kSuffix) - 1;
  if (name.size() < prefix + 3 + suffix || name.compare(0, prefix, kPrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kSuffix) != 0)
    return false;
  const std::wstring middle = name.substr(prefix, name.size() - prefix - suffix);
  const std::size_t dash = middle.find(L'-');
  if (dash == 0 || dash == std::wstring::npos || dash + 1 == middle.size()) return false;
  for (std::size_t i = 0; i < middle.size(); ++i)
    if (i != dash && !std::iswdigit(middle[i])) return false;
  return true;
}

// The result's handle as a stream that remembers why a write failed.
class ResultStream : public Stream {
 public:
  ResultStream(HANDLE h, std::string folder, std::optional<ResultProblem>& problem)
      : h_(h), folder_(std::move(folder)), problem_(problem) {
    Track(h_);
  }
  ~ResultStream() override {
    Untrack(h_);
    ::CloseHandle(h_);
  }
  ResultStream(const ResultStream&) = delete;
  ResultStream& operator=(const ResultStream&) = delete;
  HANDLE Handle() const noexcept { return h_; }

  std::int64_t Position() const override {
    LARGE_INTEGER zero{}, at{};
    if (!::SetFilePointerEx(h_, zero, &at, FILE_CURRENT)) Fail(::GetLastError());
    return at.QuadPart;
  }
  std::int64_t Size() const override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h_, &size)) Fail(::GetLastError());
    return size.QuadPart;
  }
  void Seek(std::int64_t position) override {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    if (position < 0 || !::SetFilePointerEx(h_, to, nullptr, FILE_BEGIN))
      Fail(position < 0 ? ERROR_NEGATIVE_SEEK : ::GetLastError());
  }
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const platform_detail::Transfer read = platform_detail::ReadAll(h_, buffer);
    if (read.Error != ERROR_SUCCESS)
      throw EReadError("Cannot read the result: " + SystemText(read.Error));
    return read.Done;
  }
  void Write(std::span<const std::uint8_t> data) override {
    const DWORD error = platform_detail::WriteAll(h_, data).Error;
    if (error != ERROR_SUCCESS) Fail(error);
  }
  void Truncate() override {
    if (!::SetEndOfFile(h_)) Fail(::GetLastError());
  }

  [[noreturn]] void Fail(DWORD error) const {
    if (error == ERROR_SUCCESS) error = ERROR_DISK_FULL;
    problem_ = ResultProblem{IsDiskFull(error), folder_, SystemText(error)};
    throw EWriteError("Cannot write the result in \"" + folder_ + "\": " + SystemText(error));
  }

 private:
  HANDLE h_;
  std::string folder_;
  std::optional<ResultProblem>& problem_;
};

// Without FILE_SHARE_DELETE: while this run holds it, no other run deletes it as a leftover.
// With DELETE: this run can still have it go when the handle closes (AbandonResults).
HANDLE OpenHeld(const std::wstring& path, DWORD disposition, DWORD attributes) {
  return ::CreateFileW(LongForm(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                       FILE_SHARE_READ, nullptr, disposition, attributes, nullptr);
}

// A file copied or renamed in from elsewhere keeps the permissions it was made with; it takes
// those a file made in its new folder gets.
void InheritPermissions(const std::wstring& path) {
  ACL empty;
  if (!::InitializeAcl(&empty, sizeof(empty), ACL_REVISION)) return;
  ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, &empty, nullptr);
}

class SystemResultFile final : public ResultFile {
 public:
  explicit SystemResultFile(std::string folder) : folder_(Folder(std::move(folder))) {
    RemoveStaleResults(folder_);
    const std::string temp = TempFolder();
    if (temp != folder_) RemoveStaleResults(temp);
    const std::wstring wideFolder = Widen(folder_);
    if (!folder_.empty() && wideFolder.empty())
      throw EResultCreateError({false, folder_, SystemText(ERROR_INVALID_NAME)});
    for (unsigned attempt = 0;; ++attempt) {
      temporary_ = wideFolder + kPrefix + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                   std::to_wstring(attempt) + kSuffix;
      HANDLE h = OpenHeld(temporary_, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY);
      if (h != INVALID_HANDLE_VALUE) {
        stream_ = std::make_unique<ResultStream>(h, folder_, problem_);
        return;
      }
      const DWORD error = ::GetLastError();
      temporary_.clear();
      // A name left by a dead run of the same number is tried again under the next one.
      if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) ||
          attempt + 1 == kNameAttempts)
        throw EResultCreateError({IsDiskFull(error), folder_, SystemText(error)});
    }
  }

  ~SystemResultFile() override { Discard(); }

  Stream& Output() override {
    if (!stream_) throw EWriteError("The result in \"" + folder_ + "\" is no longer open");
    return *stream_;
  }

  void Flush() override {
    Output();  // throws once the file is no longer open
    if (!::FlushFileBuffers(stream_->Handle())) stream_->Fail(::GetLastError());
  }

  const std::optional<ResultProblem>& Problem() const noexcept override { return problem_; }

  PublishStatus Publish(const std::string& destination, bool replace,
                        const CopyProgress& progress) override {
    if (!stream_) return Failed(ERROR_INVALID_HANDLE, folder_);
    problem_.reset();
    const std::wstring to = Widen(destination);
    if (to.empty()) return Failed(ERROR_INVALID_NAME, DirectoryOf(destination));
    // A file is renamed only once closed; never seen hidden under its name.
    stream_.reset();
    ::SetFileAttributesW(LongForm(temporary_).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (::MoveFileExW(LongForm(temporary_).c_str(), LongForm(to).c_str(),
                      replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
      temporary_.clear();
      if (Folder(DirectoryOf(destination)) != folder_) InheritPermissions(LongForm(to));
      return PublishStatus::Published;
    }
    const DWORD error = ::GetLastError();
    if (!Hold()) return Failed(error, DirectoryOf(destination));
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
      // A folder is never replaced by a file: it stays, and the result has no place there.
      const DWORD there = ::GetFileAttributesW(LongForm(to).c_str());
      if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY))
        return Failed(ERROR_ACCESS_DENIED, DirectoryOf(destination));
      return PublishStatus::Exists;
    }
    if (error == ERROR_NOT_SAME_DEVICE) return CopyTo(destination, replace, progress);
    return Failed(error, DirectoryOf(destination));
  }

 private:
  // The file kept for another try: hidden and held again.
  bool Hold() {
    ::SetFileAttributesW(LongForm(temporary_).c_str(),
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY);
    HANDLE h = OpenHeld(temporary_, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (h == INVALID_HANDLE_VALUE) return false;
    stream_ = std::make_unique<ResultStream>(h, folder_, problem_);
    return true;
  }

  PublishStatus Failed(DWORD error, const std::string& folder) {
    problem_ = ResultProblem{IsDiskFull(error), folder, SystemText(error)};
    return PublishStatus::Failed;
  }

  // Another volume: a private copy in the destination's folder, published there.
  PublishStatus CopyTo(const std::string& destination, bool replace, const CopyProgress& progress) {
    std::optional<SystemResultFile> copy;
    try {
      copy.emplace(DirectoryOf(destination));
    } catch (const EResultCreateError& e) {
      problem_ = e.Problem;
      return PublishStatus::Failed;
    }
    try {
      const std::uint64_t total = std::uint64_t(stream_->Size());
      std::vector<std::uint8_t> block(kCopyBlock);
      stream_->Seek(0);
      for (std::uint64_t done = 0;;) {
        if (progress && !progress(done, total)) return PublishStatus::Stopped;
        const std::size_t n = stream_->Read(block);
        if (n == 0) break;
        copy->stream_->Write(std::span(block.data(), n));
        done += n;
      }
      copy->Flush();
    } catch (const EWriteError&) {
      problem_ = copy->problem_;
      return PublishStatus::Failed;
    } catch (const EReadError& e) {
      problem_ = ResultProblem{false, folder_, e.what()};
      return PublishStatus::Failed;
    }
    const PublishStatus status = copy->Publish(destination, replace, {});
    if (status == PublishStatus::Failed) problem_ = copy->problem_;
    if (status == PublishStatus::Published) Discard();
    return status;
  }

  void Discard() noexcept {
    stream_.reset();
    if (!temporary_.empty()) ::DeleteFileW(LongForm(temporary_).c_str());
    temporary_.clear();
  }

  std::string folder_;
  std::wstring temporary_;  // empty once published
  std::unique_ptr<ResultStream> stream_;
  std::optional<ResultProblem> problem_;
};

}  // namespace

std::unique_ptr<ResultFile> MakeResultFile(std::string folder) {
  return std::make_unique<SystemResultFile>(std::move(folder));
}

ResultFiles& SystemResultFiles() {
  class Files final : public ResultFiles {
   public:
    std::unique_ptr<ResultFile> Beside(const std::string& destination) override {
      return MakeResultFile(DirectoryOf(destination));
    }
    std::unique_ptr<ResultFile> Held() override { return MakeResultFile(TempFolder()); }
    bool Exists(const std::string& path) override { return FileExists(path); }
  };
  static Files files;
  return files;
}

void AbandonResults() noexcept {
  const std::lock_guard<std::mutex> lock(liveMutex);
  for (HANDLE h : liveHandles) {
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof(gone));
  }
}

void RemoveStaleResults(const std::string& folder) {
  const std::wstring wide = Widen(Folder(folder));
  if (!folder.empty() && wide.empty()) return;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(LongForm(wide + kPrefix + L"*" + kSuffix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // A file a live run holds cannot be deleted: it was opened without FILE_SHARE_DELETE.
    const DWORD a = found.dwFileAttributes;
    if ((a & FILE_ATTRIBUTE_HIDDEN) && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
        IsResultName(found.cFileName))
      ::DeleteFileW(LongForm(wide + found.cFileName).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace kestrane
