// Runs every registered benchmark, then prints the ratio table of bench_report.h.
//
// OpenSSL reads OPENSSL_ia32cap once, when the library loads, so one process cannot measure its
// AES-256-CBC both with and without AES-NI. The program therefore runs itself once more as a
// child with OPENSSL_ia32cap=~0x200000000000000 (CPUID.1:ECX bit 25, AES-NI, in the first
// capability word; a mask after the colon lands in the second word and leaves AES-NI on). The
// child runs OpenSSL's AES benchmark and our table path side by side, so that ratio compares
// figures taken under the same load, and prints them on stdout as
// "figure<TAB>name<TAB>bytes per second" lines, which are recorded here with a suffix.
//
// Repetitions of different benchmarks are interleaved at random unless the command line says
// otherwise: on a machine shared with other work, both sides of a ratio then see the same mix
// of quiet and busy moments.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_report.h"

#if defined(__unix__)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace kestrane::bench {
namespace {

constexpr const char* kChildVariable = "KESTRANE_BENCH_MASKED_CHILD";
constexpr const char* kMaskedOpenSslAes = "OpenSSL/AES-256-CBC/decrypt";
constexpr const char* kMaskedSuffix = " [AES-NI masked]";

struct Ratio {
  std::string label, ours, theirs;
  double target;
};

std::vector<Ratio>& Ratios() {
  static std::vector<Ratio> ratios;
  return ratios;
}

std::map<std::string, std::vector<double>>& Figures() {
  static std::map<std::string, std::vector<double>> figures;
  return figures;
}

// Medians Google Benchmark computed itself, for runs that report aggregates only.
std::map<std::string, double>& ReportedMedians() {
  static std::map<std::string, double> medians;
  return medians;
}

// The best of the repetitions: on a shared machine the least disturbed window is the one that
// shows what the code can do, and both sides of a ratio are measured the same way.
bool Figure(const std::string& name, double& value) {
  auto it = Figures().find(name);
  if (it == Figures().end() || it->second.empty()) {
    auto m = ReportedMedians().find(name);
    if (m == ReportedMedians().end()) return false;
    value = m->second;
    return true;
  }
  value = *std::max_element(it->second.begin(), it->second.end());
  return true;
}

// A benchmark's name and arguments, without the timing settings Google Benchmark appends.
std::string FigureName(const benchmark::BenchmarkName& name) {
  return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
}

void RecordRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
  for (const auto& run : runs) {
    if (run.error_occurred) continue;
    auto it = run.counters.find("bytes_per_second");
    if (it == run.counters.end()) continue;
    if (run.run_type == benchmark::BenchmarkReporter::Run::RT_Iteration) {
      RecordThroughput(FigureName(run.run_name), it->second.value);
    } else if (run.aggregate_name == "median") {
      ReportedMedians()[FigureName(run.run_name)] = it->second.value;
    }
  }
}

// Records every run; with repetitions the console shows only their aggregates.
class RecordingConsoleReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    RecordRuns(runs);
    std::vector<Run> shown;
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }
};

class SilentRecordingReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override { RecordRuns(runs); }
};

// Runs OpenSSL's AES benchmark in a child with AES-NI masked and records its figures.
void MeasureMaskedOpenSsl(const std::vector<std::string>& timingArgs) {
#if defined(__unix__)
  std::vector<std::string> args = {"kestrane_bench",
                                   std::string("--benchmark_filter=^(") + kMaskedOpenSslAes + "|" +
                                       kRijndaelTableDecrypt + ")(/|$)",
                                   "--benchmark_enable_random_interleaving=true"};
  args.insert(args.end(), timingArgs.begin(), timingArgs.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings = {"OPENSSL_ia32cap=~0x200000000000000",
                                         std::string(kChildVariable) + "=1"};
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "OPENSSL_ia32cap=", 16) != 0) envStrings.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    std::fprintf(stderr, "could not start the AES-NI-masked run: %s\n", std::strerror(rc));
    return;
  }
  std::FILE* in = fdopen(fds[0], "r");
  char line[512];
  while (in && std::fgets(line, sizeof line, in)) {
    char name[400];
    double value = 0;
    if (std::sscanf(line, "figure\t%399[^\t]\t%lf", name, &value) == 2) {
      RecordThroughput(std::string(name) + kMaskedSuffix, value);
    }
  }
  if (in) std::fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
#else
  (void)timingArgs;
  std::fprintf(stderr, "the AES-NI-masked OpenSSL run is only made on Unix-like systems\n");
#endif
}

void PrintRatios() {
  std::printf("\n%-68s %12s %12s %8s %8s\n", "ratio (best throughput ours / theirs)", "ours MB/s",
              "theirs MB/s", "ratio", "target");
  for (const auto& r : Ratios()) {
    double ours = 0, theirs = 0;
    if (!Figure(r.ours, ours) || !Figure(r.theirs, theirs) || theirs <= 0) {
      std::printf("%-68s %12s %12s %8s\n", r.label.c_str(), "-", "-", "missing");
      continue;
    }
    const double ratio = ours / theirs;
    std::printf("%-68s %12.1f %12.1f %8.2f", r.label.c_str(), ours / 1e6, theirs / 1e6, ratio);
    if (r.target > 0) {
      std::printf(" %8.2f %s", r.target, ratio >= r.target ? "met" : "MISSED");
    }
    std::printf("\n");
  }
}

}  // namespace

bool AddRatio(std::string label, std::string ours, std::string theirs, double target) {
  Ratios().push_back({std::move(label), std::move(ours), std::move(theirs), target});
  return true;
}

void RecordThroughput(const std::string& name, double bytesPerSecond) {
  Figures()[name].push_back(bytesPerSecond);
}

namespace {

const bool kMaskedRatio = AddRatio("Rijndael-256-CBC decrypt, tables / OpenSSL without AES-NI",
                                   std::string(kRijndaelTableDecrypt) + kMaskedSuffix,
                                   std::string(kMaskedOpenSslAes) + kMaskedSuffix, 0.6);
const bool kMaskCheck =
    AddRatio("OpenSSL AES-256-CBC decrypt, masked / unmasked (mask works if << 1)",
             std::string(kMaskedOpenSslAes) + kMaskedSuffix, kMaskedOpenSslAes);

}  // namespace
}  // namespace kestrane::bench

int main(int argc, char** argv) {
  using namespace kestrane::bench;
  // Timing flags go to the masked child as well, so both runs measure alike.
  std::vector<std::string> timingArgs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--benchmark_min_time", 0) == 0 || a.rfind("--benchmark_repetitions", 0) == 0) {
      timingArgs.push_back(a);
    }
  }
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  if (std::none_of(args.begin(), args.end(), [](const char* a) {
        return std::strncmp(a, "--benchmark_enable_random_interleaving", 38) == 0;
      })) {
    args.insert(args.begin() + 1, interleave.data());
  }
  args.push_back(nullptr);
  argc = int(args.size()) - 1;
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)kMaskedRatio;
  (void)kMaskCheck;

  if (std::getenv(kChildVariable)) {
    SilentRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto& [name, values] : Figures()) {
      for (double v : values) std::printf("figure\t%s\t%.17g\n", name.c_str(), v);
    }
    benchmark::Shutdown();
    return 0;
  }

  RecordingConsoleReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double unused = 0;
  if (Figure(kRijndaelTableDecrypt, unused)) MeasureMaskedOpenSsl(timingArgs);
  PrintRatios();
  benchmark::Shutdown();
  return 0;
}
