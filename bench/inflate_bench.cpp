// Inflating alone: the same zlib stream of about 48 MB (a 100 MB text, as bench/e2e uses)
// through each inflate back end this build holds, into a sink that keeps nothing.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_report.h"
#include "package/inflate.h"
#include "package/raw_inflate.h"

namespace kestrane::bench {
namespace {

constexpr char kZlib[] = "Inflate/zlib/100MB-text";
constexpr char kIsal[] = "Inflate/ISA-L/100MB-text";

// Words with a few numbers, about 3:1 under zlib, like the end-to-end benchmark's text.
const std::vector<std::uint8_t>& Compressed() {
  static const std::vector<std::uint8_t> z = [] {
    static const char* const words[] = {"the ",     "of ",    "and ",   "harbour ", "light ",
                                        "seven ",   "north ", "tide ",  "ledger ",  "quarter ",
                                        "which ",   "there ", "been ",  "would ",   "people ",
                                        "through ", "state ", "world ", "\n"};
    std::vector<std::uint8_t> text;
    text.reserve(std::size_t(100) << 20);
    std::uint32_t x = 20240917;
    while (text.size() < (std::size_t(100) << 20)) {
      x = x * 1103515245u + 12345u;
      const std::uint32_t r = x >> 8;
      const std::string w = r % 50 == 0 ? std::to_string(r % 100000) + " " : words[r % 19];
      text.insert(text.end(), w.begin(), w.end());
    }
    uLongf size = compressBound(uLong(text.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, text.data(), uLong(text.size()), 6);
    out.resize(size);
    return out;
  }();
  return z;
}

void Inflate(benchmark::State& st, InflateBackend backend) {
  if (!HasInflateBackend(backend)) {
    st.SkipWithError("this build has no such back end");
    return;
  }
  const auto& z = Compressed();
  std::int64_t produced = 0;
  for (auto _ : st) {
    DiscardStream sink;
    ZlibDecoder decoder(sink, backend);
    // In the pipeline's pieces: the engine hands on 32 KiB at a time.
    for (std::size_t at = 0; at < z.size(); at += 32768)
      decoder.Write(std::span(z).subspan(at, std::min<std::size_t>(32768, z.size() - at)));
    if (!decoder.Ended()) st.SkipWithError("the stream did not inflate");
    produced = decoder.Produced();
  }
  st.counters["compressed_MB"] = double(z.size()) / 1e6;
  st.SetBytesProcessed(std::int64_t(st.iterations()) * produced);
}

BENCHMARK_CAPTURE(Inflate, zlib, InflateBackend::Zlib)
    ->Name(kZlib)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK_CAPTURE(Inflate, isal, InflateBackend::Isal)
    ->Name(kIsal)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

const bool kInflateRatio = [] {
  std::printf("inflate back end of this build: %s\n", InflateBackendName());
  return AddRatio("inflate, ISA-L / zlib (same stream)", kIsal, kZlib, 2.0);
}();

}  // namespace
}  // namespace kestrane::bench
