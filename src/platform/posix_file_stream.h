#pragma once
// POSIX only: the file stream over a descriptor that this layer's files hand out, and the
// wording of its failures.
#include <cstdint>
#include <span>
#include <string>

#include "engine/stream.h"

namespace kestrane::platform_detail {

// "what "path": the system's words".
std::string Describe(const char* what, const std::string& path, int error);

// As ReadAll reads; position advances by what was read. Throws EReadError.
std::size_t ReadFully(int fd, std::span<std::uint8_t> buffer, std::int64_t offset,
                      const std::string& path, std::int64_t& position);
// As WriteAll writes; position advances by what was written, also when the write fails part of
// the way. Throws EDiskFullError for a full disk, EWriteError otherwise.
void WriteFully(int fd, std::span<const std::uint8_t> data, std::int64_t offset,
                const std::string& path, std::int64_t& position);

class PosixFileStream : public Stream {
 public:
  // owned: the descriptor is closed with the stream.
  PosixFileStream(int fd, std::string path, bool owned = true);
  ~PosixFileStream() override;
  PosixFileStream(const PosixFileStream&) = delete;
  PosixFileStream& operator=(const PosixFileStream&) = delete;
  int Descriptor() const noexcept { return fd_; }

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override;
  void Seek(std::int64_t position) override;
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  void Write(std::span<const std::uint8_t> data) override;
  void Truncate() override;

 private:
  int fd_;
  std::string path_;
  bool owned_;
  std::int64_t position_ = 0;
};

// The descriptor under a stream of this layer; -1 for any other stream.
int DescriptorOf(Stream& file);

}  // namespace kestrane::platform_detail
