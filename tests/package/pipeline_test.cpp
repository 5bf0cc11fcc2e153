/*
 * Runs whole decryptions through DecryptPackage. Payloads of zlib, plain and damaged data are
 * encrypted with EncryptStream under fixed random bytes, then decrypted in each of the five kModes
 * with an in-memory file system. The checks cover outcomes and output bytes, the single message a
 * Notifier gets per failure, and the progress bar's two halves. They also cover input and output
 * faults, stops asked by a ProgressSink, and the abandoning of a DecodingHost. Decrypt wraps most
 * runs and fails any that leaves a temporary file, and Recorder serves as both progress sink and
 * notifier.
 */
#include "package/pipeline.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/encrypt_stream.h"
#include "engine/errors.h"
#include "engine/key_material.h"
#include "engine/memory_stream.h"
#include "package/container.h"
#include "package/writer.h"

namespace kestrane::testing {
namespace {

// Every Encrypt and Decrypt uses this password unless another is given. The wrong-password cases
// differ from it only in letter case.
constexpr char kPassword[] = "Harbour-Lights 7";

Bytes Zlib(const Bytes& plain) {
  // compressBound is zlib's worst case for one-call compression, and size comes back holding the
  // real length.
  uLongf size = compressBound(uLong(plain.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

// Words from a fixed generator: compressible, yet many input chunks once compressed.
Bytes Text(std::size_t size) {
  static const char* const words[] = {"harbour ", "light ",   "seven ",  "north ", "tide ",
                                      "ledger ",  "quarter ", "figure ", "\n"};
  Bytes out;
  std::uint32_t x = 12345;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    // Bits 16 and up pick one of the nine entries, one of which is a newline.
    const char* w = words[(x >> 16) % 9];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(size);
  return out;
}

EncryptOptions Options(std::uint8_t algorithm) {
  EncryptOptions o;
  o.Algorithm = algorithm;
  o.InnerAlgorithm = AlgRijndael;
  // A fixed fill makes the random bytes the same in every encryption.
  o.Random = [](std::span<std::uint8_t> b) {
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 37 + 11);
  };
  return o;
}

// The encrypted stream of payload, the bytes the engine will hand back.
Bytes Encrypt(const Bytes& payload, std::uint8_t algorithm, std::string_view password = kPassword) {
  MemoryFileSystem fs;
  MemoryStream in(payload), out;
  // A file system of its own serves any temporary files the encryption needs, and it is discarded
  // when the call returns.
  EncryptStream(in, out, DeriveKeyMaterial(password), Options(algorithm), fs);
  return out.Data();
}

// Keeps every progress report in the order it came and every error message it was sent.
struct Recorder : ProgressSink, Notifier {
  struct Step {
    // true for an engine report, false for an inflating one.
    bool engine;
    std::int32_t value;
  };
  std::vector<Step> steps;
  std::vector<std::pair<DecryptOutcome, std::int32_t>> messages;
  void EngineProgress(std::int32_t v) override { steps.push_back({true, v}); }
  void InflateProgress(std::int32_t v) override { steps.push_back({false, v}); }
  void DecryptionError(DecryptOutcome outcome, std::int32_t engineCode) override {
    messages.emplace_back(outcome, engineCode);
  }
};

// Decodes on the calling thread through the host interface, as the page's second worker does
// elsewhere; it can be told to find the decryption stopped at its end.
struct SameThreadHost : DecodingHost {
  // Built anew by each Start over the output it is given.
  std::optional<PayloadDecoder> decoder;
  bool stoppedAtFinish = false;
  int abandoned = 0;
  void Start(Stream& output) override {
    decoder.emplace(output);
    // Start resets the count, so abandoned tells how often the latest run was abandoned.
    abandoned = 0;
  }
  void Write(std::span<const std::uint8_t> data) override { decoder->Write(data); }
  Decoded Finish() override {
    // When stoppedAtFinish is set, Finish throws EDecryptCancelled before decoding the rest, as a
    // stop met at the end would.
    if (stoppedAtFinish) throw EDecryptCancelled();
    return decoder->Finish();
  }
  void Abandon() noexcept override { ++abandoned; }
};
// One host at namespace scope, shared by kModes and by the last test. That test sets
// stoppedAtFinish and resets it.
SameThreadHost elsewhere;
// Created once for all tests. The modes hold only the raw pointers.
const std::unique_ptr<DecodingHost> secondThread = SecondThreadDecoding();
const std::unique_ptr<DigestSink> digestThread = SecondThreadDigest();

struct Mode {
  const char* name;
  DecryptOptions options;
};
// kModes[0] uses temporary copies, and kModes[1] inflates inside the engine without a host. Other
// tests pick these out by index or by address.
const Mode kModes[] = {
    {"temporary copies", kTemporaryCopies},
    {"in place, inflating while decrypting", {true, true, nullptr}},
    {"in place, decoding on a second thread", {true, true, secondThread.get()}},
    {"in place, decoding elsewhere", {true, true, &elsewhere}},
    {"in place, decoding and the digest on threads of their own",
     {true, true, secondThread.get(), digestThread.get()}},
};

struct Decrypted {
  DecryptResult result;
  Bytes output;
  Recorder recorder;
};

// Passes false as the fourth argument, with source at the start of a bare encrypted stream.
// ReadsThePayloadOfAPackage passes true with source at a package header.
Decrypted Decrypt(const Bytes& stream, const DecryptOptions& options,
                  std::string_view password = kPassword) {
  Decrypted run;
  MemoryFileSystem fs;
  MemoryStream source(stream), output;
  run.result =
      DecryptPackage(source, output, password, false, &run.recorder, &run.recorder, fs, options);
  run.output = output.Data();
  // Checked after every run, failing ones included.
  EXPECT_TRUE(fs.Files().empty()) << "a temporary file was left behind";
  return run;
}

// Numbered lines: compress to about a third, so a few dozen KiB give a stream well past its
// first 8 KiB.
Bytes Ledger(std::size_t size) {
  Bytes out;
  std::uint32_t x = 777;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    // Line numbers below 100000 and tides below 977 come from the same step, so the lines vary in
    // length.
    const std::string line =
        "entry " + std::to_string(x % 100000) + " tide " + std::to_string((x >> 8) % 977) + "\n";
    out.insert(out.end(), line.begin(), line.end());
  }
  out.resize(size);
  return out;
}

TEST(Pipeline, DecodesEachKindOfPayload) {
  const Bytes text = Ledger(80000);
  const Bytes z = Zlib(text);
  // Guards Ledger's sizing: 80000 bytes of lines must compress to more than 16000.
  ASSERT_GT(z.size(), 16000u);
  const auto with = [](Bytes b, auto edit) {
    edit(b);
    return b;
  };
  struct Case {
    const char* name;
    Bytes payload;
    DecryptOutcome outcome;
    Bytes output;
    bool inflated;
  };
  const Bytes plain = ToBytes("Plain words, not a zlib stream.");
  // Its opening two bytes are meant as a header asking for a preset dictionary, and the case
  // expects it back unchanged as plain data.
  const Bytes dictionary = ToBytes("\x78\xBB preset dictionary");
  // inflated is compared only for Ok outcomes. The empty zlib stream gives Empty whatever it
  // counts as.
  const Case cases[] = {
      {"zlib stream", z, DecryptOutcome::Ok, text, true},
      {"data after the zlib stream", with(z, [](Bytes& b) { b.push_back('!'); }),
       DecryptOutcome::Ok, text, true},
      {"plain data", plain, DecryptOutcome::Ok, plain, false},
      {"one byte", ToBytes("x"), DecryptOutcome::Ok, ToBytes("x"), false},
      {"header asking for a preset dictionary", dictionary, DecryptOutcome::Ok, dictionary, false},
      {"empty zlib stream", Zlib({}), DecryptOutcome::Empty, {}, true},
      {"nothing at all", {}, DecryptOutcome::Empty, {}, false},
      {"damaged deflate data",
       with(z, [](Bytes& b) { b[b.size() / 2] ^= 0x55; }),
       DecryptOutcome::DamagedCompression,
       {},
       false},
      {"wrong Adler-32",
       with(z, [](Bytes& b) { b.back() ^= 1; }),
       DecryptOutcome::DamagedCompression,
       {},
       false},
      {"zlib stream cut short",
       with(z, [](Bytes& b) { b.resize(b.size() - 10); }),
       DecryptOutcome::DamagedCompression,
       {},
       false},
  };
  for (const Mode& mode : kModes) {
    // Ten cases, two ciphers and five modes make 100 runs.
    for (const std::uint8_t algorithm : {AlgRijndael, AlgByteCipherTwoPass}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(mode.name) + ", algorithm " + std::to_string(algorithm) + ": " +
                     c.name);
        const Decrypted run = Decrypt(Encrypt(c.payload, algorithm), mode.options);
        EXPECT_EQ(run.result.Outcome, c.outcome);
        EXPECT_EQ(run.output, c.output);
        if (c.outcome == DecryptOutcome::Ok) {
          EXPECT_EQ(run.result.Inflated(), c.inflated);
        }
        // A damaged stream is reported exactly once, as DamagedCompression. Every other case,
        // Empty included, sends no message.
        if (c.outcome == DecryptOutcome::DamagedCompression) {
          ASSERT_EQ(run.recorder.messages.size(), 1u);
          EXPECT_EQ(run.recorder.messages[0].first, DecryptOutcome::DamagedCompression);
        } else {
          EXPECT_TRUE(run.recorder.messages.empty());
        }
      }
    }
  }
}

// The 32 two-byte openings that are valid zlib headers (deflate, window at most 32 KiB, no
// preset dictionary).
std::vector<Bytes> ZlibHeaders() {
  std::vector<Bytes> out;
  // CMF values 0x08 to 0x78 in steps of 0x10 carry deflate's method 8 in the low nibble. A pair is
  // kept when the 16-bit value is a multiple of 31 and FLG's preset-dictionary bit 0x20 is clear.
  for (unsigned cmf = 0x08; cmf <= 0x78; cmf += 0x10)
    for (unsigned flg = 0; flg < 256; ++flg)
      if ((cmf * 256 + flg) % 31 == 0 && !(flg & 0x20))
        out.push_back({std::uint8_t(cmf), std::uint8_t(flg)});
  return out;
}

// A zlib header followed by one stored block that is not the last, cut after size bytes in all:
// a stream that inflates without error up to its cut.
Bytes OpenStoredStream(std::size_t size) {
  // After these seven bytes the filler is pseudorandom. A stored block copies it as it is, so
  // nothing fails until the data runs out.
  Bytes b = {0x78, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  for (std::uint32_t x = 5; b.size() < size;) {
    x = x * 1103515245u + 12345u;
    b.push_back(std::uint8_t(x >> 16));
  }
  return b;
}

TEST(Pipeline, PlainDataThatOpensLikeZlibIsPassedThrough) {
  const auto with = [](Bytes b, auto edit) {
    edit(b);
    return b;
  };
  struct Case {
    std::string name;
    Bytes payload;
    DecryptOutcome outcome;  // Ok: passed through unchanged; Damaged: nothing delivered
  };
  std::vector<Case> cases = {
      {"text opening with HKEY",
       ToBytes("HKEY_CURRENT_USER\\Software\\Harbour\\Ledger]\r\n\"Tide\"=dword:00000007\r\n"),
       DecryptOutcome::Ok},
      // "{\n" reads as a last block of fixed codes that ends at once; the text goes on after.
      {"text whose opening decodes as a short last block",
       ToBytes("x^{\n  \"ledger\": [1, 2, 3],\n  \"tide\": \"north\"\n}\n"), DecryptOutcome::Ok},
      {"two bytes that are a header", ToBytes("x^"), DecryptOutcome::Ok},
      {"three bytes that open with a header", ToBytes("hC!"), DecryptOutcome::Ok},
      // a stored block whose lengths check out, cut: the block structure says it is a stream
      {"data ends before the last block, 4095 bytes in", OpenStoredStream(4095),
       DecryptOutcome::DamagedCompression},
      {"data ends before the last block, 4096 bytes in", OpenStoredStream(4096),
       DecryptOutcome::DamagedCompression},
  };
  // Each of the 32 headers in front of binary data, some shorter than the evidence, some longer.
  for (const Bytes& header : ZlibHeaders()) {
    Bytes binary = header;
    // The filler is seeded with FLG and runs to 1500 + 40 * FLG bytes. FLG 0 gives 1500 bytes and
    // FLG 200 gives 9500, so the lengths fall on both sides of 8 KiB.
    for (std::uint32_t x = header[1]; binary.size() < 1500 + header[1] * 40u;) {
      x = x * 1103515245u + 12345u;
      binary.push_back(std::uint8_t(x >> 16));
    }
    cases.push_back({"binary opening with header " + std::to_string(header[0]) + "," +
                         std::to_string(header[1]),
                     binary, DecryptOutcome::Ok});
  }

  // Genuine streams: a long one is damaged past its opening, a short one once its last block
  // decoded, and one cut anywhere once it has given bytes.
  const Bytes text = Ledger(60000);
  const Bytes z = Zlib(text);
  const Bytes shortText = ToBytes("Harbour lights, seven of them, along the north quay.");
  const Bytes shortZ = Zlib(shortText);
  // Damage and the cut at byte 9000 lie past the first 8 KiB, while the 3000-byte cut lies within
  // it.
  const Case genuine[] = {
      {"long stream damaged after 8 KiB", with(z, [](Bytes& b) { b[9000] ^= 0x55; }),
       DecryptOutcome::DamagedCompression},
      {"long stream cut after 8 KiB", with(z, [](Bytes& b) { b.resize(9000); }),
       DecryptOutcome::DamagedCompression},
      {"long stream with a wrong Adler-32", with(z, [](Bytes& b) { b.back() ^= 1; }),
       DecryptOutcome::DamagedCompression},
      {"short stream with a wrong Adler-32", with(shortZ, [](Bytes& b) { b.back() ^= 1; }),
       DecryptOutcome::DamagedCompression},
      {"short stream cut inside its Adler-32", with(shortZ, [](Bytes& b) { b.pop_back(); }),
       DecryptOutcome::DamagedCompression},
      {"stream cut to its first 3000 bytes", with(z, [](Bytes& b) { b.resize(3000); }),
       DecryptOutcome::DamagedCompression},
      {"short stream cut before its last block",
       with(shortZ, [](Bytes& b) { b.resize(b.size() / 2); }), DecryptOutcome::DamagedCompression},
      {"empty zlib stream", Zlib({}), DecryptOutcome::Empty},
  };
  cases.insert(cases.end(), std::begin(genuine), std::end(genuine));

  for (const Mode& mode : kModes) {
    for (const std::uint8_t algorithm : {AlgTwofish, AlgByteCipherTwoPass}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(mode.name) + ", algorithm " + std::to_string(algorithm) + ": " +
                     c.name);
        const Decrypted run = Decrypt(Encrypt(c.payload, algorithm), mode.options);
        EXPECT_EQ(run.result.Outcome, c.outcome);
        // A passed-through payload comes back byte for byte and never counts as inflated. Any
        // other outcome delivers nothing.
        if (c.outcome == DecryptOutcome::Ok) {
          EXPECT_EQ(run.output, c.payload);
          EXPECT_FALSE(run.result.Inflated());
        } else {
          EXPECT_TRUE(run.output.empty());
        }
        // Only DamagedCompression sends a message, and Empty is silent.
        EXPECT_EQ(run.recorder.messages.size(),
                  c.outcome == DecryptOutcome::DamagedCompression ? 1u : 0u);
      }
    }
  }
}

TEST(Pipeline, EngineFailuresAreReportedOnce) {
  const Bytes z = Zlib(Text(3000));
  struct Case {
    const char* name;
    Bytes stream;
    DecryptOutcome outcome;
    std::int32_t code;
  };
  // The expected codes are -14 for a wrong password, and -8 both for an unknown algorithm and for
  // a digest that does not match.
  const Case cases[] = {
      {"wrong password, block cipher", Encrypt(z, AlgRijndael, "harbour-lights 7"),
       DecryptOutcome::WrongPassword, -14},
      {"wrong password, two-pass", Encrypt(z, AlgByteCipherTwoPass, "harbour-lights 7"),
       DecryptOutcome::WrongPassword, -14},
      {"unknown algorithm", Bytes(20, 0), DecryptOutcome::EngineError, -8},
      {"digest does not match",
       [&] {
         Bytes b = Encrypt(z, AlgRijndael);
         // Flipping one bit 40 bytes from the end must make the engine fail with code -8.
         b[b.size() - 40] ^= 1;
         return b;
       }(),
       DecryptOutcome::EngineError, -8},
  };
  for (const Mode& mode : kModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
      const Decrypted run = Decrypt(c.stream, mode.options);
      EXPECT_EQ(run.result.Outcome, c.outcome);
      EXPECT_EQ(run.result.EngineCode, c.code);
      EXPECT_TRUE(run.output.empty());
      // Exactly one message per failure, carrying the same outcome and code as the result.
      ASSERT_EQ(run.recorder.messages.size(), 1u);
      EXPECT_EQ(run.recorder.messages[0], std::make_pair(c.outcome, c.code));
    }
  }
}

TEST(Pipeline, ReadsThePayloadOfAPackage) {
  const Bytes text = Text(4000);
  MemoryFileSystem encryptFs;
  // A 300-byte stub puts the package header at offset 300.
  MemoryStream stub(Bytes(300, 'M')), plain(text), package;
  TPackageHeader header{0, 0x37, "Quarterly figures", "Ada", "", "figures.txt"};
  WritePackage(stub, header, plain, package, DeriveKeyMaterial(kPassword), Options(AlgTwofish),
               true, encryptFs);

  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    MemoryFileSystem fs;
    MemoryStream source(package.Data()), output;
    std::int64_t offset = 0;
    TPackageFlags flags = 0;
    // LocateHeader reports the offset and flags. The source is then moved to that offset before
    // DecryptPackage is called with true.
    ASSERT_TRUE(LocateHeader(source, offset, flags));
    EXPECT_EQ(offset, 300);
    source.Seek(offset);
    const DecryptResult r =
        DecryptPackage(source, output, kPassword, true, nullptr, nullptr, fs, mode.options);
    EXPECT_EQ(r.Outcome, DecryptOutcome::Ok);
    EXPECT_EQ(output.Data(), text);
    EXPECT_TRUE(fs.Files().empty());

    // A header whose strings cannot be read: nothing is decrypted and nothing said.
    Bytes cut = package.Data();
    // Keeping 310 bytes leaves the stub and only the first 10 header bytes. The little-endian
    // offset 300 is then appended as the package's last four bytes, so the header at 300 runs out
    // before its strings.
    cut.resize(310);
    for (int i = 0; i < 4; ++i) cut.push_back(std::uint8_t(300 >> (8 * i)));
    MemoryStream damaged(cut), none;
    damaged.Seek(300);
    Recorder recorder;
    const DecryptResult bad =
        DecryptPackage(damaged, none, kPassword, true, &recorder, &recorder, fs, mode.options);
    EXPECT_EQ(bad.Outcome, DecryptOutcome::InvalidHeader);
    // An invalid header must end the run before any progress report or message, with no output
    // written.
    EXPECT_TRUE(recorder.messages.empty());
    EXPECT_TRUE(recorder.steps.empty());
    EXPECT_TRUE(none.Data().empty());
    // fs is shared with the good run above, so this checks that both runs together left nothing.
    EXPECT_TRUE(fs.Files().empty());
  }
}

TEST(Pipeline, ProgressFillsTheBarInTwoHalves) {
  // Large enough for several engine chunks and many inflating chunks.
  const Bytes text = Text(1 << 20);
  // Three ciphers with temporary copies, where every engine report is expected before the first
  // inflating one.
  for (const std::uint8_t algorithm : {AlgBlowfish, AlgByteCipher, AlgByteCipherTwoPass}) {
    SCOPED_TRACE("algorithm " + std::to_string(algorithm));
    const Decrypted run = Decrypt(Encrypt(Zlib(text), algorithm), kTemporaryCopies);
    ASSERT_EQ(run.result.Outcome, DecryptOutcome::Ok);
    const auto& steps = run.recorder.steps;
    ASSERT_FALSE(steps.empty());
    std::size_t engine = 0, inflate = 0;
    std::int32_t last = -1;
    bool inflating = false;
    // Engine reports fill 0 to 50 and inflating reports 50 to 100, and the values never fall.
    for (const auto& s : steps) {
      EXPECT_GE(s.value, last) << "the bar never goes back";
      last = s.value;
      if (s.engine) {
        EXPECT_FALSE(inflating) << "the engine reports before inflating starts";
        EXPECT_LE(s.value, 50);
        ++engine;
      } else {
        inflating = true;
        EXPECT_GE(s.value, 50);
        EXPECT_LE(s.value, 100);
        ++inflate;
      }
    }
    // At least two reports of each kind, ending at exactly 100.
    EXPECT_GE(engine, 2u);
    EXPECT_GE(inflate, 2u);
    EXPECT_EQ(last, 100);
  }

  // Inflating alongside the engine: one bar from 0 to 100.
  const Decrypted run = Decrypt(Encrypt(Zlib(text), AlgRijndael), kModes[1].options);
  ASSERT_EQ(run.result.Outcome, DecryptOutcome::Ok);
  std::int32_t last = -1;
  for (const auto& s : run.recorder.steps) {
    EXPECT_GT(s.value, last);
    EXPECT_LE(s.value, 100);
    last = s.value;
  }
  EXPECT_EQ(last, 100);
}

TEST(Pipeline, InputOutputFailuresLeaveNoTemporaryFile) {
  const Bytes text = Text(200000);
  const Bytes stream = Encrypt(Zlib(text), AlgTwofish);
  // Decrypted means the output equals text, Throws means DecryptPackage throws an Exception, and
  // WriteError means a result with kCodeWriteError.
  enum class Expect { Decrypted, Throws, WriteError };
  struct Case {
    const char* name;
    FileSystemFaults faults;
    std::optional<std::int64_t> outputBudget;
    Expect withCopies, inPlace;  // in the order of kModes
  };
  const Case cases[] = {
      {"second temporary file cannot be made", FileSystemFaults::Allow(1, -1), std::nullopt,
       Expect::Throws, Expect::Decrypted},
      {"temporary files cannot be created", FileSystemFaults::Allow(-1, -1, false), std::nullopt,
       Expect::Throws, Expect::Decrypted},
      // Inflating inside the engine turns a failed write into the engine's write error.
      {"output disk full", {}, 1000, Expect::Throws, Expect::WriteError},
  };
  for (const Case& c : cases) {
    for (const Mode& mode : kModes) {
      SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
      // Only the temporary-copies mode, kModes[0], uses withCopies, and the four in-place modes
      // share inPlace.
      const Expect expect = &mode == &kModes[0] ? c.withCopies : c.inPlace;
      MemoryFileSystem fs;
      fs.Faults = c.faults;
      MemoryStream source(stream);
      // StoreAtMost limits the output to the budget of 1000 bytes.
      MemoryStream output(
          Bytes{}, c.outputBudget ? StreamFaults::StoreAtMost(*c.outputBudget) : StreamFaults{});
      std::optional<DecryptResult> r;
      try {
        // r stays empty when any Exception is thrown, and the next check compares that with
        // Throws.
        r = DecryptPackage(source, output, kPassword, false, nullptr, nullptr, fs, mode.options);
      } catch (const Exception&) {
      }
      EXPECT_EQ(!r, expect == Expect::Throws);
      if (r && expect == Expect::Decrypted) {
        EXPECT_EQ(output.Data(), text);
      }
      if (r && expect == Expect::WriteError) {
        EXPECT_EQ(r->EngineCode, kCodeWriteError);
      }
      EXPECT_TRUE(fs.Files().empty());
    }
  }
}

// A sink that asks to stop at a given report and counts what comes after it.
struct StoppingSink : ProgressSink {
  bool atInflate = false;  // stop at the first inflating report instead of an engine one
  int stopAt = 3;          // engine reports before the stop
  // Engine reports seen so far.
  int reports = 0;
  bool asked = false;
  // Reports that came after a stop had already been asked.
  int afterStop = 0;
  // With stopAt 3, the third engine report asks for the stop, and a fourth would raise afterStop
  // to 1.
  void EngineProgress(std::int32_t) override { Count(++reports >= stopAt && !atInflate); }
  // When atInflate is set, the first inflating report asks.
  void InflateProgress(std::int32_t) override { Count(atInflate); }
  // The report that asks is not counted in afterStop, because asked is still false when it is
  // tested.
  void Count(bool stop) {
    if (asked) ++afterStop;
    asked = asked || stop;
  }
  bool StopRequested() override { return asked; }
};

TEST(Pipeline, StopsAtTheReportThatAsksAndRemovesItsFiles) {
  const Bytes plain = Text(400000);  // not zlib: the engine alone runs long enough
  struct Case {
    const char* name;
    Bytes stream;
    bool atInflate;
  };
  // Only the zlib case stops at an inflating report. The other two stop at the third engine
  // report.
  const Case cases[] = {
      {"Rijndael, in the engine", Encrypt(plain, AlgRijndael), false},
      {"two-pass byte cipher, in the engine", Encrypt(plain, AlgByteCipherTwoPass), false},
      {"while inflating", Encrypt(Zlib(Text(3000000)), AlgRijndael), true},
  };
  for (const Case& c : cases) {
    for (const Mode& mode : kModes) {
      // Inflating alongside the engine gives no inflating reports of its own.
      if (c.atInflate && mode.options.InflateWhileDecrypting) continue;
      SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
      StoppingSink sink;
      sink.atInflate = c.atInflate;
      MemoryFileSystem fs;
      MemoryStream source(c.stream), output;
      // Each run must end in EDecryptCancelled with no report after the one that asked, and with
      // no temporary file left.
      EXPECT_THROW(
          DecryptPackage(source, output, kPassword, false, &sink, nullptr, fs, mode.options),
          EDecryptCancelled);
      EXPECT_TRUE(sink.asked);
      EXPECT_EQ(sink.afterStop, 0) << "reports went on after the stop";
      EXPECT_TRUE(fs.Files().empty()) << "a temporary file was left behind";
    }
  }
}

// Decoding elsewhere is abandoned whenever it does not finish, and a stop it meets at its end is
// a stop, not a failure.
TEST(Pipeline, DecodingElsewhereIsAbandonedUnlessItFinishes) {
  const Bytes text = Text(100000);
  // Default options apart from DecodeElsewhere.
  DecryptOptions options;
  options.DecodeElsewhere = &elsewhere;
  struct Case {
    const char* name;
    Bytes stream;
    bool stoppedAtFinish;
    int abandoned;
  };
  const Case cases[] = {
      {"decrypted", Encrypt(Zlib(text), AlgRijndael), false, 0},
      {"wrong digest",
       [&] {
         Bytes b = Encrypt(Zlib(text), AlgRijndael);
         // One flipped bit in the middle of the encrypted stream must make the run fail and
         // abandon the host once.
         b[b.size() / 2] ^= 1;
         return b;
       }(),
       false, 1},
      {"stopped while the rest was decoded", Encrypt(Zlib(text), AlgRijndael), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shared host throws at Finish only in the stopped case.
    elsewhere.stoppedAtFinish = c.stoppedAtFinish;
    MemoryFileSystem fs;
    MemoryStream source(c.stream), output;
    if (c.stoppedAtFinish) {
      EXPECT_THROW(DecryptPackage(source, output, kPassword, false, nullptr, nullptr, fs, options),
                   EDecryptCancelled);
    } else {
      const DecryptResult r =
          DecryptPackage(source, output, kPassword, false, nullptr, nullptr, fs, options);
      // Only the run that was never abandoned succeeds and delivers the text. The failing run
      // delivers nothing.
      EXPECT_EQ(r.Ok(), c.abandoned == 0);
      EXPECT_EQ(output.Data(), r.Ok() ? text : Bytes{});
    }
    // Start resets the count for each run, so abandoned here counts this run alone.
    EXPECT_EQ(elsewhere.abandoned, c.abandoned);
  }
  // Leaves the shared host finishing normally for any run after this test.
  elsewhere.stoppedAtFinish = false;
}

}  // namespace
}  // namespace kestrane::testing
