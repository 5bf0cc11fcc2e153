/*
 * Builds a package by appending to dest in order: the stub's remaining bytes, the header, the
 * payload and a four-byte trailer. The trailer holds the offset at which the header began. Header
 * fields are 16-bit little-endian words and length-prefixed strings. The payload is optionally
 * deflated into a temporary file before EncryptStream encrypts it into dest.
 */
#include "package/writer.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "engine/errors.h"

namespace kestrane {
namespace {

void WriteWord(Stream& dest, std::uint16_t value) {
  std::array<std::uint8_t, 2> b;
  StoreLE16(b.data(), value);
  dest.Write(b);
}

// The layout is a 16-bit length, the bytes, then one zero. For example, "ab" is stored as 02 00 61
// 62 00.
void WriteString(Stream& dest, const std::string& text, bool terminateEmpty) {
  if (text.size() > MaxHeaderString)
    throw Exception("a header string is longer than " + std::to_string(MaxHeaderString) + " bytes");
  WriteWord(dest, std::uint16_t(text.size()));
  // Here an empty string is just the word 00 00. With terminateEmpty it is 00 00 00.
  if (text.empty() && !terminateEmpty) return;
  dest.Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  const std::uint8_t terminator = 0;
  dest.Write(std::span(&terminator, 1));
}

// zlib at its best level from source (position to end) into dest.
void Deflate(Stream& source, Stream& dest) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) throw Exception("zlib could not start");
  // Releases zlib's state on every way out, including the throws below.
  struct End {
    z_stream& z;
    ~End() { deflateEnd(&z); }
  } end{z};
  // Heap buffers: a pack of a large file must not need a large stack.
  std::vector<std::uint8_t> in(32768), out(32768);
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const std::size_t n = source.Read(in);
    // A zero-byte read is taken as the end of source. From then on each deflate call is told to
    // finish.
    if (n == 0) flush = Z_FINISH;
    z.next_in = in.data();
    z.avail_in = uInt(n);
    int rc;
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw Exception("zlib compression failed");
      dest.Write(std::span(out.data(), out.size() - z.avail_out));
    } while (z.avail_out == 0);
    // Once finishing has been asked for, deflate must report the stream's end. Otherwise the
    // compressed data would be incomplete.
    if (flush == Z_FINISH && rc != Z_STREAM_END) throw Exception("zlib compression failed");
  }
}

}  // namespace

void WritePackageHeader(Stream& dest, const TPackageHeader& header) {
  WriteWord(dest, PackageMagic);
  WriteWord(dest, header.Flags);
  WriteString(dest, header.Subject, true);
  WriteString(dest, header.Sender, true);
  WriteString(dest, header.ThirdString, true);
  WriteString(dest, header.SaveName, false);
}

void WritePackageTrailer(Stream& dest, std::int64_t headerOffset) {
  // Only offsets 0 to 2^31-1 are accepted, so the unsigned cast below stores the value unchanged.
  if (headerOffset < 0 || headerOffset > std::numeric_limits<std::int32_t>::max())
    throw ETooLargeError("the package header lies beyond 2 GiB");
  std::array<std::uint8_t, 4> b;
  StoreLE32(b.data(), std::uint32_t(headerOffset));
  dest.Write(b);
}

void CompressAndEncrypt(Stream& plaintext, Stream& dest, const TKeyMaterial& key,
                        const EncryptOptions& options, bool compress, FileSystem& fs) {
  if (!compress) {
    EncryptStream(plaintext, dest, key, options, fs);
    return;
  }
  // Compression goes through a temporary file. After that file is filled, it is rewound to 0 so
  // that EncryptStream reads it from its start.
  TempFileGuard path(fs, fs.MakeTempFile("_pk"));
  std::unique_ptr<Stream> compressed = fs.Create(path.Path());
  Deflate(plaintext, *compressed);
  compressed->Seek(0);
  EncryptStream(*compressed, dest, key, options, fs);
}

void WritePackage(Stream& stub, const TPackageHeader& header, Stream& plaintext, Stream& dest,
                  const TKeyMaterial& key, const EncryptOptions& options, bool compress,
                  FileSystem& fs) {
  CopyBytes(stub, dest, stub.Size() - stub.Position());
  // Taken after the stub is copied, so the trailer points at the header. For example, a 50000-byte
  // stub written into an empty dest stores 50 C3 00 00.
  const std::int64_t headerOffset = dest.Position();
  WritePackageHeader(dest, header);
  CompressAndEncrypt(plaintext, dest, key, options, compress, fs);
  WritePackageTrailer(dest, headerOffset);
}

}  // namespace kestrane
