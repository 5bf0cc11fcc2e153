// Every way a file can reach the recipient damaged: cut at every length, padded, each bit flipped,
// over small files of each algorithm and form, run through the shared layer as every front end
// runs them. No damaged file may end as a success unless its result is the plaintext, and what
// is said of a result must be true.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/memory_stream.h"
#include "engine/program_stub.h"
#include "engine/stream_helpers.h"
#include "frontend/conclusion.h"
#include "frontend/decrypt_flow.h"
#include "frontend/opening.h"
#include "frontend/texts.h"
#include "memory_peer.h"
#include "package/writer.h"

namespace kestrane::frontend {
namespace {

using testing::Bytes;
using testing::MemoryFileSystem;
using testing::MemoryStream;
using testing::ProgramStub;

const BuiltInTexts kTexts;

struct Sample {
  std::string Name;
  Bytes File;
  Bytes Plain;
  bool Package;
  // Stored data without a password check: the digest leaves the start of the stream
  // uncovered, so even the whole file is published as unproven.
  bool StartUncovered;
  Ending Whole() const { return StartUncovered ? Ending::PublishedUnproven : Ending::Published; }
  Ending Despite() const {
    return StartUncovered ? Ending::PublishedUnproven : Ending::PublishedDespiteDamage;
  }
};

// Words from a fixed generator: they compress.
Bytes Text(std::size_t size) {
  static const char* const words[] = {"harbour ", "light ", "seven ", "north ", "tide ", "\n"};
  Bytes out;
  for (std::uint32_t x = 99; out.size() < size;) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 6];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

const TKeyMaterial& Key() {
  static const TKeyMaterial key = DeriveKeyMaterial("Harbour-Lights 7");
  return key;
}

Sample Make(std::uint8_t algorithm, bool compress, bool package, std::uint8_t version = 1) {
  Sample s;
  s.Plain = compress ? Text(500) : testing::Pattern(200);
  s.Package = package;
  s.StartUncovered = version == 0 && !compress;
  s.Name = std::string(AlgorithmName(algorithm)) + (compress ? ", compressed" : ", stored") +
           (package ? ", package" : ", encrypted file") +
           (version == 0 ? ", no password check" : "");
  EncryptOptions options = testing::Options(algorithm, version, true);
  MemoryFileSystem fs;
  MemoryStream plain(s.Plain), out;
  if (package) {
    TPackageHeader h;
    h.Flags = 0x0037;
    h.Subject = "Minutes";
    h.Sender = "Ada";
    h.SaveName = "minutes.txt";
    MemoryStream stub(ProgramStub());
    WritePackage(stub, h, plain, out, Key(), options, compress, fs);
  } else {
    CompressAndEncrypt(plain, out, Key(), options, compress, fs);
  }
  s.File = out.Data();
  return s;
}

std::vector<Sample> Samples() {
  std::vector<Sample> all;
  for (const std::uint8_t algorithm :
       {AlgBlowfish, AlgTwofish, AlgRijndael, AlgByteCipher, AlgByteCipherTwoPass})
    for (const bool compress : {true, false})
      for (const bool package : {false, true}) all.push_back(Make(algorithm, compress, package));
  // Without a password check, only the whole decryption tells the key.
  all.push_back(Make(AlgRijndael, true, false, 0));
  all.push_back(Make(AlgByteCipher, false, true, 0));
  return all;
}

struct Outcome {
  EndingFacts Ending;
  Conclusion Told;
  Bytes Published;
  bool WasPublished = false;
};

Outcome Decrypt(const Bytes& file) {
  MemoryStream in(file);
  MemoryFileSystem fs;
  MemoryResults results;
  Peer peer(results.steps);
  peer.places = {To("out")};
  const Opened opened = OpenInput(
      in, "in.ombx", [](std::string_view s) { return std::string(s); }, kTexts);
  const FlowResult flow = RunDecryption(in, opened, {Key(), false}, peer, fs, results);
  EXPECT_TRUE(fs.Files().empty()) << "a temporary file was left behind";
  return {flow.Ending, Conclude(flow.Ending, kTexts), results.files["out"], flow.Published()};
}

// What every run must keep to, whatever was done to the file: a success gives the plaintext,
// nothing is published by an ending that says it is not, and what is said to have been ignored
// is what was appended.
void ExpectTruthful(const Outcome& r, const Sample& s, std::int64_t appended = 0) {
  if (r.Ending.What == Ending::PublishedDespiteDamage) {
    EXPECT_EQ(r.Ending.Ignored, appended);
  }
  if (r.Told.ExitStatus == 0) {
    EXPECT_TRUE(r.WasPublished);
    EXPECT_TRUE(r.Published == s.Plain) << "a success whose result is not the plaintext";
  }
  if (!r.WasPublished) {
    EXPECT_TRUE(r.Published.empty()) << "a failure published a result";
  }
  // "Very likely whole" is said of the plaintext only.
  if (r.Ending.What == Ending::PublishedUnverified) {
    EXPECT_TRUE(r.Published == s.Plain);
  }
}

Bytes Padded(const Bytes& file, std::size_t n, int kind) {
  Bytes out = file;
  for (std::size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0:
        out.push_back(0);
        break;
      case 1:
        out.push_back(std::uint8_t("h2H2@\0\0\0"[i % 8]));
        break;
      default:
        out.push_back(std::uint8_t(i * 167 + 13));
        break;
    }
  }
  return out;
}

TEST(Damage, TheOriginalsAreWholeAndVerified) {
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.Name);
    const Outcome r = Decrypt(s.File);
    EXPECT_EQ(r.Ending.What, s.Whole());
    EXPECT_TRUE(r.Published == s.Plain);
  }
}

// Cut at every length: refused, damaged, or (stored data left without their digest) written
// with a status that is no success. Cutting the trailer off exactly leaves compressed data whose
// own check still holds them whole.
TEST(Damage, EveryCutLengthEndsAsDamageOrAsTheWholeResult) {
  const std::size_t stub = ProgramStub().size();
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.Name);
    for (std::size_t length = 0; length < s.File.size(); ++length) {
      SCOPED_TRACE(length);
      const Outcome r = Decrypt(Bytes(s.File.begin(), s.File.begin() + std::ptrdiff_t(length)));
      ExpectTruthful(r, s);
      // A cut package has lost its pointer (once its header is there to show it was one, or
      // the program's own headers that it is cut short), and a stream that ends inside its
      // trailer its digest: both are told as incomplete before any password.
      const std::size_t cut = s.File.size() - length;
      const bool programHeaders = length >= 0x80;
      if (s.Package ? programHeaders && (length < stub || length >= stub + 4) : cut <= 76) {
        EXPECT_EQ(r.Ending.What, Ending::Incomplete);
      }
    }
  }
}

// Bytes appended to a file leave its digest whole: the result is given, and what was ignored
// said, exactly.
TEST(Damage, PaddingIsIgnoredAndToldByItsLength) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 1; n <= 89; ++n) lengths.push_back(n);
  lengths.push_back(4096);
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.Name);
    for (const int kind : {0, 1, 2}) {
      for (const std::size_t n : lengths) {
        SCOPED_TRACE("padding " + std::to_string(kind) + " of " + std::to_string(n));
        const Outcome r = Decrypt(Padded(s.File, n, kind));
        ExpectTruthful(r, s, std::int64_t(n));
        EXPECT_EQ(r.Ending.What, s.Despite());
        EXPECT_TRUE(r.Published == s.Plain);
      }
    }
  }
}

// Each bit flipped: damage, a wrong password's words, or the plaintext (the package's flags and
// strings, which nothing covers, and the digest's markers, around a digest that still matches).
// Every bit of the headers and of the end; one a byte of the data between, where each flip is
// alike, and of the program's own bytes only its headers.
TEST(Damage, EveryBitFlippedEndsAsDamageOrAsTheWholeResult) {
  const std::size_t stub = ProgramStub().size();
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.Name);
    const std::size_t start = s.Package ? stub : 0;
    const std::size_t end = s.File.size() - (s.Package ? 4 : 0);  // the stream's
    for (std::size_t at = s.Package ? 0 : start; at < s.File.size(); ++at) {
      if (at >= 0x80 && at < start) continue;
      const bool everyBit = at < start + 64 || at + 100 >= s.File.size();
      for (int bit = 0; bit < 8; ++bit) {
        if (!everyBit && bit != int(at % 8)) continue;
        Bytes file = s.File;
        file[at] ^= std::uint8_t(1u << bit);
        const Outcome r = Decrypt(file);
        SCOPED_TRACE(std::to_string(at) + ":" + std::to_string(bit));
        ExpectTruthful(r, s);
        // The trailer's markers: the last 80 bytes of the stream but its digest.
        const std::size_t inTrailer = at + 80 >= end && at < end ? at + 80 - end : 80;
        if (inTrailer < 8 || (inTrailer >= 72 && inTrailer < 80)) {
          EXPECT_EQ(r.Ending.What, s.Despite());
          EXPECT_TRUE(r.Published == s.Plain);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrane::frontend
