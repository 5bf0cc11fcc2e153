#pragma once
// Putting the decrypted file at its destination: written beside it in a hidden file and renamed
// over it, so that a failure leaves no partial file and the old file as it was.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/win32/scoped.h"

namespace kestrane::win32 {

// The downloaded-file marker (the Zone.Identifier stream) of a file; empty when it has none.
std::vector<char> ZoneMarkerOf(const std::wstring& path);

// A new file beside destination, hidden and marked temporary, for the result until it is
// published. ERROR_SUCCESS or the failure's code; path names the file made.
DWORD CreatePartialBeside(const std::wstring& destination, std::wstring& path, UniqueHandle& file);

// Gives the closed partial file its normal attributes, renames it over destination (replacing
// a file of that name) and gives it marker when not empty. ERROR_SUCCESS or the failure's code;
// the partial file then stays for the caller to remove.
DWORD PublishPartial(const std::wstring& partial, const std::wstring& destination,
                     const std::vector<char>& marker);

// Bytes copied so far of total; false stops the copy.
using CopyProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Moves a finished file to destination: renamed when both are on one volume, otherwise copied
// into a partial file beside it (progress between blocks) and published. A stop gives
// ERROR_REQUEST_ABORTED with nothing left at the destination; a copy cut short by the system is
// ERROR_DISK_FULL. ERROR_SUCCESS or the failure's code.
DWORD MoveResult(const std::wstring& finished, const std::wstring& destination,
                 const std::vector<char>& marker, const CopyProgress& progress);

}  // namespace kestrane::win32
