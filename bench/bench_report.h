#pragma once
// Figures of one benchmark run and the ratio table printed at its end.
//
// Every benchmark that calls state.SetBytesProcessed is recorded under its name and arguments
// ("Engine/DecryptStream/byte/32"; no min_time, iterations or repeats suffix), so a ratio only
// needs the two names, registered at namespace scope next to the benchmarks:
//
//   BENCHMARK(MyByteCipher)->Name("Engine/ByteCipher/32MiB");
//   static const bool kByteCipherRatio = kestrane::bench::AddRatio(
//       "byte cipher vs Rijndael tables", "Engine/ByteCipher/32MiB", kRijndaelTableDecrypt);
//
// Ratios are throughput ours / theirs, each the best of the benchmark's repetitions (the median
// when only aggregates are reported): above 1 means the first is faster. A ratio whose figures
// were not both measured (filtered out) is printed as missing.
#include <string>

namespace kestrane::bench {

// Names of the primitives' benchmarks, for ratios defined elsewhere.
inline constexpr const char* kRijndaelTableDecrypt = "Ours/Rijndael-256-CBC/decrypt/table";
inline constexpr const char* kRijndaelHardwareDecrypt = "Ours/Rijndael-256-CBC/decrypt/hardware";

// Adds a line to the ratio table; target 0 means the line is for information only.
bool AddRatio(std::string label, std::string ours, std::string theirs, double target = 0);

// Records a figure measured outside Google Benchmark's own runs.
void RecordThroughput(const std::string& name, double bytesPerSecond);

}  // namespace kestrane::bench
