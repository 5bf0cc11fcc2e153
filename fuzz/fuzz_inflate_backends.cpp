// The two inflate back ends on the same bytes: each gives the same whether the stream comes in
// one piece or in small pieces, and both deliver the same streams with the same bytes. (The
// decision whether a payload is plain is zlib's in every build.)
#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/memory_stream.h"
#include "fuzz_support.h"
#include "package/inflate.h"
#include "package/raw_inflate.h"

using namespace kestrane;

namespace {

// What a decoder gave. The output of a stream found damaged is never delivered, so where the
// back ends stop writing before they report the damage does not count.
struct Outcome {
  testing::Bytes Output;
  bool Failed = false, Ended = false, LastBlock = false;
  bool operator==(const Outcome& o) const {
    return Failed == o.Failed && Ended == o.Ended && LastBlock == o.LastBlock &&
           (Failed || Output == o.Output);
  }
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

// zlib's reason for refusing the stream when it is a Huffman code set that does not add up
// (over-subscribed or incomplete): ISA-L builds its tables from incomplete sets too, and only
// fails once an unused code turns up. No encoder writes such a set.
bool ZlibRefusesACodeSet(std::span<const std::uint8_t> data) {
  if (data.size() < 2) return false;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  std::vector<std::uint8_t> out(65536);
  z.next_in = const_cast<Bytef*>(data.data() + 2);
  z.avail_in = uInt(data.size() - 2);
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_OK && z.avail_out != 0) break;
  }
  const std::string msg = z.msg ? z.msg : "";
  inflateEnd(&z);
  return msg.find("lengths set") != std::string::npos ||
         msg.find("distances set") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!HasInflateBackend(InflateBackend::Isal)) return 0;
  const std::span<const std::uint8_t> all(data, size);
  // The piece size comes from the input's length, so mutations vary it too.
  const std::size_t piece = 1 + size % 61;
  const Outcome reference = Decode(InflateBackend::Zlib, all, all.size() + 1);
  fuzz::Check(Decode(InflateBackend::Zlib, all, piece) == reference,
              "zlib gives the same in pieces");
  const Outcome isal = Decode(InflateBackend::Isal, all, all.size() + 1);
  fuzz::Check(Decode(InflateBackend::Isal, all, piece) == isal, "ISA-L gives the same in pieces");
  // What the pipeline delivers must be the same: a stream is delivered exactly when it ended
  // with a matching Adler-32, and then its bytes. (Where a damaged stream stops, or whether it
  // is found damaged or cut short, is the same verdict to the pipeline: nothing delivered.)
  if (isal.Ended != reference.Ended) {
    // The one known difference: ISA-L may get through a code set that zlib refuses.
    fuzz::Check(isal.Ended && ZlibRefusesACodeSet(all), "both back ends deliver the same streams");
    return 0;
  }
  fuzz::Check(!isal.Ended || isal.Output == reference.Output,
              "both back ends deliver the same bytes");
  return 0;
}
