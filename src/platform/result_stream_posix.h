#pragma once
// POSIX only, inside the platform: a private result's descriptor as a stream, which sends what
// is written on its way to the disk as it goes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/stream.h"
#include "platform/result_file.h"

namespace kestrane::platform_detail {

// What an error code says of the result in folder.
ResultProblem ProblemOf(int error, const std::string& folder, std::string text);

class EarlyFlush;

// The result's descriptor as a stream that starts writeback as it goes and remembers why a
// write failed; it owns the descriptor.
class ResultStream : public Stream {
 public:
  ResultStream(int fd, std::string folder, std::optional<ResultProblem>& problem);
  ~ResultStream() override;
  ResultStream(const ResultStream&) = delete;
  ResultStream& operator=(const ResultStream&) = delete;
  int Descriptor() const noexcept { return fd_; }

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override;
  void Seek(std::int64_t position) override;
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  void Write(std::span<const std::uint8_t> data) override;
  void Truncate() override;

  // The data on the disk: what writeback left.
  void Sync();

  [[noreturn]] void Fail(int error) const;

 private:
  void StartWriteback();

  int fd_;
  std::string folder_;
  std::optional<ResultProblem>& problem_;
  std::int64_t position_ = 0;
  std::int64_t kicked_ = 0;  // writeback started up to here
  std::int64_t waited_ = 0;  // and finished up to here
  std::unique_ptr<EarlyFlush> earlyFlush_;
};

}  // namespace kestrane::platform_detail
