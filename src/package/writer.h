#pragma once
// The encrypting side of the container: package header, payload and trailer, and the payload
// itself (zlib at its best level, then the stream engine's encryption). Used by the command-line
// tool's pack command and by tests; the Windows program does not link it.
#include <cstdint>

#include "engine/encrypt_stream.h"
#include "engine/key_material.h"
#include "engine/stream.h"
#include "package/container.h"

namespace kestrane {

// Writes the header at dest's position: the magic (stored 0E 7B), header.Flags and the four
// strings, an empty SaveName without its terminator. header.Magic is not consulted. Throws
// Exception for a string longer than MaxHeaderString.
void WritePackageHeader(Stream& dest, const TPackageHeader& header);

// Appends the four-byte pointer to the header. Throws ETooLargeError when the offset does not
// fit the format's signed 32 bits.
void WritePackageTrailer(Stream& dest, std::int64_t headerOffset);

// Compresses plaintext (current position to end) with zlib at its best level, unless compress is
// false, and encrypts the result into dest at its position.
void CompressAndEncrypt(Stream& plaintext, Stream& dest, const TKeyMaterial& key,
                        const EncryptOptions& options, bool compress, FileSystem& fs);

// A whole package into dest, from its position: the stub program (current position to end), the
// header, the encrypted payload, the trailer.
void WritePackage(Stream& stub, const TPackageHeader& header, Stream& plaintext, Stream& dest,
                  const TKeyMaterial& key, const EncryptOptions& options, bool compress,
                  FileSystem& fs);

}  // namespace kestrane
