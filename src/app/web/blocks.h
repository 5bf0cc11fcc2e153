#pragma once
// The page's streams hand bytes across to JavaScript in blocks: one message or call per block
// keeps the cost of each crossing small.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrane::web {

// The blocks between the page's two workers: decrypted bytes one way, decoded bytes the other.
inline constexpr std::size_t kDecodeBlock = 1 << 20;

// Appends data to block, calling send each time block holds size bytes; send empties it.
template <class Send>
void FillBlocks(std::vector<std::uint8_t>& block, std::size_t size,
                std::span<const std::uint8_t> data, Send send) {
  while (!data.empty()) {
    const std::size_t n = std::min(data.size(), size - block.size());
    block.insert(block.end(), data.begin(), data.begin() + std::ptrdiff_t(n));
    data = data.subspan(n);
    if (block.size() == size) send();
  }
}

}  // namespace kestrane::web
