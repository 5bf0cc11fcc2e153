#include "app/cli/results.h"

#include <algorithm>

#include "engine/errors.h"
#include "frontend/naming.h"
#include "platform/file_system.h"
#include "platform/result_file.h"

namespace kestrane::cli {
namespace {

// A result that fails its check (a wrong digest, a damaged stream) within this much output never
// reaches a destination that cannot take it back.
constexpr std::size_t kHoldBack = std::size_t(8) << 20;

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
  const std::optional<ResultProblem>& Problem() const noexcept override {
    return file_ ? file_->Problem() : gate_.Problem();
  }

 private:
  std::unique_ptr<ResultFile> file_;
  OutputGate& gate_;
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

OutputGate::OutputGate(Stream& target, bool forwardOnly)
    : target_(target), forwardOnly_(forwardOnly) {}

void OutputGate::Seek(std::int64_t position) {
  if (!forwardOnly_) {
    target_.Seek(position);
    position_ = position;
    return;
  }
  if (position == position_) return;
  if (position != 0) throw EWriteError("the result cannot be rewound at its destination");
  // Only the pipeline's emptying of the output goes back, and only to the start.
  position_ = 0;
}

void OutputGate::Truncate() {
  if (!forwardOnly_) {
    target_.Truncate();
    size_ = position_;
    bytesWritten_ = size_;
    return;
  }
  if (position_ >= size_) return;
  held_.clear();
  size_ = position_;
  bytesWritten_ = size_;
}

void OutputGate::Write(std::span<const std::uint8_t> data) {
  const std::int64_t end = position_ + std::int64_t(data.size());
  if (!forwardOnly_) {
    target_.Write(data);
  } else {
    if (position_ != size_) throw EWriteError("the result cannot be rewound at its destination");
    if (released_ == 0 && held_.size() + data.size() <= kHoldBack) {
      held_.insert(held_.end(), data.begin(), data.end());
    } else {
      Flush();
      Release(data);
    }
  }
  position_ = end;
  size_ = std::max(size_, position_);
  bytesWritten_ = size_;
}

void OutputGate::Flush() {
  if (held_.empty()) return;
  Release(held_);
  held_.clear();
}

void OutputGate::Release(std::span<const std::uint8_t> data) {
  // Counted first: a write that fails half-way has still sent something.
  released_ += std::int64_t(data.size());
  try {
    target_.Write(data);
  } catch (const EWriteError& e) {
    problem_ = ResultProblem{dynamic_cast<const EDiskFullError*>(&e) != nullptr, "", e.what()};
    throw;
  }
}

}  // namespace kestrane::cli
