// DecryptStream on arbitrary bytes with a fixed password. The first input byte picks the
// algorithm byte written over offset 1 of the stream (one of the five, or the stream's own), so
// every algorithm's path is explored from the same corpus.
#include <cstdint>

#include "engine/decrypt_stream.h"
#include "engine/memory_stream.h"
#include "fuzz_support.h"

using namespace kestrane;

namespace {
const std::uint8_t kAlgorithms[] = {AlgBlowfish, AlgTwofish, AlgRijndael, AlgByteCipher,
                                    AlgByteCipherTwoPass};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const TKeyMaterial key = DeriveKeyMaterial(fuzz::FixedPassword);
  testing::Bytes stream(data + 1, data + size);
  const std::uint8_t pick = data[0] % 8;
  if (pick < 5 && stream.size() > 1) stream[1] = kAlgorithms[pick];

  testing::MemoryStream source(std::move(stream));
  testing::MemoryStream dest;
  testing::MemoryFileSystem fs;
  std::int32_t last = -1;
  const TProgressEvent progress = [&](std::int32_t p) {
    fuzz::Check(p >= 0 && p <= 100, "progress within 0..100");
    last = p;
  };
  const std::int32_t code = DecryptStream(source, dest, key, progress, fs);
  fuzz::Check(code == 0 || code == kCodeFileTooSmall || code == kCodeNoSyncSign ||
                  code == kCodeInvalidKey || code == kCodeStreamTooLarge,
              "only the format's own failures on memory streams");
  fuzz::Check(fs.Files().empty(), "no temporary file left behind");
  if (code == kCodeFileTooSmall || code == kCodeInvalidKey)
    fuzz::Check(dest.Data().empty(), "nothing written before a size or password failure");
  if (code == 0) fuzz::Check(dest.Data().size() <= source.Data().size(), "no output growth");
  (void)last;
  return 0;
}
