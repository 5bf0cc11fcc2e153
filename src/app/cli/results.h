#pragma once
// The tool's results for the decryption flow (engine/result_file.h): the platform's result file
// beside the destination, or a destination written as it is (standard output, a device, a FIFO),
// each written through an OutputGate that counts the bytes for the progress line.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/files.h"
#include "app/cli/progress.h"
#include "engine/result_file.h"

namespace kestrane::cli {

// The stream a result is written through: counts the bytes for the progress line and, for a
// destination that cannot be rewound (standard output, a device, a FIFO), holds back the start
// of the result, which a failure found early then never releases.
class OutputGate : public Stream {
 public:
  // forwardOnly: target cannot seek.
  OutputGate(Stream& target, bool forwardOnly);

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return size_; }
  void Seek(std::int64_t position) override;
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  void Write(std::span<const std::uint8_t> data) override;
  void Truncate() override;

  // The result's size so far; the pipeline may write from another thread than the one that
  // shows progress.
  const std::atomic<std::int64_t>& BytesWritten() const noexcept { return bytesWritten_; }
  // Sends what is held back (forward-only targets).
  void Flush();
  // Bytes that reached a forward-only target and cannot be taken back.
  std::int64_t Released() const noexcept { return released_; }
  // Why the target refused bytes; none while it took them all.
  const std::optional<ResultProblem>& Problem() const noexcept { return problem_; }

 private:
  void Release(std::span<const std::uint8_t> data);

  Stream& target_;
  bool forwardOnly_;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  std::int64_t released_ = 0;
  std::atomic<std::int64_t> bytesWritten_ = 0;
  std::vector<std::uint8_t> held_;
  std::optional<ResultProblem> problem_;
};

// The results of one decrypt run, whose destination the arguments fixed before the password:
// written beside it from the start, or straight into it when it is direct. The progress line
// counts what the gate lets through.
class ToolResults : public ResultFiles {
 public:
  ToolResults(const Destination& to, TerminalReport& report) : to_(to), report_(report) {}

  std::unique_ptr<ResultFile> Beside(const std::string& destination) override;
  std::unique_ptr<ResultFile> Held() override { return Beside(to_.Path); }
  bool Exists(const std::string& path) override;

  // The gate of the last result made; null before the first.
  const OutputGate* Gate() const noexcept { return gate_ ? &*gate_ : nullptr; }

 private:
  const Destination& to_;
  TerminalReport& report_;
  std::shared_ptr<Stream> direct_;
  std::optional<OutputGate> gate_;
};

}  // namespace kestrane::cli
