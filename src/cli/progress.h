#pragma once
// The pipeline's progress and messages on stderr: a bar when stderr is a terminal.
#include <string_view>

#include "package/pipeline.h"

namespace kestrane::cli {

class TerminalReport : public ProgressSink, public Notifier {
 public:
  explicit TerminalReport(bool showBar) : showBar_(showBar) {}
  ~TerminalReport() override { Clear(); }

  void EngineProgress(std::int32_t value) override { Draw(value); }
  void InflateProgress(std::int32_t value) override { Draw(value); }
  void DecryptionError(std::string_view caption, std::string_view text) override;
  // Removes the bar from the terminal line.
  void Clear();

 private:
  void Draw(std::int32_t value);
  bool showBar_;
  bool drawn_ = false;
  int width_ = 0;
  std::int32_t last_ = -1;
};

// The system's texts use "\r\n" between lines.
std::string OneLine(std::string_view text);

}  // namespace kestrane::cli
