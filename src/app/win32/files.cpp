/*
 * Adapts wide Windows paths to the UTF-8 platform layer: opening read-only file streams and
 * handing out its file services.
 */
#include "app/win32/files.h"

#include "app/win32/win32_text.h"
#include "platform/file_system.h"

namespace kestrane::win32 {

std::unique_ptr<Stream> OpenReadOnly(const std::wstring& path) {
  return OpenFileStream(Utf8FromWide(path), kestrane::OpenMode::Read);
}

FileSystem& Files() { return SystemFiles(); }

}  // namespace kestrane::win32
