#pragma once
// Calls of the system looked up at run time: older systems lack them, and a missing import would
// stop the program before it starts.
#include <windows.h>

namespace kestrane::win32 {

// The function that module (one the program has loaded already) exports as name; null where the
// system lacks it.
template <class Function>
Function SystemFunction(const wchar_t* module, const char* name) {
  HMODULE loaded = GetModuleHandleW(module);
  return loaded != nullptr
             ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loaded, name)))
             : nullptr;
}

}  // namespace kestrane::win32
