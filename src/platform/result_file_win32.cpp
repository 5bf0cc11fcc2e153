// The result file on Windows. A private file is hidden, held by this run (no other run may delete
// it) and marked to go when its handle closes, so that a kill, a crash or the session's end leave
// nothing; only a power cut leaves it, and the next run into its folder removes it. Publishing
// happens on the open handle: the mark is lifted, the file renamed, then shown, so that it is
// never visible under a name of ours nor unheld before it has its own.
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "engine/errors.h"
#include "platform/file_system.h"
#include "platform/long_path_win32.h"
#include "platform/result_file.h"
#include "platform/result_stream_win32.h"
#include "platform/utf16_win32.h"

namespace kestrane {
namespace {

using platform_detail::ResultStream;
using platform_detail::SystemText;

std::wstring Widen(std::string_view s) { return WideFromUtf8Exact(s); }

// Hidden files of this kind only: a stale one is told by its name and its attribute together.
constexpr wchar_t kPrefix[] = L"~kst";
constexpr wchar_t kSuffix[] = L".tmp";
constexpr DWORD kPrivate = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY;
constexpr std::size_t kCopyBlock = 1 << 20;
constexpr unsigned kNameAttempts = 100;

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

// Without FILE_SHARE_DELETE: while this run holds it, no other run deletes it as a leftover.
// With DELETE: this run can mark it, rename it and have it go.
HANDLE CreateHeld(const std::wstring& path) {
  return ::CreateFileW(LongPathForm(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                       FILE_SHARE_READ, nullptr, CREATE_NEW, kPrivate, nullptr);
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
      HANDLE h = CreateHeld(temporary_);
      if (h != INVALID_HANDLE_VALUE) {
        stream_ = std::make_unique<ResultStream>(h, folder_, problem_);
        platform_detail::MarkForDeletion(h, true);
        return;
      }
      const DWORD error = ::GetLastError();
      temporary_.clear();
      // A name left by a dead run of the same number is tried again under the next one.
      if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) ||
          attempt + 1 == kNameAttempts)
        throw EResultCreateError({platform_detail::IsDiskFull(error), folder_, SystemText(error)});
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
    HANDLE h = stream_->Handle();
    const std::wstring to = Widen(destination);
    if (to.empty()) return Failed(ERROR_INVALID_NAME, DirectoryOf(destination));
    if (!platform_detail::MarkForDeletion(h, false)) return Failed(::GetLastError(), folder_);
    if (!platform_detail::RenameOpenFile(h, to, replace)) {
      const DWORD error = ::GetLastError();
      platform_detail::MarkForDeletion(h, true);
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        // A folder is never replaced by a file: it stays, and the result has no place there.
        const DWORD there = ::GetFileAttributesW(LongPathForm(to).c_str());
        if (there != INVALID_FILE_ATTRIBUTES && (there & FILE_ATTRIBUTE_DIRECTORY))
          return Failed(ERROR_ACCESS_DENIED, DirectoryOf(destination));
        return PublishStatus::Exists;
      }
      if (error == ERROR_NOT_SAME_DEVICE) return CopyTo(destination, replace, progress);
      return Failed(error, DirectoryOf(destination));
    }
    // Shown only under its own name.
    platform_detail::SetAttributes(h, FILE_ATTRIBUTE_NORMAL);
    stream_.reset();
    temporary_.clear();
    if (Folder(DirectoryOf(destination)) != folder_) InheritPermissions(LongPathForm(to));
    return PublishStatus::Published;
  }

 private:
  PublishStatus Failed(DWORD error, const std::string& folder) {
    problem_ = ResultProblem{platform_detail::IsDiskFull(error), folder, SystemText(error)};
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

  // Marked from the start, the file goes with its handle; by name only where marking failed.
  void Discard() noexcept {
    stream_.reset();
    if (!temporary_.empty()) ::DeleteFileW(LongPathForm(temporary_).c_str());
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

void RemoveStaleResults(const std::string& folder) {
  const std::wstring wide = Widen(Folder(folder));
  if (!folder.empty() && wide.empty()) return;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(LongPathForm(wide + kPrefix + L"*" + kSuffix).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    // A file a live run holds cannot be deleted: it was opened without FILE_SHARE_DELETE.
    const DWORD a = found.dwFileAttributes;
    if ((a & FILE_ATTRIBUTE_HIDDEN) && !(a & FILE_ATTRIBUTE_DIRECTORY) &&
        IsResultName(found.cFileName))
      ::DeleteFileW(LongPathForm(wide + found.cFileName).c_str());
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

}  // namespace kestrane
