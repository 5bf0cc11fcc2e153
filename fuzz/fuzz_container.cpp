// The container readers on arbitrary bytes: they return false or throw EReadError (short file),
// never crash or read out of bounds, and agree with one another.
#include <cstdint>
#include <string>

#include "engine/errors.h"
#include "engine/memory_stream.h"
#include "fuzz_support.h"
#include "package/container.h"

using namespace kestrane;

namespace {

// Where a package lies, whatever its end: inside the file, and the pointer's own answer first.
void CheckLocation(testing::MemoryStream& s, std::size_t size) {
  // End must lie in [0, size]. It may stop short of the file only when Found is Extra, so with
  // size 100, End 80 requires Extra and End 100 forbids it.
  const PackageLocation where = LocatePackage(s);
  const auto length = std::int64_t(size);
  fuzz::Check(where.End >= 0 && where.End <= length, "a package ends inside the file");
  fuzz::Check((where.Found == PackageFound::Extra) == (where.End < length),
              "only a padded package ends before the file does");
  if (where.Found == PackageFound::Extra)
    fuzz::Check(where.HeaderOffset + 4 <= where.End,
                "a padded package's pointer follows its header");
  // LocateHeader may throw EReadError below four bytes, so the two locators are compared only from
  // four bytes on. When LocateHeader succeeds, LocatePackage must have found Whole, with the same
  // offset and flags.
  if (size >= 4) {
    std::int64_t offset = 0;
    TPackageFlags flags = 0;
    const bool located = LocateHeader(s, offset, flags);
    fuzz::Check(located == (where.Found == PackageFound::Whole),
                "the pointer's answer comes first");
    fuzz::Check(!located || (offset == where.HeaderOffset && flags == where.Flags),
                "the same header");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every reader below is preceded by Seek(offset), because the reader before it has moved the
  // stream's position.
  testing::MemoryStream s(testing::Bytes(data, data + size));
  CheckLocation(s, size);
  std::int64_t offset = 0;
  TPackageFlags flags = 0;
  bool found = false;
  try {
    found = LocateHeader(s, offset, flags);
  } catch (const EReadError&) {
    // The only read failure allowed here is on a file under four bytes.
    fuzz::Check(size < 4, "only a file under four bytes may fail to give its trailer");
    return 0;
  }
  if (!found) return 0;
  fuzz::Check(offset >= 0 && offset + 4 <= std::int64_t(size), "header offset inside the file");

  TPackageHeader header;
  s.Seek(offset);
  // The header's flags must equal the located flags only when the whole header reads.
  const bool whole = ReadPackageHeader(s, header);
  fuzz::Check(header.Flags == flags || !whole, "flags agree");

  std::string text;
  s.Seek(offset);
  // The subject and sender readers must match the full header when it reads, and they may still
  // succeed when it does not.
  const bool subject = ReadSubject(s, text);
  fuzz::Check(!whole || (subject && text == header.Subject), "subject agrees");
  s.Seek(offset);
  const bool sender = ReadSender(s, text);
  fuzz::Check(!whole || (sender && text == header.Sender), "sender agrees");
  s.Seek(offset);
  const bool saveName = ReadSaveName(s, text);
  fuzz::Check(whole == saveName, "the save name reader fails exactly when the header does");
  fuzz::Check(!whole || text == header.SaveName, "save name agrees");
  // This bound applies to whatever text the save name reader left, whether or not it succeeded.
  fuzz::Check(text.size() <= MaxHeaderString, "no string longer than its limit");

  std::int64_t payload = 0;
  s.Seek(offset);
  // The payload size may be read only after a readable header. The bytes after the size field,
  // plus the payload, plus the 4-byte trailer then make the file size: position 150 with payload
  // 46 gives 150 + 46 + 4 = 200.
  if (ReadPayloadSize(s, payload)) {
    fuzz::Check(whole, "payload size only after a readable header");
    fuzz::Check(s.Position() + payload + 4 == std::int64_t(size), "payload runs to the trailer");
  }
  return 0;
}
