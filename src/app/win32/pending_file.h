#pragma once
// Where the window's decryption puts its result until it is verified: a hidden file beside the
// destination when that is known before decrypting, else a private file of the temporary
// folder; either is renamed into place only when published, and removed otherwise.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/save_result.h"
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

// Written straight into a hidden file beside its destination: on that volume the result needs
// its size once.
class BesideResult : public frontend::PendingResult {
 public:
  // marker goes to the published file (the input's downloaded-file marker). Throws SaveError
  // when no file can be made there.
  BesideResult(std::wstring destination, std::vector<char> marker);
  ~BesideResult() override;
  BesideResult(const BesideResult&) = delete;
  BesideResult& operator=(const BesideResult&) = delete;

  Stream& Output() override { return *output_; }
  // Throws SaveError.
  void Publish() override;
  // The system's code when writing the result failed (a full disk among them); 0 otherwise.
  DWORD WriteFailure() const noexcept;

 private:
  std::wstring destination_;
  std::vector<char> marker_;
  std::wstring partial_;
  std::unique_ptr<Stream> output_;
  bool published_ = false;
};

// Held in a private file ("tmp") of the temporary folder while its destination is unknown (a
// stream without a check value), removed when it goes.
class TemporaryResult : public frontend::PendingResult {
 public:
  TemporaryResult(FileSystem& fs, std::vector<char> marker, CopyProgress progress);
  Stream& Output() override { return *output_; }
  void SetDestination(std::wstring destination) { destination_ = std::move(destination); }
  // MoveResult: renamed there on one volume, copied otherwise. Throws SaveError, or
  // EDecryptCancelled when stopped.
  void Publish() override;

 private:
  TempFileGuard file_;
  std::unique_ptr<Stream> output_;
  std::vector<char> marker_;
  CopyProgress progress_;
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
