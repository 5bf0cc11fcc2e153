// The engine's own primitives over 32 MiB, set against the Rijndael table path measured in the
// same run, and DecryptStream over generated streams of any size (with a discarding sink, so a
// run under /usr/bin/time -v shows the engine's own peak memory).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench_report.h"
#include "engine/byte_cipher.h"
#include "engine/decrypt_stream.h"
#include "engine/digest.h"
#include "engine/errors.h"
#include "engine/key_material.h"

namespace kestrane::bench {
namespace {

// This is 32 << 20 = 33554432 bytes, or 32 MiB.
constexpr std::size_t kSize = std::size_t(32) << 20;

// The buffer is generated once with a fixed seed, on the first call from a benchmark before its
// timed loop, and is then shared by Digest and ByteCipherDecrypt.
const std::vector<std::uint8_t>& Data() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> d(kSize);
    std::uint32_t x = 1;
    for (auto& b : d) {
      x = x * 1664525u + 1013904223u;
      b = std::uint8_t(x >> 24);
    }
    return d;
  }();
  return data;
}

// Each iteration digests all 32 MiB plus the key from a fresh state. Key derivation happens before
// the loop, so it is not timed.
void Digest(benchmark::State& st) {
  const auto& data = Data();
  const TKeyMaterial km = DeriveKeyMaterial("bench");
  for (auto _ : st) {
    TDigestState d;
    DigestInit(d);
    DigestUpdate(d, data);
    DigestAddKey(d, km);
    benchmark::DoNotOptimize(DigestFinal(d));
  }
  st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(kSize));
}

// A fresh cipher state each iteration makes every pass start from the counter decoded from the
// data's first two bytes. The output buffer is allocated once, outside the loop.
void ByteCipherDecrypt(benchmark::State& st) {
  const auto& data = Data();
  std::vector<std::uint8_t> out(kSize);
  const TKeyMaterial km = DeriveKeyMaterial("bench");
  for (auto _ : st) {
    TByteCipherState s;
    InitByteCipher(s, km);
    s.Counter = DecodeStartCounter(s, data[0], data[1]);
    DecryptBytes(s, data, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(kSize));
}

// A stream of any length made up on the fly: a header, then pseudo-random data.
class GeneratedStream : public Stream {
 public:
  // Every byte is computed from its position, so a Seek followed by a Read always gives the same
  // bytes and nothing is held in memory. Byte 0 is the version, byte 1 the algorithm, and the rest
  // come from the position formula.
  GeneratedStream(std::int64_t size, std::uint8_t version, std::uint8_t algorithm)
      : size_(size), version_(version), algorithm_(algorithm) {}
  std::int64_t Position() const override { return pos_; }
  std::int64_t Size() const override { return size_; }
  void Seek(std::int64_t position) override { pos_ = position; }
  // n is the remaining length clamped to the buffer. With size 100, position 90 and a 32-byte
  // buffer, 10 bytes are read; at or past the end, none are.
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t n =
        std::size_t(std::clamp<std::int64_t>(size_ - pos_, 0, std::int64_t(buffer.size())));
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t at = pos_ + std::int64_t(i);
      buffer[i] = at == 0 ? version_ : at == 1 ? algorithm_ : std::uint8_t(at * 2654435761u >> 13);
    }
    pos_ += std::int64_t(n);
    return n;
  }
  // The source is read-only, so any write or truncate into it surfaces as EWriteError.
  void Write(std::span<const std::uint8_t>) override { throw EWriteError("read-only"); }
  void Truncate() override { throw EWriteError("read-only"); }

 private:
  std::int64_t size_, pos_ = 0;
  std::uint8_t version_, algorithm_;
};

// The sink tracks position and size the way a file would, so Seek and Truncate stay consistent
// while no bytes are kept.
class DiscardingSink : public Stream {
 public:
  std::int64_t Position() const override { return pos_; }
  std::int64_t Size() const override { return size_; }
  void Seek(std::int64_t position) override { pos_ = position; }
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  void Write(std::span<const std::uint8_t> data) override {
    pos_ += std::int64_t(data.size());
    size_ = std::max(size_, pos_);
  }
  void Truncate() override { size_ = pos_; }

 private:
  std::int64_t pos_ = 0, size_ = 0;
};

// Every attempt to create or open a file throws, and Remove reports false, so these benchmarks
// have no files to work with.
class NoFiles : public FileSystem {
 public:
  std::string MakeTempFile(std::string_view) override { throw EFCreateError("no files here"); }
  std::unique_ptr<Stream> Create(const std::string&) override { throw EFCreateError("no files"); }
  std::unique_ptr<Stream> OpenRead(const std::string&) override { throw EFOpenError("no files"); }
  bool Remove(const std::string&) noexcept override { return false; }
};

// Version 0 streams without a trailer: no check value, so any data decrypts.
void DecryptGenerated(benchmark::State& st, std::uint8_t algorithm) {
  // The argument is in MiB: Arg(32) gives 33554432 bytes and Arg(512) gives 536870912.
  const std::int64_t size = st.range(0) << 20;
  const TKeyMaterial km = DeriveKeyMaterial("bench");
  NoFiles files;
  for (auto _ : st) {
    // A new source and sink each iteration start at position 0. Iterations(1) makes one pass per
    // size.
    GeneratedStream source(size, 0, algorithm);
    DiscardingSink sink;
    // A nonzero code marks the run as an error, and bench_main leaves error runs out of its
    // figures.
    if (DecryptStream(source, sink, km, {}, files) != 0) st.SkipWithError("decryption failed");
  }
  // Throughput counts the whole generated stream, header included.
  st.SetBytesProcessed(std::int64_t(st.iterations()) * size);
}

void DecryptStreamByte(benchmark::State& st) { DecryptGenerated(st, AlgByteCipher); }
void DecryptStreamRijndael(benchmark::State& st) { DecryptGenerated(st, AlgRijndael); }

constexpr const char* kDigest = "Engine/Digest/32MiB";
constexpr const char* kByteCipher = "Engine/ByteCipher/decrypt/32MiB";

BENCHMARK(Digest)->Name(kDigest)->Unit(benchmark::kMillisecond);
BENCHMARK(ByteCipherDecrypt)->Name(kByteCipher)->Unit(benchmark::kMillisecond);
// Arguments in MiB; pick one size with --benchmark_filter to compare peak memory across sizes.
BENCHMARK(DecryptStreamByte)
    ->Name("Engine/DecryptStream/byte")
    ->Arg(32)
    ->Arg(512)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DecryptStreamRijndael)
    ->Name("Engine/DecryptStream/rijndael")
    ->Arg(32)
    ->Arg(512)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The digest must reach twice the Rijndael table path's throughput, and the byte cipher must at
// least match it.
const bool kRatios[] = {
    AddRatio("integrity digest / Rijndael tables", kDigest, kRijndaelTableDecrypt, 2.0),
    AddRatio("byte cipher decrypt / Rijndael tables", kByteCipher, kRijndaelTableDecrypt, 1.0),
};

}  // namespace
}  // namespace kestrane::bench
