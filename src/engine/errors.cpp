/*
 * Maps engine codes to texts and exceptions back to codes. A code's absolute value selects one of
 * 22 texts, EEncryptException builds its message from its code, and CodeOfException turns whatever
 * left a decryption pass into the engine code that DecryptStream returns.
 */
#include "engine/errors.h"

#include <cstdio>

namespace kestrane {
namespace {

// Indexed by a code's absolute value, 0 to 21. The wording stays as it stands because callers may
// show or compare these exact texts.
const char* const kTexts[22] = {
    "Successfull",
    "Invalid Filename",
    "Equal names for input and output file",
    "No synk found in file",
    "Invalid Init Vector",
    "Input file is empty",
    "File is to small",
    "Unexpexpected end of file",
    "No synk sign found in file",
    "No Init Vector found",
    "Output buffer is to small",
    "Invalid buffer pointer",
    "Invalid input Buffer Size !",
    "Reverse failed",
    "Invalid Encryption Key",
    "Invalid algorithm",
    "Invalid stream state",
    "Invalid State pointer for decryption",
    "Invalid State stream pointer",
    "Couldn't create the file. The filename you specified is invalid or too long.\r\n"
    "Specify a different filename and try again.",
    "Couldn't open the file. The filename you specified is invalid or too long.\r\n"
    "Specify a different filename and try again.",
    "Couldn't write to file. Probably not enough disk space or insufficient access rights!",
};

std::string EncryptMessage(std::int32_t code) {
  char head[48];
  // 48 bytes hold the longest head: "Encryption Error -2147483648" followed by CR LF is 30
  // characters.
  std::snprintf(head, sizeof head, "Encryption Error %d\r\n", static_cast<int>(code));
  return std::string(head) + EncryptErrorText(code);
}

}  // namespace

// For example, -14 and 14 both give a = 14, "Invalid Encryption Key". -286 gives 286 and "Invalid
// error code".
const char* EncryptErrorText(std::int32_t code) noexcept {
  // Two's complement absolute value: the most negative code stays negative.
  const std::int32_t a = static_cast<std::int32_t>(code < 0 ? 0u - static_cast<std::uint32_t>(code)
                                                            : static_cast<std::uint32_t>(code));
  if (a >= 1 && a <= 21) return kTexts[a];
  // a is 0 only for code 0, or for INT32_MIN, whose negation stays negative and so fails the range
  // test as well.
  return code == 0 ? kTexts[0] : "Invalid error code";
}

EEncryptException::EEncryptException(std::int32_t code)
    : Exception(EncryptMessage(code)), Code(code) {}

// The EEncryptException test comes first. EDiskFullError derives from EWriteError and so maps to
// -21; any other kind gives -286.
std::int32_t CodeOfException(const std::exception& e) noexcept {
  if (auto* ee = dynamic_cast<const EEncryptException*>(&e)) return ee->Code;
  if (dynamic_cast<const EFCreateError*>(&e)) return kCodeCreateError;
  if (dynamic_cast<const EFOpenError*>(&e)) return kCodeOpenError;
  if (dynamic_cast<const EWriteError*>(&e)) return kCodeWriteError;
  return kCodeOtherException;
}

}  // namespace kestrane
