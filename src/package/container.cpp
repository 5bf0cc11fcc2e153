#include "package/container.h"

#include <array>
#include <cstring>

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

}  // namespace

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
