/*
 * Non-UTF-8 input is keyed as raw bytes; UTF-8 text is first converted to the code page, and
 * unmappable characters are flagged.
 */
#include "frontend/password.h"

#include <string>

#include "base/secure_wipe.h"

namespace kestrane::frontend {

TypedKey KeyFromTyped(std::string_view text, CodePage codePage) {
  if (!IsValidUtf8(text)) return {DeriveKeyMaterial(text), false};
  SecretString bytes;
  TypedKey typed;
  typed.Unmappable = !Utf8ToCodePageAsTyped(text, codePage, bytes.Value);
  typed.Key = DeriveKeyMaterial(bytes.Value);
  return typed;
}

}  // namespace kestrane::frontend
