/*
 * Chooses the raw deflate back end from build flags: one flag sets the default, another decides
 * whether ISA-L exists at all, and MakeRawInflater gives zlib for any back end this build lacks.
 */
#include "package/raw_inflate.h"

#include <zlib.h>

#include "package/inflate.h"

#if defined(KESTRANE_HAVE_ISAL)
#include <isa-l.h>
#endif

namespace kestrane {

InflateBackend DefaultInflateBackend() noexcept {
#if defined(KESTRANE_INFLATE_ISAL)
  return InflateBackend::Isal;
#else
  return InflateBackend::Zlib;
#endif
}

// The two-level macro expands the ISA-L version macros to their numbers before turning them into
// text.
#define KESTRANE_TEXT_(x) #x
#define KESTRANE_TEXT(x) KESTRANE_TEXT_(x)

const char* InflateBackendName() noexcept {
#if defined(KESTRANE_INFLATE_ISAL)
  return "ISA-L " KESTRANE_TEXT(ISAL_MAJOR_VERSION) "." KESTRANE_TEXT(
      ISAL_MINOR_VERSION) "." KESTRANE_TEXT(ISAL_PATCH_VERSION);
#else
  return "zlib " ZLIB_VERSION;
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
