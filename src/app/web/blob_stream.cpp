#include "app/web/blob_stream.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>

#include "app/web/blocks.h"
#include "engine/errors.h"

namespace kestrane::web {
namespace {

// Large enough that the page's asynchronous round trips cost little, small enough to stay flat.
constexpr std::size_t kWindowSize = 4 << 20;

// clang-format off
// The bytes [offset, offset + length) of a blob into ptr; their count, or -1 when the browser
// could not read them (the file changed or went away).
EM_ASYNC_JS(int, kw_js_read, (int handle, double offset, std::uint8_t* ptr, int length), {
  const bytes = await Module.kwBlobs.read(handle, offset, length);
  if (!bytes) return -1;
  HEAPU8.set(bytes, ptr);
  return bytes.length;
});
// Appends length bytes at ptr to a blob; 0, or -1 when the page could not take them. The holder
// copies what it keeps before it waits (worker.js).
EM_ASYNC_JS(int, kw_js_append, (int handle, const std::uint8_t* ptr, int length), {
  return (await Module.kwBlobs.append(handle, HEAPU8.subarray(ptr, ptr + length))) ? 0 : -1;
});
EM_ASYNC_JS(int, kw_js_clear, (int handle), {
  return (await Module.kwBlobs.clear(handle)) ? 0 : -1;
});
EM_JS(int, kw_js_create, (), { return Module.kwBlobs.create(); });
EM_JS(double, kw_js_size, (int handle), { return Module.kwBlobs.size(handle); });
EM_JS(void, kw_js_release, (int handle), { Module.kwBlobs.release(handle); });
// clang-format on

}  // namespace

BlobHandle CreateBlob() { return kw_js_create(); }
void ReleaseBlob(BlobHandle handle) noexcept { kw_js_release(handle); }

BlobStream::BlobStream(BlobHandle handle, std::int64_t size)
    : handle_(handle), size_(size), flushed_(size) {}

BlobStream::~BlobStream() {
  try {
    Flush();
  } catch (...) {
    // A temporary blob never refuses bytes; a result's refusal is its Failure() to tell.
  }
}

void BlobStream::Seek(std::int64_t position) {
  if (position < 0) throw EReadError("Stream seek error");
  position_ = position;
}

std::size_t BlobStream::Read(std::span<std::uint8_t> buffer) {
  Flush();
  std::size_t done = 0;
  while (done < buffer.size() && position_ < size_) {
    const bool inWindow =
        position_ >= windowStart_ && position_ < windowStart_ + std::int64_t(windowLength_);
    if (!inWindow) {
      // Windows on a fixed grid: a stream read backwards in small steps (a two-pass stream's
      // first pass) then finds each window once, and rereads of the header and the trailer find
      // the page's slices already read.
      window_.resize(kWindowSize);
      const std::int64_t start = position_ - position_ % std::int64_t(kWindowSize);
      const std::int64_t length = std::min<std::int64_t>(kWindowSize, size_ - start);
      const int got = kw_js_read(handle_, double(start), window_.data(), int(length));
      if (got <= position_ - start) throw EReadError("The file could not be read");
      windowStart_ = start;
      windowLength_ = std::size_t(got);
    }
    const std::size_t at = std::size_t(position_ - windowStart_);
    const std::size_t n = std::min(buffer.size() - done, windowLength_ - at);
    std::memcpy(buffer.data() + done, window_.data() + at, n);
    done += n;
    position_ += std::int64_t(n);
  }
  return done;
}

void BlobStream::Write(std::span<const std::uint8_t> data) {
  if (position_ != size_) throw EWriteError("Stream write error");
  if (pending_.capacity() < kWindowSize) pending_.reserve(kWindowSize);
  size_ += std::int64_t(data.size());
  position_ = size_;
  FillBlocks(pending_, kWindowSize, data, [this] { Flush(); });
}

void BlobStream::Truncate() {
  if (position_ == size_) return;
  if (position_ != 0) throw EWriteError("Stream write error");
  pending_.clear();
  windowLength_ = 0;
  size_ = flushed_ = 0;
  if (kw_js_clear(handle_) != 0) {
    refused_ = true;
    throw EWriteError("Stream write error");
  }
}

void BlobStream::Flush() {
  if (pending_.empty()) return;
  const int r = kw_js_append(handle_, pending_.data(), int(pending_.size()));
  flushed_ += std::int64_t(pending_.size());
  pending_.clear();
  if (r != 0) {
    refused_ = true;
    throw EWriteError("The decrypted file could not be written");
  }
}

BlobFileSystem::~BlobFileSystem() {
  for (const auto& [path, handle] : files_) ReleaseBlob(handle);
}

std::string BlobFileSystem::MakeTempFile(std::string_view prefix) {
  const BlobHandle h = CreateBlob();
  std::string path = "blob:" + std::string(prefix) + std::to_string(h);
  files_[path] = h;
  return path;
}

BlobHandle BlobFileSystem::HandleOf(const std::string& path, const char* what) const {
  const auto it = files_.find(path);
  if (it == files_.end()) throw EFOpenError(std::string("Cannot ") + what + " file " + path);
  return it->second;
}

std::unique_ptr<Stream> BlobFileSystem::Create(const std::string& path) {
  const BlobHandle h = HandleOf(path, "create");
  if (kw_js_clear(h) != 0) throw EFCreateError("Cannot create file " + path);
  return std::make_unique<BlobStream>(h, 0);
}

std::unique_ptr<Stream> BlobFileSystem::OpenRead(const std::string& path) {
  const BlobHandle h = HandleOf(path, "open");
  return std::make_unique<BlobStream>(h, std::int64_t(kw_js_size(h)));
}

bool BlobFileSystem::Remove(const std::string& path) noexcept {
  const auto it = files_.find(path);
  if (it == files_.end()) return false;
  ReleaseBlob(it->second);
  files_.erase(it);
  return true;
}

}  // namespace kestrane::web
