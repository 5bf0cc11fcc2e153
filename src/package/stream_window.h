#pragma once
// A read-only view of one extent of another stream, so that a package's payload can be read in
// place as a stream of its own (the engine takes a stream's end as the end of its data).
#include <cstdint>
#include <optional>
#include <string>

#include "engine/stream.h"

namespace kestrane {

class StreamWindow : public Stream {
 public:
  // The extent [offset, offset + length) of base. A negative length is an EReadError, as a copy
  // of that many bytes would be.
  StreamWindow(Stream& base, std::int64_t offset, std::int64_t length);

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return length_; }
  void Seek(std::int64_t position) override;
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  void Write(std::span<const std::uint8_t> data) override;
  void Truncate() override;

  // The message of the first read or seek of the base that failed. The engine turns such a
  // failure into a bare code; the pipeline uses this to report it as the I/O error it is.
  const std::optional<std::string>& BaseFailure() const noexcept { return baseFailure_; }

 private:
  Stream& base_;
  std::int64_t offset_;
  std::int64_t length_;
  std::int64_t position_ = 0;
  std::optional<std::string> baseFailure_;
};

}  // namespace kestrane
