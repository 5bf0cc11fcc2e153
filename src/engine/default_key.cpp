/*
 * Returns the default key's hexadecimal text, which the build must define.
 */
#include "engine/constants.h"

#ifndef KESTRANE_DEFAULT_KEY_HEX
#error "KESTRANE_DEFAULT_KEY_HEX must be set by the build"
#endif

namespace kestrane {

const char* DefaultKeyHex() { return KESTRANE_DEFAULT_KEY_HEX; }

}  // namespace kestrane
