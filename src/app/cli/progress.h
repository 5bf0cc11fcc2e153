#pragma once
// The pipeline's progress on stderr: a bar when stderr is a terminal, with the bytes written so
// far.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/pipeline.h"

namespace kestrane::cli {

class TerminalReport : public ProgressSink {
 public:
  explicit TerminalReport(bool showBar) : showBar_(showBar) {}
  ~TerminalReport() override { Clear(); }

  void EngineProgress(std::int32_t value) override { Draw(value); }
  void InflateProgress(std::int32_t value) override { Draw(value); }
  // Shows this count of bytes written beside the bar.
  void CountBytes(const std::atomic<std::int64_t>* written) { written_ = written; }
  // Draws the bar once more with the final count, then removes it from the terminal line.
  void Finish();
  // Removes the bar from the terminal line.
  void Clear();

 private:
  void Draw(std::int32_t value);
  bool showBar_;
  bool drawn_ = false;
  int width_ = 0;
  std::string line_;
  std::int32_t value_ = 0;
  const std::atomic<std::int64_t>* written_ = nullptr;
};

// "512 bytes", "3.4 MiB", "1.2 GiB".
std::string SizeText(std::int64_t bytes);

// The system's texts use "\r\n" between lines.
std::string OneLine(std::string_view text);

}  // namespace kestrane::cli
