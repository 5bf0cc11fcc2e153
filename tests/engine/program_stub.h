#pragma once
// The smallest shape of a Windows program: one section ending where the file does, so that a
// package appended to it starts right after its image, as the sending side makes it.
#include <cstring>

#include "base/bytes.h"
#include "memory_stream.h"

namespace kestrane::testing {

inline Bytes ProgramStub() {
  Bytes b(0x200, 0);
  b.resize(0x300, 0xCC);  // the section's bytes
  b[0] = 'M';
  b[1] = 'Z';
  StoreLE32(&b[0x3C], 0x40);
  std::memcpy(&b[0x40], "PE\0\0", 4);
  StoreLE16(&b[0x46], 1);      // one section
  StoreLE16(&b[0x54], 0);      // no optional header
  StoreLE32(&b[0x68], 0x100);  // its raw size
  StoreLE32(&b[0x6C], 0x200);  // its place in the file
  return b;
}

}  // namespace kestrane::testing
