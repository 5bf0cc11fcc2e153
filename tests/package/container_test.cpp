/*
 * Builds package files byte by byte and checks the container readers and the header writer against
 * them. A package is a stub, then a header (two magic bytes, a 16-bit flags word and four
 * length-prefixed strings), then a payload, then a 4-byte little-endian trailer giving the
 * header's offset. LocateHeader finds the header through the trailer. Each reader is then run from
 * that offset and must either produce the expected text or fail. ReadPayloadSize and
 * ReadPackageHeader must leave the stream at the first payload byte. The writer test checks that
 * WritePackageHeader emits exactly the bytes Header builds.
 */
#include "package/container.h"

#include <gtest/gtest.h>

#include <optional>

#include "engine/errors.h"
#include "engine/memory_stream.h"
#include "package/writer.h"

namespace kestrane::testing {
namespace {

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Little-endian 16-bit value: 0x1234 gives the bytes 0x34 then 0x12.
Bytes Word(std::uint16_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8)}; }

// A header string as stored: length, text, terminator (an empty one is just 0).
Bytes Str(std::string_view text) {
  // The length counts only the text, not the terminator, so "Anna" is stored as 04 00, the four
  // letters and 0.
  Bytes b = Word(std::uint16_t(text.size()));
  Append(b, ToBytes(text));
  b.push_back(0);
  return b;
}
// SaveName: an empty one has no terminator.
Bytes LastStr(std::string_view text) { return text.empty() ? Word(0) : Str(text); }

Bytes Header(std::uint16_t flags, std::string_view subject, std::string_view sender,
             std::string_view third, std::string_view saveName) {
  // The magic bytes come in the order the readers expect; swapping them makes the header
  // unrecognised.
  Bytes b = {0x0E, 0x7B};
  Append(b, Word(flags));
  Append(b, Str(subject));
  Append(b, Str(sender));
  Append(b, Str(third));
  Append(b, LastStr(saveName));
  return b;
}

// Stub, header, payload and a trailer naming the header's offset (or the offset given).
Bytes Package(std::size_t stubSize, const Bytes& header, std::size_t payloadSize,
              std::optional<std::int32_t> trailer = std::nullopt) {
  Bytes b(stubSize, 'M');
  Append(b, header);
  b.resize(b.size() + payloadSize, 0xA5);
  // The trailer defaults to the stub size, which is where the header starts. A negative offset is
  // written in two's complement, so -2 becomes FE FF FF FF.
  const std::uint32_t h = std::uint32_t(trailer.value_or(std::int32_t(stubSize)));
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(h >> (8 * i)));
  return b;
}

struct ReaderCase {
  const char* name;
  Bytes file;
  bool found;
  std::int64_t offset;
  std::uint16_t flags;
  // nullopt: that reader (and ReadPackageHeader) fails.
  std::optional<std::string> subject, sender, third, saveName;
  // nullopt means ReadPayloadSize is expected to fail.
  std::optional<std::int64_t> payloadSize;
};

std::vector<ReaderCase> ReaderCases() {
  using S = std::optional<std::string>;
  // These strings hold an embedded 0 byte. The case below expects the text to end at the 0 while
  // the whole stored length is still skipped, so the later fields line up.
  const std::string nul("Bud\0get", 7), nul2("x\0y", 3);
  Bytes cut = Header(0x37, "Report", "", "", "");
  cut.resize(13);  // magic, flags, Subject
  // Sender claims 100 bytes but only two follow before the trailer, so reading stops inside Sender
  // while Subject still reads.
  Append(cut, Word(100));
  Append(cut, ToBytes("An"));
  // Subject has length 0, but the byte after it is 01 rather than the 0 terminator, so even
  // Subject fails.
  Bytes noTerminator = {0x0E, 0x7B, 0x37, 0x00, 0x00, 0x00, 0x01};
  Append(noTerminator, Str("x"));
  Bytes tooLong = {0x0E, 0x7B, 0, 0};
  // 2049 bytes is one more than the 2048-byte string that an earlier case accepts.
  Append(tooLong, Str(std::string(2049, 'a')));
  return {
      // 4 + (2 + 6 + 1) + (2 + 4 + 1) + (2 + 1) + (2 + 10 + 1) = 36 header bytes.
      {"header of 36 bytes", Package(100, Header(0x37, "Report", "Anna", "", "report.doc"), 50),
       true, 100, 0x37, S("Report"), S("Anna"), S(""), S("report.doc"), 50},
      {"empty SaveName has no terminator", Package(64, Header(0x74, "notes", "", "", ""), 20), true,
       64, 0x74, S("notes"), S(""), S(""), S(""), 20},
      {"bits 7 to 15 of the flags are kept", Package(8, Header(0xFF8B, "a", "b", "c", "d"), 1),
       true, 8, 0xFF8B, S("a"), S("b"), S("c"), S("d"), 1},
      {"0 byte cuts the text, not the string",
       Package(16, Header(0x13, nul, nul2, "", "budget.txt"), 7), true, 16, 0x13, S("Bud"), S("x"),
       S(""), S("budget.txt"), 7},
      {"string of 2048 bytes", Package(4, Header(0, std::string(2048, 'q'), "", "", "n"), 3), true,
       4, 0, S(std::string(2048, 'q')), S(""), S(""), S("n"), 3},
      {"string longer than 2048 bytes fails",
       Package(4, tooLong, 10),
       true,
       4,
       0,
       {},
       {},
       {},
       {},
       {}},
      {"header cut inside Sender",
       Package(32, cut, 0),
       true,
       32,
       0x37,
       S("Report"),
       {},
       {},
       {},
       {}},
      {"empty Subject without its 0 byte",
       Package(5, noTerminator, 4),
       true,
       5,
       0x37,
       {},
       {},
       {},
       {},
       {}},
      {"big-endian magic is not recognised",
       [] {
         Bytes h = Header(0x37, "a", "b", "", "c");
         // Reversing the two magic bytes is enough for LocateHeader to report not found.
         std::swap(h[0], h[1]);
         return Package(10, h, 10);
       }(),
       false,
       0,
       0,
       {},
       {},
       {},
       {},
       {}},
      {"trailer points past the end",
       Package(10, Header(0x37, "a", "b", "", "c"), 10, 5000),
       false,
       0,
       0,
       {},
       {},
       {},
       {},
       {}},
      {"trailer points before the start",
       Package(10, Header(0x37, "a", "b", "", "c"), 10, -2),
       false,
       0,
       0,
       {},
       {},
       {},
       {},
       {}},
      {"four bytes and nothing else", Bytes{0, 0, 0, 0}, false, 0, 0, {}, {}, {}, {}, {}},
  };
}

TEST(ContainerReaders, ReadTheHeaderAsLaidOut) {
  for (const ReaderCase& c : ReaderCases()) {
    SCOPED_TRACE(c.name);
    MemoryStream s(c.file);
    std::int64_t offset = -1;
    // These are sentinels: when nothing is found, LocateHeader must leave both outputs unchanged.
    TPackageFlags flags = 0xBEEF;
    ASSERT_EQ(LocateHeader(s, offset, flags), c.found);
    if (!c.found) {
      EXPECT_EQ(flags, 0xBEEF) << "flags must be left untouched";
      EXPECT_EQ(offset, -1);
      continue;
    }
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(flags, c.flags);

    // Each reader starts from the header offset and must skip the earlier fields itself. text
    // starts as "stale" and is compared only when the read succeeds.
    const auto check = [&](auto reader, const std::optional<std::string>& want, const char* what) {
      s.Seek(offset);
      std::string text = "stale";
      const bool ok = reader(s, text);
      EXPECT_EQ(ok, want.has_value()) << what;
      if (ok && want) {
        EXPECT_EQ(text, *want) << what;
      }
    };
    check(ReadSubject, c.subject, "Subject");
    check(ReadSender, c.sender, "Sender");
    check(ReadThirdString, c.third, "ThirdString");
    check(ReadSaveName, c.saveName, "SaveName");

    s.Seek(offset);
    std::int64_t payload = -1;
    ASSERT_EQ(ReadPayloadSize(s, payload), c.payloadSize.has_value());
    if (c.payloadSize) {
      EXPECT_EQ(payload, *c.payloadSize);
      // The first payload byte is at file size minus trailer minus payload. In the 36-byte case
      // the file is 100 + 36 + 50 + 4 = 190 bytes, so the position must be 190 - 4 - 50 = 136.
      EXPECT_EQ(s.Position(), s.Size() - 4 - payload) << "left at the first payload byte";
    }

    s.Seek(offset);
    TPackageHeader header;
    // ReadPackageHeader succeeds exactly when SaveName, the last field, can be read.
    ASSERT_EQ(ReadPackageHeader(s, header), c.saveName.has_value());
    if (c.saveName) {
      EXPECT_EQ(header.Magic, PackageMagic);
      EXPECT_EQ(header.Flags, c.flags);
      EXPECT_EQ(header.Subject, *c.subject);
      EXPECT_EQ(header.Sender, *c.sender);
      EXPECT_EQ(header.ThirdString, *c.third);
      EXPECT_EQ(header.SaveName, *c.saveName);
      EXPECT_EQ(s.Position(), s.Size() - 4 - *c.payloadSize);
    }
  }
}

TEST(ContainerReaders, FileShorterThanTheTrailerThrows) {
  // Files of 0 to 3 bytes cannot even hold the trailer, so LocateHeader throws. A 4-byte file
  // instead returns not found.
  for (std::size_t n = 0; n < 4; ++n) {
    MemoryStream s(Bytes(n, 0x0E));
    std::int64_t offset = 0;
    TPackageFlags flags = 0;
    EXPECT_THROW(LocateHeader(s, offset, flags), EReadError) << n << " bytes";
  }
}

TEST(PackageWriter, WritesTheLayoutTheReadersExpect) {
  struct Case {
    TPackageHeader header;
    Bytes expected;
  };
  const Case cases[] = {
      {{0, 0x37, "Report", "Anna", "", "report.doc"},
       Header(0x37, "Report", "Anna", "", "report.doc")},
      {{0, 0x74, "notes", "", "", ""}, Header(0x74, "notes", "", "", "")},
  };
  for (const Case& c : cases) {
    MemoryStream s;
    WritePackageHeader(s, c.header);
    EXPECT_EQ(s.Data(), c.expected);
  }
  // Confirms the 36-byte count worked out above the first reader case.
  EXPECT_EQ(Header(0x37, "Report", "Anna", "", "report.doc").size(), 36u);

  MemoryStream s;
  TPackageHeader tooLong;
  // One byte over MaxHeaderString in Sender makes the writer throw.
  tooLong.Sender.assign(MaxHeaderString + 1, 's');
  EXPECT_THROW(WritePackageHeader(s, tooLong), Exception);
}

}  // namespace
}  // namespace kestrane::testing
