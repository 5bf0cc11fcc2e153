#include "engine/stream.h"

#include <array>

#include "engine/errors.h"

namespace kestrane {

void ReadExact(Stream& s, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::size_t n = s.Read(buffer.subspan(done));
    if (n == 0) throw EReadError();
    done += n;
  }
}

void CopyBytes(Stream& source, Stream& dest, std::int64_t count) {
  if (count < 0) throw EReadError();
  std::array<std::uint8_t, 61440> buffer;
  while (count > 0) {
    const std::size_t want =
        count < std::int64_t(buffer.size()) ? std::size_t(count) : buffer.size();
    const std::size_t n = source.Read(std::span(buffer.data(), want));
    if (n == 0) throw EReadError();
    dest.Write(std::span<const std::uint8_t>(buffer.data(), n));
    count -= std::int64_t(n);
  }
}

}  // namespace kestrane
