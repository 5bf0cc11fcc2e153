/*
 * Fills a buffer from getrandom, looping because one call may return fewer bytes than asked for or
 * be interrupted.
 */
#include <errno.h>

#include <cstring>
#include <string>

#include "engine/errors.h"
#include "platform/random.h"
#include "platform/system_calls.h"

namespace kestrane {

void SecureRandom(std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = sys::getrandom(buffer.data() + done, buffer.size() - done, 0);
    if (n < 0) {
      // An interrupted call is retried; any other failure throws with the system's words.
      if (errno == EINTR) continue;
      throw Exception(std::string("No secure random numbers: ") + std::strerror(errno));
    }
    done += std::size_t(n);
  }
}

}  // namespace kestrane
