#include "app/cli/results.h"

#include "frontend/naming.h"
#include "platform/file_system.h"
#include "platform/result_file.h"

namespace kestrane::cli {
namespace {

// A result through the tool's gate: a private file published by name, or a direct destination,
// which has no name to take and whose bytes go once the result is verified.
class GatedResult final : public ResultFile {
 public:
  GatedResult(std::unique_ptr<ResultFile> file, OutputGate& gate)
      : file_(std::move(file)), gate_(gate) {}

  Stream& Output() override { return gate_; }
  void Flush() override {
    gate_.Flush();
    if (file_) file_->Flush();
  }
  PublishStatus Publish(const std::string& destination, bool replace,
                        const CopyProgress& progress) override {
    return file_ ? file_->Publish(destination, replace, progress) : PublishStatus::Published;
  }
  // A direct destination's failure is its target's, which the gate keeps.
  const std::optional<ResultProblem>& Problem() const noexcept override {
    if (file_) return file_->Problem();
    if (!gate_.TargetFailure().empty())
      targetProblem_ = ResultProblem{false, "", gate_.TargetFailure()};
    return targetProblem_;
  }

 private:
  std::unique_ptr<ResultFile> file_;
  OutputGate& gate_;
  mutable std::optional<ResultProblem> targetProblem_;
};

}  // namespace

std::unique_ptr<ResultFile> ToolResults::Beside(const std::string& destination) {
  report_.CountBytes(nullptr);
  gate_.reset();
  if (!to_.Direct) {
    std::unique_ptr<ResultFile> file =
        MakeResultFile(std::string(frontend::DirectoryPart(destination)));
    gate_.emplace(file->Output(), false);
    report_.CountBytes(&gate_->BytesWritten());
    return std::make_unique<GatedResult>(std::move(file), *gate_);
  }
  // A device or FIFO was opened before the password: never again by its name.
  if (!direct_) direct_ = to_.StandardOutput ? StandardOutputStream() : to_.Special;
  gate_.emplace(*direct_, true);
  report_.CountBytes(&gate_->BytesWritten());
  return std::make_unique<GatedResult>(nullptr, *gate_);
}

bool ToolResults::Exists(const std::string& path) { return !to_.Direct && FileExists(path); }

}  // namespace kestrane::cli
