#include "app/win32/dll_search.h"

#include <windows.h>

#include "app/win32/system_function.h"

namespace kestrane::win32 {

void RestrictDllSearch() noexcept {
  // Looked up at run time: systems without the update that added it would refuse to start.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  if (const auto setDefault =
          SystemFunction<SetDefaultDllDirectoriesFn>(L"kernel32.dll", "SetDefaultDllDirectories"))
    setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Takes the current directory out of the search order where the call above is missing.
  SetDllDirectoryW(L"");
}

}  // namespace kestrane::win32
