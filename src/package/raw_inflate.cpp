#include "package/raw_inflate.h"

#include "package/inflate.h"

namespace kestrane {

InflateBackend DefaultInflateBackend() noexcept {
#if defined(KESTRANE_INFLATE_ISAL)
  return InflateBackend::Isal;
#else
  return InflateBackend::Zlib;
#endif
}

bool HasInflateBackend(InflateBackend backend) noexcept {
#if defined(KESTRANE_HAVE_ISAL)
  (void)backend;
  return true;
#else
  return backend == InflateBackend::Zlib;
#endif
}

std::unique_ptr<RawInflater> MakeRawInflater(InflateBackend backend) {
#if defined(KESTRANE_HAVE_ISAL)
  if (backend == InflateBackend::Isal) return MakeIsalRawInflater();
#endif
  (void)backend;
  return MakeZlibRawInflater();
}

std::unique_ptr<RawInflater> MakeRawInflater() { return MakeRawInflater(DefaultInflateBackend()); }

}  // namespace kestrane
