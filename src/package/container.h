#pragma once
// The package appended to the program's executable: header, payload, and the four-byte pointer
// back to the header; the readers the front ends and the pipeline use.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/stream.h"

namespace kestrane {

using TPackageFlags = std::uint16_t;
enum : TPackageFlags {
  ShowOpenAfter = 0x0001,
  OpenAfterChecked = 0x0002,
  AskSaveLocation = 0x0004,
  DeleteOutputAtExit = 0x0008,
  FileMode = 0x0010,
  SaveInCurrentDir = 0x0020,
  HideDownload = 0x0040,
};
// What the front end uses when there is no header (an encrypted file opened directly).
inline constexpr TPackageFlags DefaultFlags = 0x0037;
inline constexpr std::uint16_t PackageMagic = 0x7B0E;  // stored as 0E 7B
inline constexpr std::size_t MaxHeaderString = 2048;

// Header strings are 8-bit text in the sender's ANSI code page, as stored (cut at a 0 byte).
struct TPackageHeader {
  std::uint16_t Magic = 0;
  TPackageFlags Flags = 0;
  std::string Subject;
  std::string Sender;
  std::string ThirdString;
  std::string SaveName;
};

// Reads the trailer at the end of the stream, then the magic and flags at the offset it names.
// True with headerOffset and flags set when found; false leaves flags untouched (the caller then
// uses offset 0). A stream shorter than four bytes throws EReadError.
bool LocateHeader(Stream& s, std::int64_t& headerOffset, TPackageFlags& flags);

// Where a package lies in a file, for a file that is one even when its end is not as the
// sending side left it.
enum class PackageFound {
  None,   // no package: an encrypted file, or a program alone
  Whole,  // its pointer ends the file
  Extra,  // its pointer is followed by bytes that are none of it (End says where it ends)
  Cut,    // a program with a package header after its image and no pointer to it, or a program
          // whose image runs past the end: the end of the file is missing
};
struct PackageLocation {
  PackageFound Found = PackageFound::None;
  std::int64_t HeaderOffset = 0;
  TPackageFlags Flags = DefaultFlags;
  std::int64_t End = 0;  // the package's last byte + 1: the file's size unless Extra
};
// How far before the end of a file the pointer of a package with bytes after it is looked for.
inline constexpr std::int64_t DisplacedPointerSearch = 65536;

// LocateHeader first; failing that, a package header right after the image of the program the
// file starts with (where the sending side appends it) tells a package whose end is not where
// the pointer should be. Never throws for what the file holds; I/O failures throw.
PackageLocation LocatePackage(Stream& s);

// The end of the image of the Windows program a file starts with (its sections, symbols and
// certificate): where the sending side appends a package. None when the file starts with none.
std::optional<std::int64_t> ProgramImageEnd(Stream& s);

// Each reader starts at the stream's current position, which the caller has set to the header
// offset, reads the header again from its first byte, and never throws. A string longer than
// MaxHeaderString fails its reader.
bool ReadMagicAndFlags(Stream& s, TPackageFlags& flags);
bool ReadHeaderString(Stream& s, std::string& text);
bool ReadSubject(Stream& s, std::string& subject);
bool ReadSender(Stream& s, std::string& sender);
bool ReadThirdString(Stream& s, std::string& third);
bool ReadSaveName(Stream& s, std::string& saveName);
// Leaves the stream at the first payload byte; size = stream size - position - 4.
bool ReadPayloadSize(Stream& s, std::int64_t& size);

// The whole header from the stream's current position (the header offset), in one pass; leaves
// the stream at the first payload byte. header is untouched when it fails.
bool ReadPackageHeader(Stream& s, TPackageHeader& header);

}  // namespace kestrane
