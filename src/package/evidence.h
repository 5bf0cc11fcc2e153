#pragma once
// Whether a decrypted result is whole, judged once from everything a decryption sees: what the
// end of the package and of the stream show, whether a digest matched, and how the decrypted
// data decoded. docs/formats.md, section 6, writes the same judgement as one table.
#include <cstdint>
#include <optional>

#include "engine/decrypt_stream.h"
#include "engine/stream.h"
#include "package/container.h"
#include "package/pipeline.h"

namespace kestrane {

// A payload as the engine reads it, by what its end shows: the stream of a displaced trailer
// ends where that trailer does, since what follows is none of it, and the markers of a damaged
// trailer read as intact, so that the digest it still holds is checked. Read-only; payload is
// read from its position 0.
class PayloadView final : public Stream {
 public:
  explicit PayloadView(Stream& payload);

  const StreamInfo& Info() const noexcept { return info_; }

  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return size_; }
  void Seek(std::int64_t position) override;
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  void Write(std::span<const std::uint8_t> data) override;
  void Truncate() override;

 private:
  Stream& base_;
  StreamInfo info_;
  std::int64_t size_ = 0;
  std::int64_t position_ = 0;
};

enum class Verdict {
  Whole,               // a digest matched the data
  LikelyWhole,         // no digest; the compressed data ended and their own check matched
  Unproven,            // no digest and no compressed data: nothing shows the result whole
  WrongPassword,       // the password check value does not match
  DigestMismatch,      // the data do not match their digest (or, with no check value, the key)
  DamagedCompression,  // the compressed data break off or do not check out
  Incomplete,          // the end of the file is missing
  EngineFailed,        // the engine stopped with another code (EngineCode)
  Empty,               // nothing to give
  InvalidHeader,       // the package header cannot be read
};

struct Judgement {
  Verdict What = Verdict::Whole;
  // Bytes after the end of the stream or of the package, none of theirs: ignored.
  std::int64_t IgnoredAfterEnd = 0;
  // LikelyWhole: bytes followed the compressed data, ignored.
  bool IgnoredAfterData = false;
  // Whole, though the markers around the digest were damaged.
  bool MarkersDamaged = false;
  // Unproven, though a digest matched: without a password check the digest leaves the start of
  // the stream (its vector or counter) uncovered, and no compressed data vouch for it either.
  bool DigestMatched = false;
  // The stream carries a password check value (a key that passed it is the sender's).
  bool PasswordChecked = false;
  std::int32_t EngineCode = 0;
};

// Before the password: Incomplete when the end of the package or of the stream is missing.
std::optional<Verdict> JudgeBeforePassword(PackageFound container, TrailerEvidence trailer);

// Once decrypted. containerExtra: bytes after the end of the package, which the decryption
// never saw.
Judgement Judge(const DecryptResult& decryption, std::int64_t containerExtra = 0);

}  // namespace kestrane
