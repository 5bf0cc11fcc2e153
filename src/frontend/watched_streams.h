#pragma once
// What the flow (frontend/decrypt_flow.h) watches in the streams it hands the pipeline: where a
// scratch file could not be written, and whether the result grew past its limit. The engine
// reports a failed write by a code alone; these keep what it was.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/stream.h"
#include "frontend/conclusion.h"

namespace kestrane::frontend {

// A write to the pipeline's own scratch file that failed, with the folder it was in.
struct ScratchFailure {
  std::string Folder;
  std::string Text;
  bool Full = false;
};

class WatchedFiles : public FileSystem {
 public:
  explicit WatchedFiles(FileSystem& fs) : fs_(fs) {}
  std::string MakeTempFile(std::string_view prefix) override { return fs_.MakeTempFile(prefix); }
  std::unique_ptr<Stream> Create(const std::string& path) override;
  std::unique_ptr<Stream> OpenRead(const std::string& path) override { return fs_.OpenRead(path); }
  bool Remove(const std::string& path) noexcept override { return fs_.Remove(path); }

  // A scratch file that could not be written, told by its folder.
  std::optional<EndingFacts> Failure() const;

 private:
  FileSystem& fs_;
  std::optional<ScratchFailure> failure_;
};

// The result's output as the pipeline writes it: a result that would grow past the limit stops.
class LimitedOutput : public Stream {
 public:
  LimitedOutput(Stream& inner, std::int64_t limit) : inner_(inner), limit_(limit) {}
  std::int64_t Position() const override { return inner_.Position(); }
  std::int64_t Size() const override { return inner_.Size(); }
  void Seek(std::int64_t position) override { inner_.Seek(position); }
  std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_.Read(buffer); }
  void Write(std::span<const std::uint8_t> data) override;
  void Truncate() override { inner_.Truncate(); }
  bool Passed() const noexcept { return passed_; }

 private:
  Stream& inner_;
  std::int64_t limit_;
  bool passed_ = false;
};

}  // namespace kestrane::frontend
