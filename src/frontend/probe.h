#pragma once
// The one look at an input before the password: a package (recognised by its trailer and magic,
// whatever its name) or an encrypted file, and what its header says.
#include <cstdint>

#include "engine/stream.h"
#include "package/container.h"

namespace kestrane::frontend {

struct InputProbe {
  bool IsPackage = false;
  // Where the package ends: the file's size, less when bytes follow it (Extra); Cut when its
  // end is missing.
  PackageFound Container = PackageFound::None;
  std::int64_t End = 0;
  std::int64_t HeaderOffset = 0;  // 0 for an encrypted file
  TPackageFlags Flags = DefaultFlags;
  // The strings that could be read; each is read on its own, so a damaged header still shows
  // what it can.
  TPackageHeader Header;
  // False for a package whose save name cannot be read, or whose payload would end before it
  // starts: it is shown, but not decrypted.
  bool HeaderReadable = true;
  std::int64_t PayloadOffset = 0;  // the whole file for an encrypted file
  std::int64_t PayloadSize = 0;
};

// A file with no package header is an encrypted file; a package is read up to its End. Leaves
// the stream's position undefined; I/O failures throw.
InputProbe ProbeInput(Stream& input);

}  // namespace kestrane::frontend
