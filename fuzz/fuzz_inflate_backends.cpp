// The two inflate back ends on the same bytes: each must give the same output and the same
// verdict, whether the stream comes in one piece or in small pieces, and on the opening that
// decides whether a payload is plain.
#include <cstdint>
#include <span>

#include "engine/memory_stream.h"
#include "fuzz_support.h"
#include "package/inflate.h"
#include "package/raw_inflate.h"

using namespace kestrane;

namespace {

struct Outcome {
  testing::Bytes Output;
  bool Failed = false, Ended = false, LastBlock = false;
  bool operator==(const Outcome&) const = default;
};

Outcome Decode(InflateBackend backend, std::span<const std::uint8_t> data, std::size_t piece) {
  testing::MemoryStream out;
  ZlibDecoder decoder(out, backend);
  while (!data.empty()) {
    const std::size_t n = std::min(piece, data.size());
    decoder.Write(data.first(n));
    data = data.subspan(n);
  }
  return {out.Data(), decoder.Failed(), decoder.Ended(), decoder.LastBlockDecoded()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!HasInflateBackend(InflateBackend::Isal)) return 0;
  const std::span<const std::uint8_t> all(data, size);
  // The piece size comes from the input's length, so mutations vary it too.
  const std::size_t piece = 1 + size % 61;
  const Outcome reference = Decode(InflateBackend::Zlib, all, all.size() + 1);
  fuzz::Check(Decode(InflateBackend::Isal, all, all.size() + 1) == reference,
              "both back ends agree on the whole stream");
  fuzz::Check(Decode(InflateBackend::Zlib, all, piece) == reference,
              "zlib gives the same in pieces");
  fuzz::Check(Decode(InflateBackend::Isal, all, piece) == reference,
              "ISA-L gives the same in pieces");
  const std::span<const std::uint8_t> opening = all.first(std::min<std::size_t>(size, 4096));
  fuzz::Check(Decode(InflateBackend::Isal, opening, piece) ==
                  Decode(InflateBackend::Zlib, opening, opening.size() + 1),
              "both back ends agree on the opening");
  return 0;
}
