#pragma once

namespace kestrane::win32 {

// Loads later DLLs from the system directory only, so that a DLL lying beside a downloaded
// package is never loaded into it. Call first thing; harmless where the system lacks the call.
void RestrictDllSearch() noexcept;

}  // namespace kestrane::win32
