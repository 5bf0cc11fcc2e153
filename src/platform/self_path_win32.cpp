#include <windows.h>

#include <string>

#include "platform/self_path.h"

namespace kestrane {

std::string ExecutablePath() {
  std::wstring wide(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, wide.data(), DWORD(wide.size()));
  if (n == 0 || n >= wide.size()) return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(n), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string path(std::size_t(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(n), path.data(), size, nullptr, nullptr);
  return path;
}

}  // namespace kestrane
