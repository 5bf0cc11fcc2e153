/*
 * Implements the POSIX file stream over one descriptor. Reads and writes go through ReadAll and
 * WriteAll at the descriptor's own offset, and ReadFully and WriteFully turn their errno into the
 * engine's exceptions with a message naming the path. The stream mirrors the descriptor's offset
 * in position_, so Seek moves both together and Truncate cuts at the mirrored position.
 */
#include "platform/posix_file_stream.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "engine/errors.h"
#include "platform/posix_io.h"
#include "platform/system_calls.h"

namespace kestrane::platform_detail {

std::string Describe(const char* what, const std::string& path, int error) {
  return std::string(what) + " \"" + path + "\": " + SystemText(error);
}

std::size_t ReadFully(int fd, std::span<std::uint8_t> buffer, std::int64_t offset,
                      const std::string& path, std::int64_t& position) {
  const Transfer read = ReadAll(fd, buffer, offset);
  if (read.Error != 0) throw EReadError(Describe("Cannot read", path, read.Error));
  position += std::int64_t(read.Done);
  return read.Done;
}

void WriteFully(int fd, std::span<const std::uint8_t> data, std::int64_t offset,
                const std::string& path, std::int64_t& position) {
  const Transfer written = WriteAll(fd, data, offset);
  // Advanced before the error check, so a partial write still counts the bytes the descriptor
  // took, keeping position_ in step with its offset.
  position += std::int64_t(written.Done);
  if (written.Error == 0) return;
  const std::string text = Describe("Cannot write to", path, written.Error);
  // An exhausted quota is reported as a full disk too.
  if (written.Error == ENOSPC || written.Error == EDQUOT) throw EDiskFullError(text);
  throw EWriteError(text);
}

PosixFileStream::PosixFileStream(int fd, std::string path, bool owned)
    : fd_(fd), path_(std::move(path)), owned_(owned) {}

PosixFileStream::~PosixFileStream() {
  if (owned_) sys::close(fd_);
}

std::int64_t PosixFileStream::Size() const {
  struct stat st;
  if (sys::fstat(fd_, &st) != 0)
    throw EReadError(Describe("Cannot read the size of", path_, errno));
  return std::int64_t(st.st_size);
}

void PosixFileStream::Seek(std::int64_t position) {
  // Negative positions are refused before the descriptor is touched, and position_ changes only
  // once lseek succeeds.
  if (position < 0) throw EReadError("Seek before the start of \"" + path_ + "\"");
  if (sys::lseek(fd_, off_t(position), SEEK_SET) < 0)
    throw EReadError(Describe("Cannot seek in", path_, errno));
  position_ = position;
}

std::size_t PosixFileStream::Read(std::span<std::uint8_t> buffer) {
  return ReadFully(fd_, buffer, -1, path_, position_);
}

void PosixFileStream::Write(std::span<const std::uint8_t> data) {
  WriteFully(fd_, data, -1, path_, position_);
}

void PosixFileStream::Truncate() {
  // Cuts at the stream's position without moving it, so the next write lands right at the new end.
  if (sys::ftruncate(fd_, off_t(position_)) != 0)
    throw EWriteError(Describe("Cannot truncate", path_, errno));
}

int DescriptorOf(Stream& file) {
  // Any other kind of Stream yields -1 rather than a descriptor.
  auto* posix = dynamic_cast<PosixFileStream*>(&file);
  return posix ? posix->Descriptor() : -1;
}

}  // namespace kestrane::platform_detail
