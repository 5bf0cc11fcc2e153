/*
 * Asks Windows for the running program's path in UTF-16 and returns it as UTF-8.
 */
#include <windows.h>

#include <string>

#include "platform/self_path.h"
#include "platform/utf16_win32.h"

namespace kestrane {

std::string ExecutablePath() {
  std::wstring wide(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, wide.data(), DWORD(wide.size()));
  // A count that reaches the buffer size means the path was cut off.
  if (n == 0 || n >= wide.size()) return {};
  return Utf8FromWide(std::wstring_view(wide.data(), n));
}

}  // namespace kestrane
