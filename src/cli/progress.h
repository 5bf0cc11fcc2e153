#pragma once
// The pipeline's progress and messages on stderr: a bar when stderr is a terminal, with the bytes
// written so far.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "package/pipeline.h"

namespace kestrane::cli {

class TerminalReport : public ProgressSink, public Notifier {
 public:
  explicit TerminalReport(bool showBar) : showBar_(showBar) {}
  ~TerminalReport() override { Clear(); }

  void EngineProgress(std::int32_t value) override {
    Started();
    Draw(value);
  }
  void InflateProgress(std::int32_t value) override {
    Started();
    Draw(value);
  }
  // Runs f once, at the next progress report.
  void OnFirstProgress(std::function<void()> f) { first_ = std::move(f); }
  // Kept until ShowMessage: the command may know a better reason for the failure.
  void DecryptionError(std::string_view caption, std::string_view text) override;
  // Shows the bytes the stream holds beside the bar.
  void CountBytes(const Stream* written) { written_ = written; }
  // Prints the pipeline's last message, if any, and forgets it.
  void ShowMessage();
  void DropMessage() { message_.clear(); }
  // Removes the bar from the terminal line.
  void Clear();

 private:
  void Started() {
    if (!first_) return;
    const std::function<void()> f = std::move(first_);
    first_ = nullptr;
    f();
  }
  void Draw(std::int32_t value);
  std::function<void()> first_;
  bool showBar_;
  bool drawn_ = false;
  int width_ = 0;
  std::string line_;
  const Stream* written_ = nullptr;
  std::string message_;
};

// "512 bytes", "3.4 MiB", "1.2 GiB".
std::string SizeText(std::int64_t bytes);

// The system's texts use "\r\n" between lines.
std::string OneLine(std::string_view text);

}  // namespace kestrane::cli
