#pragma once
// Engine error codes, their texts, and the exceptions of the engine and the file-stream layer.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrane {

// Engine codes: 0 success, failures negative; every code the engine returns is named here, and
// EncryptErrorText gives the text of any code.
enum : std::int32_t {
  kCodeSuccess = 0,
  kCodeFileTooSmall = -6,
  kCodeUnexpectedEnd = -7,
  kCodeNoSyncSign = -8,
  // A source of 2 GiB or more, whose offsets the format's signed 32-bit sizes cannot hold
  // ("Invalid input Buffer Size !").
  kCodeStreamTooLarge = -12,
  kCodeReverseFailed = -13,
  kCodeInvalidKey = -14,
  kCodeCreateError = -19,
  kCodeOpenError = -20,
  kCodeWriteError = -21,
  kCodeOtherException = -286,
};

// The text of a code; its absolute value selects the text. Never throws.
const char* EncryptErrorText(std::int32_t code) noexcept;

// Root of the system's exceptions; carries the message text.
class Exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure inside the engine, carrying its engine code.
class EEncryptException : public Exception {
 public:
  explicit EEncryptException(std::int32_t code);
  std::int32_t Code;
};

class EIdOmbrixException : public Exception {
 public:
  using Exception::Exception;
};

// Raised by the key-text conversion for a character that is not a hexadecimal digit.
class EIdOmbrixHexError : public EIdOmbrixException {
 public:
  EIdOmbrixHexError() : EIdOmbrixException("Invalid Hex character in string") {}
};

// The file-stream layer's error kinds, which the engine maps to -19, -20 and -21.
class EFCreateError : public Exception {
 public:
  using Exception::Exception;
};
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
};
class EWriteError : public Exception {
 public:
  using Exception::Exception;
};
// A write the system refused because the disk or the quota is full: told apart by its own code,
// since the room a failed file took is free again once it is removed.
class EDiskFullError : public EWriteError {
 public:
  using EWriteError::EWriteError;
};
// A read or seek that fails (also a short read where a fixed count is required).
class EReadError : public Exception {
 public:
  EReadError() : Exception("Stream read error") {}
  using Exception::Exception;
};

// A file or stream of 2 GiB or more: the format's sizes are signed 32-bit.
class ETooLargeError : public Exception {
 public:
  using Exception::Exception;
};

// The code DecryptStream returns for an exception that left a decryption pass.
std::int32_t CodeOfException(const std::exception& e) noexcept;

}  // namespace kestrane
