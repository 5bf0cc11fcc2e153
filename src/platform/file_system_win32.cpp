/*
 * Implements the file layer with Win32 calls, turning each UTF-8 path into UTF-16 first. An empty
 * converted path is refused without calling the system. Win32FileStream owns one handle and
 * records the code of its last failed read, write, seek or truncate. LastFailureOf and
 * ModificationTime reach that handle through a dynamic_cast, and any other stream gives 0 or -1.
 * Links, FIFOs and devices are reduced to what file attributes can tell.
 */
#include <windows.h>

#include <cerrno>
#include <string>

#include "engine/errors.h"
#include "platform/file_handle_win32.h"
#include "platform/file_system.h"
#include "platform/utf16_win32.h"
#include "platform/win32_io.h"

namespace kestrane {
namespace {

// Paths are UTF-8 throughout the program; the system wants UTF-16.
std::wstring Widen(std::string_view s) { return WideFromUtf8Exact(s); }

// The system's words for an error code.
std::string SystemText(DWORD error) {
  wchar_t* text = nullptr;
  ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = text ? Utf8FromWide(text) : "error " + std::to_string(error);
  if (text) ::LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

std::string Describe(const char* what, const std::string& path, DWORD error) {
  // This gives, for example, Cannot open file "a.txt": followed by the system's words.
  return std::string(what) + " \"" + path + "\": " + SystemText(error);
}

class Win32FileStream : public Stream {
 public:
  Win32FileStream(HANDLE h, std::string path) : h_(h), path_(std::move(path)) {}
  // Each stream closes its handle once. Copying is deleted so that two streams never close the
  // same handle.
  ~Win32FileStream() override { ::CloseHandle(h_); }
  HANDLE Handle() const noexcept { return h_; }
  DWORD LastFailure() const noexcept { return failure_; }
  Win32FileStream(const Win32FileStream&) = delete;
  Win32FileStream& operator=(const Win32FileStream&) = delete;

  std::int64_t Position() const override {
    // Moving by zero from the current position reports the position without changing it. Position
    // and Size are const and do not record a failure code.
    LARGE_INTEGER zero{}, at{};
    if (!::SetFilePointerEx(h_, zero, &at, FILE_CURRENT))
      throw EReadError(Describe("Cannot read the position in", path_, ::GetLastError()));
    return at.QuadPart;
  }

  std::int64_t Size() const override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h_, &size))
      throw EReadError(Describe("Cannot read the size of", path_, ::GetLastError()));
    return size.QuadPart;
  }

  void Seek(std::int64_t position) override {
    if (position < 0) throw EReadError("Seek before the start of \"" + path_ + "\"");
    LARGE_INTEGER to{};
    to.QuadPart = position;
    if (!::SetFilePointerEx(h_, to, nullptr, FILE_BEGIN))
      throw EReadError(Describe("Cannot seek in", path_, Failed(::GetLastError())));
  }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const platform_detail::Transfer read = platform_detail::ReadAll(h_, buffer);
    if (read.Error != ERROR_SUCCESS)
      throw EReadError(Describe("Cannot read", path_, Failed(read.Error)));
    return read.Done;
  }

  void Write(std::span<const std::uint8_t> data) override {
    const DWORD error = platform_detail::WriteAll(h_, data).Error;
    if (error == ERROR_SUCCESS) return;
    const std::string text = Describe("Cannot write to", path_, Failed(error));
    // Both disk-full codes become EDiskFullError, so a full disk can be told apart from other
    // write failures.
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) throw EDiskFullError(text);
    throw EWriteError(text);
  }

  void Truncate() override {
    if (!::SetEndOfFile(h_))
      throw EWriteError(Describe("Cannot truncate", path_, Failed(::GetLastError())));
  }

 private:
  // Stores the code for LastFailureOf and returns it, so a throw can record and report in one
  // expression.
  DWORD Failed(DWORD error) noexcept { return failure_ = error; }

  HANDLE h_;
  std::string path_;
  DWORD failure_ = 0;
};

}  // namespace

std::unique_ptr<Stream> OpenFileStream(const std::string& path, OpenMode mode) {
  const std::wstring wide = Widen(path);
  // These defaults serve Create: read and write access, others may only read, and CREATE_ALWAYS
  // creates the file or empties it.
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD share = FILE_SHARE_READ;
  DWORD disposition = CREATE_ALWAYS;
  switch (mode) {
    case OpenMode::Read:
      access = GENERIC_READ;
      // Renaming is allowed too: a running program may be renamed, and reads its own file.
      share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
      disposition = OPEN_EXISTING;
      break;
    case OpenMode::Create:
      break;
    case OpenMode::CreateNew:
      disposition = CREATE_NEW;
      break;
  }
  // Without this guard, CreateFileW would receive an empty name.
  HANDLE h = wide.empty() ? INVALID_HANDLE_VALUE
                          : ::CreateFileW(wide.c_str(), access, share, nullptr, disposition,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = wide.empty() ? ERROR_INVALID_NAME : ::GetLastError();
    if (mode == OpenMode::Read) throw EFOpenError(Describe("Cannot open file", path, error));
    throw EFCreateError(Describe("Cannot create file", path, error));
  }
  return std::make_unique<Win32FileStream>(h, path);
}

std::unique_ptr<Stream> AdoptFileHandle(HANDLE handle, std::string name) {
  return std::make_unique<Win32FileStream>(handle, std::move(name));
}

DWORD LastFailureOf(const Stream& file) noexcept {
  // Streams of other kinds report 0, as if nothing had failed.
  const auto* win32 = dynamic_cast<const Win32FileStream*>(&file);
  return win32 != nullptr ? win32->LastFailure() : 0;
}

std::string TempFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  // The returned length excludes the terminator. A value above MAX_PATH is the size the buffer
  // would need, and that result is discarded.
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
  std::string folder = n > 0 && n <= MAX_PATH ? Utf8FromWide(buffer) : std::string();
  // A failed lookup gives "\" alone.
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

std::string SystemFileSystem::MakeTempFile(std::string_view prefix) {
  // GetTempFileNameW uses at most three characters of the prefix.
  const std::wstring folder = Widen(TempFolder());
  const std::wstring wprefix = Widen(prefix.substr(0, 3));
  wchar_t name[MAX_PATH + 1] = {};
  // A zero unique number: the system picks a free name and creates the file.
  if (folder.empty() || ::GetTempFileNameW(folder.c_str(), wprefix.c_str(), 0, name) == 0)
    throw EFCreateError(
        Describe("Cannot create a temporary file in", TempFolder(), ::GetLastError()));
  // The system has already created the empty file under this name.
  return Utf8FromWide(name);
}

std::unique_ptr<Stream> SystemFileSystem::Create(const std::string& path) {
  return OpenFileStream(path, OpenMode::Create);
}

std::unique_ptr<Stream> SystemFileSystem::OpenRead(const std::string& path) {
  return OpenFileStream(path, OpenMode::Read);
}

bool SystemFileSystem::Remove(const std::string& path) noexcept {
  // Widen may throw. Remove is noexcept, so a path that cannot be converted reports false.
  try {
    const std::wstring wide = Widen(path);
    return !wide.empty() && ::DeleteFileW(wide.c_str()) != 0;
  } catch (...) {
    return false;
  }
}

FileSystem& SystemFiles() {
  static SystemFileSystem files;
  return files;
}

bool FileExists(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool RenameFile(const std::string& from, const std::string& to, bool replace) {
  const std::wstring wfrom = Widen(from), wto = Widen(to);
  if (wfrom.empty() || wto.empty()) return false;
  // Without MOVEFILE_REPLACE_EXISTING, the move fails when the destination exists.
  return ::MoveFileExW(wfrom.c_str(), wto.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
}

std::int64_t ModificationTime(Stream& file) {
  auto* win32 = dynamic_cast<Win32FileStream*>(&file);
  FILETIME written{};
  if (!win32 || !::GetFileTime(win32->Handle(), nullptr, nullptr, &written)) return -1;
  // FILETIME counts 100-nanosecond units since 1601. For example, a value of 10 becomes 1000 ns.
  return (std::int64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime) * 100;
}

LinkOwner OwnerOfLink(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes =
      wide.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide.c_str());
  // Creating links takes a privilege here; whoever could is taken to be the user.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return LinkOwner::NotALink;
  return LinkOwner::User;
}

PathKind KindOfPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  if (wide.empty()) return PathKind::Missing;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
  // Only Missing, Directory and Regular occur here. Devices and FIFOs are not told apart.
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? PathKind::Directory : PathKind::Regular;
}

std::unique_ptr<Stream> OpenRegularFile(const std::string& path, PathKind& kind) {
  kind = KindOfPath(path);
  // If the open below throws, kind keeps what KindOfPath found.
  if (kind == PathKind::Directory) return nullptr;
  std::unique_ptr<Stream> file = OpenFileStream(path, OpenMode::Read);
  // Anything that opened for reading is reported as Regular.
  kind = PathKind::Regular;
  return file;
}

namespace {

std::unique_ptr<Stream> OpenExistingForWriting(const std::string& path) {
  const std::wstring wide = Widen(path);
  HANDLE h = wide.empty() ? INVALID_HANDLE_VALUE
                          : ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw EFCreateError(
        Describe("Cannot open", path, wide.empty() ? ERROR_INVALID_NAME : ::GetLastError()));
  return std::make_unique<Win32FileStream>(h, path);
}

}  // namespace

// Windows has no FIFOs or device nodes by name; what is given is written to as a file is.
SpecialFile OpenSpecialFile(const std::string& path, bool) {
  SpecialFile special;
  try {
    special.File = OpenExistingForWriting(path);
    // Whatever opened is reported as a device owned by the user. There are no link, FIFO or
    // terminal checks here.
    special.Kind = PathKind::CharDevice;
    special.OwnedByUser = true;
  } catch (const EFCreateError& e) {
    // Every failure to open is reported as EACCES. The system's words are kept in ErrorText.
    special.Error = EACCES;
    special.ErrorText = e.what();
  }
  return special;
}

std::unique_ptr<Stream> StandardOutputStream() {
  HANDLE copy = INVALID_HANDLE_VALUE;
  // A duplicate handle is used so that closing the stream closes only the copy. The program's
  // standard output stays open.
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE),
                         ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    throw EFCreateError(Describe("Cannot write to", "standard output", ::GetLastError()));
  return std::make_unique<Win32FileStream>(copy, "standard output");
}

std::string FolderRefusesFile(const std::string& folder, std::string_view name) {
  const std::wstring wide = Widen(folder.empty() ? "." : folder);
  const DWORD attributes =
      wide.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return SystemText(::GetLastError());
  // Only existence, being a folder and name length are checked. A folder that may not be written
  // to still gives an empty answer.
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return SystemText(ERROR_DIRECTORY);
  // Most file systems take 255 UTF-16 units; a UTF-8 name is at least as long in bytes.
  if (Widen(name).size() > 255) return SystemText(ERROR_FILENAME_EXCED_RANGE);
  return {};
}

// Files in use cannot be told from files left behind here; those are removed on interrupt.
FileSystem& PrivateTempFiles() { return SystemFiles(); }

}  // namespace kestrane
