#pragma once
// Putting the decrypted file at its destination.
#include <windows.h>

#include <functional>
#include <string>

namespace kestrane::win32 {

// Copies the finished temporary file to destination, replacing a file of that name. The copy is
// made beside the destination and renamed over it, so that a failure leaves no partial file and
// the old file as it was. When the input carries the downloaded-file marker (its
// Zone.Identifier stream), the result gets the same marker. keepGoing runs between blocks of the
// copy; when it returns false the copy stops, its partial file is removed and the result is
// ERROR_REQUEST_ABORTED. ERROR_SUCCESS or the failure's code.
DWORD SaveResult(const std::wstring& finished, const std::wstring& destination,
                 const std::wstring& input, const std::function<bool()>& keepGoing);

}  // namespace kestrane::win32
