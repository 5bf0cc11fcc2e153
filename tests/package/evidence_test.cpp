/*
 * Checks how decryption evidence is judged, in three ways. A table of decryption results goes to
 * Judge and JudgeBeforePassword. Trailers are read by InspectStream at the end of real encrypted
 * streams. Packages are found by LocatePackage after a program image. All inputs are built in
 * memory and read through MemoryStream, and the expected verdicts are what the judging code must
 * reproduce. The trailer test also decrypts the displaced and damaged cases through PayloadView
 * and DecryptStream, so what InspectStream reports is tied to what the engine then reads.
 */
#include "package/evidence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/memory_stream.h"
#include "engine/program_stub.h"
#include "engine/stream_helpers.h"

namespace kestrane::testing {
namespace {

using T = TrailerEvidence;

// The table of docs/formats.md, section 6, row by row: what the decryption saw, and the verdict.
TEST(Evidence, OneJudgementForEveryCombination) {
  // The eight fields after Name are inputs to a DecryptResult and to Judge, and the five from What
  // on are the expected Judgement.
  struct Row {
    const char* Name;
    T Trailer;
    std::int64_t Extra;  // after a displaced trailer
    bool Check;          // a password check value
    DecryptOutcome Outcome;
    std::int32_t Code;
    bool Digest;  // a digest matched
    Decoded Decoding;
    // These are bytes after the whole package, passed to Judge apart from the DecryptResult. The
    // row with 4096 expects them in IgnoredAfterEnd, just as the displaced trailer's 7 are.
    std::int64_t ContainerExtra;
    // Ignored is compared with IgnoredAfterEnd and Markers with MarkersDamaged only in Whole rows.
    // DigestMatched is compared only in Unproven rows.
    Verdict What;
    std::int64_t Ignored;
    bool AfterData, Markers, DigestMatched;
  };
  // In these rows a non-Ok outcome settles the verdict. EngineError with code -8 gives
  // DigestMismatch when the trailer is Intact or Damaged, but EngineFailed when there is none.
  // Empty wins even over an intact trailer with a matching digest.
  const std::vector<Row> rows = {
      {"whole", T::Intact, 0, true, DecryptOutcome::Ok, 0, true, Decoded::Inflated, 0,
       Verdict::Whole, 0, false, false, true},
      {"whole, stored", T::Intact, 0, true, DecryptOutcome::Ok, 0, true, Decoded::PassedThrough, 0,
       Verdict::Whole, 0, false, false, true},
      {"bytes after the trailer", T::Displaced, 7, true, DecryptOutcome::Ok, 0, true,
       Decoded::Inflated, 0, Verdict::Whole, 7, false, false, true},
      {"bytes after the package", T::Intact, 0, true, DecryptOutcome::Ok, 0, true,
       Decoded::Inflated, 4096, Verdict::Whole, 4096, false, false, true},
      {"damaged markers, the digest matches", T::Damaged, 0, true, DecryptOutcome::Ok, 0, true,
       Decoded::Inflated, 0, Verdict::Whole, 0, false, true, true},
      // the digest leaves a stream's header to its check value
      {"no check value, stored", T::Intact, 0, false, DecryptOutcome::Ok, 0, true,
       Decoded::PassedThrough, 0, Verdict::Unproven, 0, false, false, true},
      {"no check value, compressed", T::Intact, 0, false, DecryptOutcome::Ok, 0, true,
       Decoded::Inflated, 0, Verdict::Whole, 0, false, false, true},
      {"no digest, compressed", T::None, 0, true, DecryptOutcome::Ok, 0, false, Decoded::Inflated,
       0, Verdict::LikelyWhole, 0, false, false, false},
      {"no digest, bytes after the compressed data", T::None, 0, true, DecryptOutcome::Ok, 0, false,
       Decoded::InflatedWithExtra, 0, Verdict::LikelyWhole, 0, true, false, false},
      {"no digest, stored", T::None, 0, true, DecryptOutcome::Ok, 0, false, Decoded::PassedThrough,
       0, Verdict::Unproven, 0, false, false, false},
      {"the digest does not match", T::Intact, 0, true, DecryptOutcome::EngineError, -8, false,
       Decoded::PassedThrough, 0, Verdict::DigestMismatch, 0, false, false, false},
      {"a damaged trailer's digest does not match", T::Damaged, 0, true,
       DecryptOutcome::EngineError, -8, false, Decoded::PassedThrough, 0, Verdict::DigestMismatch,
       0, false, false, false},
      {"an unknown algorithm", T::None, 0, false, DecryptOutcome::EngineError, -8, false,
       Decoded::PassedThrough, 0, Verdict::EngineFailed, 0, false, false, false},
      {"too small", T::None, 0, true, DecryptOutcome::EngineError, -6, false,
       Decoded::PassedThrough, 0, Verdict::EngineFailed, 0, false, false, false},
      {"wrong password", T::Intact, 0, true, DecryptOutcome::WrongPassword, -14, false,
       Decoded::PassedThrough, 0, Verdict::WrongPassword, 0, false, false, false},
      {"compressed data break off", T::None, 0, true, DecryptOutcome::DamagedCompression, 0, false,
       Decoded::Damaged, 0, Verdict::DamagedCompression, 0, false, false, false},
      {"nothing decrypted", T::Intact, 0, true, DecryptOutcome::Empty, 0, true, Decoded::Inflated,
       0, Verdict::Empty, 0, false, false, false},
  };
  // Each row fills only these DecryptResult fields, and every other field keeps its default value.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    DecryptResult r;
    r.Outcome = row.Outcome;
    r.EngineCode = row.Code;
    r.Stream.Trailer = row.Trailer;
    r.Stream.Extra = row.Extra;
    r.Stream.HasCheckValue = row.Check;
    r.DigestMatched = row.Digest;
    r.Decoding = row.Decoding;
    // For "bytes after the package", Stream.Extra is 0 and ContainerExtra is 4096, and the row
    // expects an IgnoredAfterEnd of 4096, so Judge must take the container's count into account.
    const Judgement j = Judge(r, row.ContainerExtra);
    EXPECT_EQ(j.What, row.What);
    // End-of-data counts and damaged markers are compared only when the verdict is Whole. In the
    // failing rows these fields are left unchecked.
    if (row.What == Verdict::Whole) {
      EXPECT_EQ(j.IgnoredAfterEnd, row.Ignored);
      EXPECT_EQ(j.MarkersDamaged, row.Markers);
    }
    // IgnoredAfterData is checked in every row, and only the InflatedWithExtra row expects it
    // true.
    EXPECT_EQ(j.IgnoredAfterData, row.AfterData);
    // PasswordChecked must mirror HasCheckValue in every row, whatever the verdict.
    EXPECT_EQ(j.PasswordChecked, row.Check);
    // The stored stream without a check value expects DigestMatched true, and the stored stream
    // without a digest expects false.
    if (row.What == Verdict::Unproven) {
      EXPECT_EQ(j.DigestMatched, row.DigestMatched);
    }
  }
  // Before the password, only a missing end counts.
  EXPECT_EQ(JudgeBeforePassword(PackageFound::Cut, T::None), Verdict::Incomplete);
  // A trailer cut short is enough for Incomplete, just as a package cut short is.
  EXPECT_EQ(JudgeBeforePassword(PackageFound::None, T::Cut), Verdict::Incomplete);
  // With bytes after the package and any trailer that is not cut, JudgeBeforePassword gives a
  // result that tests false.
  for (const T t : {T::Intact, T::Displaced, T::Damaged, T::None})
    EXPECT_FALSE(JudgeBeforePassword(PackageFound::Extra, t));
}

// Appends more to a copy of b. Because b is taken by value, the caller's bytes stay as they were.
Bytes With(Bytes b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
  return b;
}

// What the end of a stream shows, whatever it was given: the trailer found where it is, with the
// bytes after it counted.
TEST(Evidence, TheEndOfAStreamShowsItsTrailer) {
  // stream and bare encrypt the same 300 bytes under the same key and differ only in the last
  // option. bare is the case expected to show no trailer at all.
  const TKeyMaterial key = DeriveKeyMaterial("k");
  const Bytes stream = Encrypt(Pattern(300), key, Options(AlgTwofish, 1, true));
  const Bytes bare = Encrypt(Pattern(300), key, Options(AlgTwofish, 1, false));
  // Copies stream with bit 0x10 flipped in the byte fromEnd places from its end, where fromEnd 1
  // is the last byte.
  const auto flipped = [&](std::size_t fromEnd) {
    Bytes b = stream;
    b[b.size() - fromEnd] ^= 0x10;
    return b;
  };
  struct Case {
    const char* Name;
    Bytes File;
    T Trailer;
    std::int64_t Extra;
  };
  // The cut offsets place the trailer within the last 80 bytes. Dropping 80 bytes leaves None,
  // while dropping 76 or 40 leaves part of it and gives Cut.
  const std::vector<Case> cases = {
      {"intact", stream, T::Intact, 0},
      {"one byte after it", With(stream, {0}), T::Displaced, 1},
      {"4 KiB of its own marker after it", With(stream, Bytes(4096, 'h')), T::Displaced, 4096},
      {"a bit of its leading marker", flipped(80), T::Damaged, 0},
      {"a bit of its trailing length", flipped(5), T::Damaged, 0},
      {"cut inside it", Bytes(stream.begin(), stream.end() - 40), T::Cut, 0},
      {"cut just past its marker", Bytes(stream.begin(), stream.end() - 76), T::Cut, 0},
      {"cut before it", Bytes(stream.begin(), stream.end() - 80), T::None, 0},
      {"none", bare, T::None, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryStream in(c.File);
    const StreamInfo info = InspectStream(in);
    EXPECT_EQ(info.Trailer, c.Trailer);
    EXPECT_EQ(info.Extra, c.Extra);
    // The engine reads the stream as the evidence says: the whole stream, its digest checked.
    if (c.Trailer == T::Displaced || c.Trailer == T::Damaged) {
      MemoryStream source(c.File);
      // The view's Size must equal the original stream's, leaving out the 1 or 4096 appended
      // bytes.
      PayloadView view(source);
      EXPECT_EQ(view.Size(), std::int64_t(stream.size()));
      MemoryFileSystem fs;
      MemoryStream out;
      bool matched = false;
      // DecryptStream must return 0 and set matched through the second member of its last
      // argument, so a flipped marker or length bit must not spoil the digest.
      EXPECT_EQ(DecryptStream(view, out, key, {}, fs, {nullptr, &matched}), 0);
      EXPECT_TRUE(matched);
      EXPECT_EQ(out.Data(), Pattern(300));
    }
  }
}

// Appends a 12-byte header, 200 filler bytes and four bytes holding stub.size() to the stub.
// LocatePackage is expected to report that value as HeaderOffset.
Bytes Package(const Bytes& stub) {
  Bytes b = stub;
  const Bytes header = {0x0E, 0x7B, 0x37, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), header.begin(), header.end());
  b.insert(b.end(), 200, 0xAE);
  // Byte i takes bits 8i to 8i+7 of the size, least significant byte first.
  for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(stub.size() >> (8 * i)));
  return b;
}

TEST(Evidence, APackageIsFoundAfterTheProgramWhereverItEnds) {
  const Bytes stub = ProgramStub();
  const Bytes whole = Package(stub);
  struct Case {
    const char* Name;
    Bytes File;
    PackageFound Found;
    std::int64_t End;
  };
  // End is where the package ends, or where the file ends when nothing is found. For "padded" it
  // stops before the 100 zero bytes.
  const std::vector<Case> cases = {
      {"whole", whole, PackageFound::Whole, std::int64_t(whole.size())},
      {"padded", With(whole, Bytes(100, 0)), PackageFound::Extra, std::int64_t(whole.size())},
      {"cut by a byte", Bytes(whole.begin(), whole.end() - 1), PackageFound::Cut,
       std::int64_t(whole.size() - 1)},
      {"cut to its header", Bytes(whole.begin(), whole.begin() + 0x304), PackageFound::Cut, 0x304},
      {"the program alone", stub, PackageFound::None, std::int64_t(stub.size())},
      {"the program cut short", Bytes(stub.begin(), stub.end() - 1), PackageFound::Cut,
       std::int64_t(stub.size() - 1)},
      // Not a program: what follows its start is no package of the sending side's.
      {"no program", Bytes(whole.begin() + 2, whole.end() - 1), PackageFound::None,
       std::int64_t(whole.size() - 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    MemoryStream in(c.File);
    const PackageLocation where = LocatePackage(in);
    EXPECT_EQ(where.Found, c.Found);
    EXPECT_EQ(where.End, c.End);
    // HeaderOffset and Flags are checked only when something was found and End reaches at least
    // the program's end. The program cut short is Cut but has no header to check.
    if (c.Found != PackageFound::None && c.End >= std::int64_t(stub.size())) {
      EXPECT_EQ(where.HeaderOffset, std::int64_t(stub.size()));
      EXPECT_EQ(where.Flags, 0x37);
    }
  }
  MemoryStream program(stub);
  // ProgramImageEnd on the bare program gives exactly its length, the same offset at which
  // packages are expected.
  EXPECT_EQ(ProgramImageEnd(program), std::int64_t(stub.size()));
}

}  // namespace
}  // namespace kestrane::testing
