#include "base/secure_wipe.h"

#include <cstring>

namespace kestrane {

void SecureWipe(void* p, std::size_t n, std::uint8_t fill) noexcept {
  if (n == 0) return;
  std::memset(p, fill, n);
  // The barrier tells the compiler the memory is read afterwards, so the store stays.
#if defined(__GNUC__) || defined(__clang__)
  __asm__ __volatile__("" : : "r"(p) : "memory");
#else
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) v[i] = fill;
#endif
}

}  // namespace kestrane
