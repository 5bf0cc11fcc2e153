#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <array>
#include <memory>

#include "package/inflate.h"
#include "package/raw_inflate.h"

namespace kestrane {
namespace {

class IsalRawInflater final : public RawInflater {
 public:
  // The state holds its own history buffers (about 80 KiB): on the heap, not the stack.
  IsalRawInflater() : state_(std::make_unique<inflate_state>()) {
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_DEFLATE;  // raw deflate; the caller reads the zlib wrapper
    state_->hist_bits = 15;
  }

  Result Inflate(std::span<const std::uint8_t>& in, std::span<std::uint8_t>& out) override {
    inflate_state& s = *state_;
    constexpr std::size_t kMax = std::size_t(1) << 30;
    const std::size_t inSize = std::min(in.size(), kMax), outSize = std::min(out.size(), kMax);
    s.next_in = const_cast<std::uint8_t*>(in.data());
    s.avail_in = std::uint32_t(inSize);
    s.next_out = out.data();
    s.avail_out = std::uint32_t(outSize);
    const int rc = isal_inflate(&s);
    // On an error the decoder may count bytes of earlier calls back into avail_in.
    if (rc < 0 || s.avail_in > inSize || s.avail_out > outSize) return Result::Error;
    in = in.subspan(inSize - s.avail_in);
    out = out.subspan(outSize - s.avail_out);
    if (s.block_state == ISAL_BLOCK_FINISH) {
      // The last block is done. Whole bytes the decoder had read ahead into its bit buffer,
      // after the padding of the last one, belong to what follows the deflate data.
      const int padding = s.read_in_length % 8;
      std::uint64_t bits = padding < 64 ? s.read_in >> padding : 0;
      aheadLength_ = std::size_t(s.read_in_length / 8);
      for (std::size_t i = 0; i < aheadLength_; ++i, bits >>= 8) ahead_[i] = std::uint8_t(bits);
      s.read_in_length = 0;
      s.read_in = 0;
      return Result::End;
    }
    return Result::More;
  }

  std::span<const std::uint8_t> ReadAhead() const override {
    return std::span(ahead_.data(), aheadLength_);
  }

  std::uint32_t Adler32(std::uint32_t adler, std::span<const std::uint8_t> data) override {
    return isal_adler32(adler, data.data(), data.size());
  }

 private:
  std::unique_ptr<inflate_state> state_;
  std::array<std::uint8_t, 8> ahead_{};
  std::size_t aheadLength_ = 0;
};

}  // namespace

std::unique_ptr<RawInflater> MakeIsalRawInflater() { return std::make_unique<IsalRawInflater>(); }

}  // namespace kestrane
