#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "package/inflate.h"
#include "package/raw_inflate.h"

namespace kestrane {
namespace {

class ZlibRawInflater final : public RawInflater {
 public:
  ZlibRawInflater() {
    std::memset(&z_, 0, sizeof z_);
    // Negative window bits: raw deflate, a 32 KiB window; the zlib wrapper is read by the caller.
    if (inflateInit2(&z_, -15) != Z_OK) throw EInflateError();
  }
  ~ZlibRawInflater() override { inflateEnd(&z_); }

  Result Inflate(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override {
    // avail_in and avail_out are 32-bit; a larger span is taken in pieces by the caller's loop.
    constexpr std::size_t kMax = std::size_t(1) << 30;
    const std::size_t inSize = std::min(in.size(), kMax), outSize = std::min(out.size(), kMax);
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = uInt(inSize);
    z_.next_out = out.data();
    z_.avail_out = uInt(outSize);
    const int rc = inflate(&z_, Z_NO_FLUSH);
    in = in.subspan(inSize - z_.avail_in);
    out = out.subspan(outSize - z_.avail_out);
    z_.next_in = nullptr;
    z_.next_out = nullptr;
    if (rc == Z_STREAM_END) return Result::End;
    // Z_BUF_ERROR only says no progress was possible with these buffers.
    if (rc == Z_OK || rc == Z_BUF_ERROR) return Result::More;
    return Result::Error;
  }

  std::uint32_t Adler32(std::uint32_t adler, std::span<const std::uint8_t> data) override {
    while (!data.empty()) {
      const std::size_t n = std::min<std::size_t>(data.size(), std::size_t(1) << 30);
      adler = std::uint32_t(adler32(adler, data.data(), uInt(n)));
      data = data.subspan(n);
    }
    return adler;
  }

 private:
  z_stream z_;
};

}  // namespace

std::unique_ptr<RawInflater> MakeZlibRawInflater() { return std::make_unique<ZlibRawInflater>(); }

}  // namespace kestrane
