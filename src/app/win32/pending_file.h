#pragma once
// Where the window's decryption puts its result until it is verified: a private temporary file,
// copied into place only when published.
#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/stream.h"
#include "frontend/decrypt_flow.h"

namespace kestrane::win32 {

// The result could not be put at its destination; the file there, if any, is as it was.
class SaveError : public std::exception {
 public:
  SaveError(std::wstring destination, DWORD code)
      : destination_(std::move(destination)), code_(code) {}
  const char* what() const noexcept override { return "the result could not be saved"; }
  const std::wstring& Destination() const noexcept { return destination_; }
  DWORD Code() const noexcept { return code_; }

 private:
  std::wstring destination_;
  DWORD code_;
};

// The result in a temporary file ("tmp") of the user's temporary folder, removed when it goes.
// Publish copies it to its destination (SaveResult: beside it first, then renamed over it).
class TemporaryResult : public frontend::PendingResult {
 public:
  // input is the file decrypted (its downloaded-file marker goes to the result); the copy stops
  // when keepGoing returns false.
  TemporaryResult(FileSystem& fs, std::wstring input, std::function<bool()> keepGoing);
  Stream& Output() override { return *output_; }
  void SetDestination(std::wstring destination) { destination_ = std::move(destination); }
  // Throws SaveError, or EDecryptCancelled when stopped.
  void Publish() override;

 private:
  TempFileGuard file_;
  std::unique_ptr<Stream> output_;
  std::wstring input_;
  std::function<bool()> keepGoing_;
  std::wstring destination_;
};

// A result held before its destination was asked for, published there.
class HeldResult : public frontend::PendingResult {
 public:
  explicit HeldResult(TemporaryResult& held) : held_(held) {}
  Stream& Output() override { return held_.Output(); }
  void Publish() override { held_.Publish(); }

 private:
  TemporaryResult& held_;
};

}  // namespace kestrane::win32
