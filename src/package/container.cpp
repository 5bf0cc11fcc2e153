#include "package/container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "engine/errors.h"

namespace kestrane {
namespace {

std::uint16_t ReadWord(Stream& s) {
  std::array<std::uint8_t, 2> b;
  ReadExact(s, b);
  return LoadLE16(b.data());
}

// Text bytes plus terminator: a 2048-byte string and its 0 byte.
using StringBuffer = std::array<std::uint8_t, MaxHeaderString + 1>;

// Reads L + 1 bytes (text and terminator) and keeps the text up to its first 0 byte. A length
// beyond the buffer is refused rather than skipped: no writer makes one.
void ReadStringBody(Stream& s, std::uint16_t length, std::string& text) {
  if (length > MaxHeaderString) throw EReadError("header string too long");
  StringBuffer buffer;
  const std::span<std::uint8_t> body(buffer.data(), std::size_t(length) + 1);
  ReadExact(s, body);
  const void* nul = std::memchr(body.data(), 0, length);
  const std::size_t n =
      nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - body.data()) : length;
  text.assign(reinterpret_cast<const char*>(body.data()), n);
}

// Subject, Sender and ThirdString: an empty one still has its 0 byte.
bool ReadStringThrowing(Stream& s, std::string& text) {
  text.clear();
  const std::uint16_t length = ReadWord(s);
  if (length > 0) {
    ReadStringBody(s, length, text);
    return true;
  }
  std::array<std::uint8_t, 1> terminator;
  ReadExact(s, terminator);
  return terminator[0] == 0;
}

// SaveName: an empty one ends right after its length field.
void ReadLastStringThrowing(Stream& s, std::string& text) {
  text.clear();
  const std::uint16_t length = ReadWord(s);
  if (length > 0) ReadStringBody(s, length, text);
}

bool ReadMagicAndFlagsThrowing(Stream& s, TPackageFlags& flags) {
  if (ReadWord(s) != PackageMagic) return false;
  flags = ReadWord(s);
  return true;
}

// Runs a reader; any failure inside it is a false result.
template <class F>
bool Guarded(F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return false;
  }
}

// Reads up to buffer.size() bytes at offset (none past the end); the count read.
std::size_t ReadAt(Stream& s, std::int64_t offset, std::span<std::uint8_t> buffer) {
  s.Seek(offset);
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::size_t got = s.Read(buffer.subspan(done));
    if (got == 0) break;
    done += got;
  }
  return done;
}

// The pointer to headerOffset nearest the end of s, with at least one byte after it: a package
// whose end was padded. None when no such pointer is within DisplacedPointerSearch of the end.
std::optional<std::int64_t> DisplacedPointer(Stream& s, std::int64_t headerOffset) {
  const std::int64_t size = s.Size();
  const std::int64_t from = std::max(headerOffset, size - DisplacedPointerSearch);
  std::vector<std::uint8_t> end(std::size_t(size - from));
  end.resize(ReadAt(s, from, end));
  const auto target = std::uint32_t(headerOffset);
  for (std::size_t at = end.size() >= 5 ? end.size() - 5 : 0; end.size() >= 5;) {
    if (LoadLE32(end.data() + at) == target) return from + std::int64_t(at) + 4;
    if (at-- == 0) break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> ProgramImageEnd(Stream& s) {
  std::array<std::uint8_t, 64> dos{};
  if (ReadAt(s, 0, dos) != dos.size() || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
  const std::int64_t pe = LoadLE32(dos.data() + 0x3C);
  // The signature, the file header and the optional header up to its first 16 directories.
  std::array<std::uint8_t, 24 + 240> head{};
  const std::size_t got = ReadAt(s, pe, head);
  if (got < 24 || std::memcmp(head.data(), "PE\0\0", 4) != 0) return std::nullopt;
  const std::uint16_t sections = LoadLE16(head.data() + 6);
  const std::uint32_t symbols = LoadLE32(head.data() + 12);
  const std::uint32_t symbolCount = LoadLE32(head.data() + 16);
  const std::uint16_t optionalSize = LoadLE16(head.data() + 20);
  std::int64_t end = 0;
  // The certificate table is the fifth directory, given as a file offset and a size.
  const std::uint16_t magic = optionalSize >= 2 ? LoadLE16(head.data() + 24) : 0;
  const std::size_t certificate = magic == 0x20B ? 24 + 112 + 32 : 24 + 96 + 32;
  if ((magic == 0x10B || magic == 0x20B) &&
      certificate + 8 <= std::min<std::size_t>(got, 24 + optionalSize))
    end =
        std::int64_t(LoadLE32(head.data() + certificate)) + LoadLE32(head.data() + certificate + 4);
  for (std::uint16_t i = 0; i < sections; ++i) {
    std::array<std::uint8_t, 40> section{};
    if (ReadAt(s, pe + 24 + optionalSize + 40 * std::int64_t(i), section) != section.size())
      return std::nullopt;
    end =
        std::max(end, std::int64_t(LoadLE32(section.data() + 20)) + LoadLE32(section.data() + 16));
  }
  if (symbols != 0) {
    // The symbol table, then the string table, which opens with its own size.
    const std::int64_t strings = std::int64_t(symbols) + 18 * std::int64_t(symbolCount);
    std::array<std::uint8_t, 4> size{};
    const std::int64_t tableSize = ReadAt(s, strings, size) == 4 ? LoadLE32(size.data()) : 0;
    end = std::max(end, strings + tableSize);
  }
  return end;
}

PackageLocation LocatePackage(Stream& s) {
  PackageLocation where;
  const std::int64_t size = s.Size();
  where.End = size;
  if (size >= 4 && LocateHeader(s, where.HeaderOffset, where.Flags)) {
    where.Found = PackageFound::Whole;
    return where;
  }
  const std::optional<std::int64_t> image = ProgramImageEnd(s);
  if (!image || *image <= 0) return where;
  // A program whose own image runs past the end was cut short, its package (if any) with it.
  if (*image > size) {
    where.Found = PackageFound::Cut;
    where.HeaderOffset = *image;
    return where;
  }
  if (*image > size - 4) return where;
  TPackageFlags flags = DefaultFlags;
  if (!Guarded([&] {
        s.Seek(*image);
        return ReadMagicAndFlagsThrowing(s, flags);
      }))
    return where;
  where.HeaderOffset = *image;
  where.Flags = flags;
  if (const std::optional<std::int64_t> end = DisplacedPointer(s, *image)) {
    where.Found = PackageFound::Extra;
    where.End = *end;
  } else {
    where.Found = PackageFound::Cut;
  }
  return where;
}

bool LocateHeader(Stream& s, std::int64_t& headerOffset, TPackageFlags& flags) {
  // The trailer read is deliberately not guarded: a file too short to hold one is the caller's
  // read error.
  const std::int64_t size = s.Size();
  if (size < 4) throw EReadError();
  s.Seek(size - 4);
  std::array<std::uint8_t, 4> trailer;
  ReadExact(s, trailer);
  const std::int64_t offset = std::int32_t(LoadLE32(trailer.data()));
  const bool found = Guarded([&] {
    if (offset < 0 || offset >= size) return false;
    s.Seek(offset);
    return ReadMagicAndFlagsThrowing(s, flags);
  });
  if (found) headerOffset = offset;
  return found;
}

bool ReadMagicAndFlags(Stream& s, TPackageFlags& flags) {
  return Guarded([&] { return ReadMagicAndFlagsThrowing(s, flags); });
}

bool ReadHeaderString(Stream& s, std::string& text) {
  return Guarded([&] { return ReadStringThrowing(s, text); });
}

bool ReadSubject(Stream& s, std::string& subject) {
  TPackageFlags scratch = 0;
  return ReadMagicAndFlags(s, scratch) && ReadHeaderString(s, subject);
}

bool ReadSender(Stream& s, std::string& sender) {
  std::string scratch;
  return ReadSubject(s, scratch) && ReadHeaderString(s, sender);
}

bool ReadThirdString(Stream& s, std::string& third) {
  std::string scratch;
  return ReadSender(s, scratch) && ReadHeaderString(s, third);
}

bool ReadSaveName(Stream& s, std::string& saveName) {
  std::string scratch;
  if (!ReadThirdString(s, scratch)) return false;
  return Guarded([&] {
    ReadLastStringThrowing(s, saveName);
    return true;
  });
}

bool ReadPayloadSize(Stream& s, std::int64_t& size) {
  std::string scratch;
  if (!ReadSaveName(s, scratch)) return false;
  return Guarded([&] {
    size = s.Size() - s.Position() - 4;
    return true;
  });
}

bool ReadPackageHeader(Stream& s, TPackageHeader& header) {
  return Guarded([&] {
    TPackageHeader h;
    h.Magic = ReadWord(s);
    if (h.Magic != PackageMagic) return false;
    h.Flags = ReadWord(s);
    if (!ReadStringThrowing(s, h.Subject) || !ReadStringThrowing(s, h.Sender) ||
        !ReadStringThrowing(s, h.ThirdString))
      return false;
    ReadLastStringThrowing(s, h.SaveName);
    header = std::move(h);
    return true;
  });
}

}  // namespace kestrane
