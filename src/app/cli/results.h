#pragma once
// The tool's results for the decryption flow (engine/result_file.h): the platform's result file
// beside the destination, or a destination written as it is (standard output, a device, a FIFO),
// each written through an OutputGate that counts the bytes for the progress line.
#include <memory>
#include <optional>
#include <string>

#include "app/cli/destination.h"
#include "app/cli/output_gate.h"
#include "app/cli/progress.h"
#include "engine/result_file.h"

namespace kestrane::cli {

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
