#include "platform/long_path_win32.h"

#include <windows.h>

#include <algorithm>

namespace kestrane {

// Only past MAX_PATH: a private name is longer than many a result's, so the margin.
std::wstring LongPathForm(std::wstring path) {
  if (path.size() < MAX_PATH - 20 || path.rfind(L"\\\\?\\", 0) == 0) return path;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (path.find(L"\\.\\") != std::wstring::npos || path.find(L"\\..\\") != std::wstring::npos)
    return path;
  if (path.size() > 2 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

}  // namespace kestrane
