#pragma once
// The operating system's secure random source, for the packing side only: the Windows program
// does not link it, so its import list stays within the DLLs the system always loads from its
// own folder.
#include <cstdint>
#include <span>

namespace kestrane {

// Fills buffer from the operating system's secure random source; throws Exception on failure.
void SecureRandom(std::span<std::uint8_t> buffer);

}  // namespace kestrane
