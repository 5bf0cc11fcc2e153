#pragma once
// The one rule by which a typed password becomes its key, in every front end: the same text on
// the same file gives the same answer in the tool, the window and the page. The sender's system
// made the key from the bytes Windows types for that text in its code page, and so does this.
#include <string_view>

#include "engine/key_material.h"
#include "package/codepage.h"

namespace kestrane::frontend {

struct TypedKey {
  TKeyMaterial Key;
  // A character of the password has no byte of its own in the code page: Windows typed a
  // similar one or '?' in its place, so another text gives the same key. Told beside a wrong
  // password.
  bool Unmappable = false;
};

// text is UTF-8 as the person typed it; bytes that are no UTF-8 were not typed (a password
// file's raw bytes) and are taken as they are. Nothing of the password is left behind.
TypedKey KeyFromTyped(std::string_view text, CodePage codePage);

}  // namespace kestrane::frontend
