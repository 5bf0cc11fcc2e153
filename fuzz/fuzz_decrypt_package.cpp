// The whole pipeline on arbitrary bytes read as a package or an encrypted file, as the
// command-line tool does: header found by its trailer and magic, else the whole file is a stream.
#include <cstdint>
#include <string_view>

#include "engine/errors.h"
#include "engine/memory_stream.h"
#include "fuzz_support.h"
#include "package/container.h"
#include "package/pipeline.h"

using namespace kestrane;

namespace {

class CountingNotifier : public Notifier {
 public:
  void DecryptionError(DecryptOutcome, std::int32_t) override { ++Count; }
  int Count = 0;
};

class CheckingProgress : public ProgressSink {
 public:
  void EngineProgress(std::int32_t value) override { Check(value, 0, 50); }
  void InflateProgress(std::int32_t value) override { Check(value, 50, 100); }

 private:
  static void Check(std::int32_t value, std::int32_t low, std::int32_t high) {
    fuzz::Check(value >= low && value <= high, "progress bar within its half");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing::MemoryStream source(testing::Bytes(data, data + size));
  std::int64_t offset = 0;
  TPackageFlags flags = DefaultFlags;
  bool isPackage = false;
  try {
    isPackage = LocateHeader(source, offset, flags);
  } catch (const EReadError&) {
    // Under four bytes: not a package; the whole file is the stream.
  }
  source.Seek(isPackage ? offset : 0);

  testing::MemoryStream output;
  testing::MemoryFileSystem fs;
  CountingNotifier notifier;
  CheckingProgress progress;
  DecryptResult result;
  try {
    result = DecryptPackage(source, output, fuzz::FixedPassword, isPackage, &progress, &notifier,
                            fs, kTemporaryCopies);
  } catch (const EReadError&) {
    // A header that runs into the trailer leaves a negative payload, which cannot be copied;
    // memory streams fail in no other way.
    std::int64_t payload = 0;
    source.Seek(offset);
    fuzz::Check(isPackage && ReadPayloadSize(source, payload) && payload < 0,
                "only a negative payload makes the pipeline throw");
    fuzz::Check(fs.Files().empty(), "no temporary file left behind");
    return 0;
  } catch (const std::exception&) {
    fuzz::Fail("memory streams do not fail, so the pipeline may not throw");
  }
  fuzz::Check(fs.Files().empty(), "no temporary file left behind");
  fuzz::Check(notifier.Count <= 1, "at most one message per decryption");
  if (!result.Ok()) fuzz::Check(output.Data().empty(), "nothing delivered on failure");
  if (result.Ok()) fuzz::Check(!output.Data().empty(), "success delivers data");
  return 0;
}
