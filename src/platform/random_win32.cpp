/*
 * Fills a buffer from the system's preferred generator through BCryptGenRandom, in chunks that fit
 * its ULONG length.
 */
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <algorithm>

#include "engine/errors.h"
#include "platform/random.h"

namespace kestrane {

void SecureRandom(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    // Capping each chunk at 2^30 bytes keeps the size_t remainder within a ULONG: a 3 GiB buffer
    // takes three calls.
    const ULONG n = ULONG(std::min<std::size_t>(buffer.size() - done, 1u << 30));
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, buffer.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      throw Exception("No secure random numbers from the system");
    done += n;
  }
}

}  // namespace kestrane
