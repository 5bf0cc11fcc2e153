#pragma once
// The decryption pipeline: payload copy, key derivation, the engine, and zlib inflating into the
// output, with progress in two halves and the decryption messages.
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string_view>

#include "engine/decrypt_stream.h"
#include "engine/key_material.h"
#include "engine/stream.h"
#include "package/payload_decoder.h"

namespace kestrane {

// Progress for a bar of 0 to 100: the engine fills 0 to 50, inflating 50 to 100.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // The engine's percentage has moved the bar to value (percent / 2).
  virtual void EngineProgress(std::int32_t value) = 0;
  // Inflating has moved the bar to value (50 to 100).
  virtual void InflateProgress(std::int32_t value) = 0;
  // Asked after each report: true stops the decryption there (EDecryptCancelled).
  virtual bool StopRequested() { return false; }
};

// Raised by DecryptPackage when the progress sink asked it to stop, after its temporary files
// are removed; the output is then incomplete and must be thrown away.
class EDecryptCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Decryption cancelled"; }
};

enum class DecryptOutcome {
  Ok,                  // the output holds the plaintext
  InvalidHeader,       // the package header cannot be read (no message)
  WrongPassword,       // engine code -14 (message shown)
  EngineError,         // any other engine code (message shown)
  DamagedCompression,  // a zlib stream that fails to inflate (message shown)
  Empty,               // inflating succeeded with no output, or nothing was decrypted (no message)
};

// The decryption errors the user is told about (a message box in the Windows program). Each front
// end words them from its own texts: WrongPassword, EngineError with the engine's code, or
// DamagedCompression.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void DecryptionError(DecryptOutcome outcome, std::int32_t engineCode) = 0;
};

struct DecryptResult {
  DecryptOutcome Outcome = DecryptOutcome::Ok;
  std::int32_t EngineCode = 0;
  // What the decryption saw of the result's wholeness (package/evidence.h judges it): the
  // payload's opening and end, whether a digest matched, how the decrypted data decoded.
  StreamInfo Stream;
  bool DigestMatched = false;
  Decoded Decoding = Decoded::PassedThrough;
  bool Ok() const noexcept { return Outcome == DecryptOutcome::Ok; }
  bool Inflated() const noexcept {
    return Decoding == Decoded::Inflated || Decoding == Decoded::InflatedWithExtra;
  }
};

// Decoding (inflating, writing the output) beside the engine by other means than its own thread:
// a second thread, or a page's second worker. It gets the engine's output in order and gives the
// verdict of a PayloadDecoder at the end. A host serves one decryption at a time.
class DecodingHost {
 public:
  virtual ~DecodingHost() = default;
  // Before the first write: the decoded bytes go to output.
  virtual void Start(Stream& output) = 0;
  // The engine's next bytes. Throws what stopped the decoding (the output cannot be written).
  virtual void Write(std::span<const std::uint8_t> data) = 0;
  // After the engine succeeded: waits for the rest to be decoded; throws as Write, or
  // EDecryptCancelled when the decryption was stopped meanwhile.
  virtual Decoded Finish() = 0;
  // The engine failed or stopped: decoding stops where it is, and the output says how much it
  // received.
  virtual void Abandon() noexcept = 0;
};

// Decoding on a second thread, through a few fixed buffers: the result is the same; the output is
// written from that thread while the decryption lasts.
std::unique_ptr<DecodingHost> SecondThreadDecoding();

// How the pipeline moves the data. The defaults are what the products use: the payload is read in
// place and inflated as it is decrypted, with no temporary copies (a two-pass stream keeps one
// inside the engine, which rereads its first pass).
struct DecryptOptions {
  // The engine reads the payload in place from the source instead of from a temporary copy.
  bool DirectPayload = true;
  // The engine's output is inflated as it is written, straight into the output, instead of
  // through a temporary file (a two-pass stream keeps one inside the engine). In this mode the
  // engine's percentage drives the whole bar (EngineProgress with values 0 to 100), since inflating
  // runs alongside it.
  bool InflateWhileDecrypting = true;
  // With InflateWhileDecrypting: decoding runs there, beside the engine (reading, decrypting, the
  // digest), instead of on the engine's thread.
  DecodingHost* DecodeElsewhere = nullptr;
  // The digest absorbed there (SecondThreadDigest) instead of on the engine's thread.
  DigestSink* DigestElsewhere = nullptr;
};
// Every temporary copy, as the first design made them: for tests that compare the two ways.
inline constexpr DecryptOptions kTemporaryCopies{false, false, nullptr, nullptr};

// The digest absorbed on a thread of its own, beside the engine's reading and decrypting: the
// data are handed over in a few fixed blocks. One pass at a time.
std::unique_ptr<DigestSink> SecondThreadDigest();

// source is positioned at the header offset (isPackage) or at 0. The payload is read as its end
// shows it (PayloadView, package/evidence.h). The output receives the plaintext; on failure it
// is left empty. A decrypted payload is inflated when it opens with a
// zlib header and inflates without error through its first 4096 bytes, or through its last
// deflate block where the payload ends with that stream; from then on it must inflate
// completely, with a matching Adler-32, or the result is DamagedCompression. So is a payload
// whose opening of 256 bytes or more inflated cleanly, to more, and then fails, and one that ends
// (shorter than 4096 bytes) while its stream still decodes, having given bytes or taken 8: a
// damaged or cut compressed stream.
// Any other payload is passed through unchanged: one with no zlib header, or one that fails to
// inflate before either point.
// I/O failures throw after the temporary files are removed. progress and notifier may be null.
// Progress values reported never go down and never pass 100.
DecryptResult DecryptPackage(Stream& source, Stream& output, std::string_view password,
                             bool isPackage, ProgressSink* progress, Notifier* notifier,
                             FileSystem& fs, const DecryptOptions& options = {});
// The same with the key already derived, for a caller that wipes the password at once.
DecryptResult DecryptPackage(Stream& source, Stream& output, const TKeyMaterial& key,
                             bool isPackage, ProgressSink* progress, Notifier* notifier,
                             FileSystem& fs, const DecryptOptions& options = {});

enum class PasswordVerdict {
  Right,      // the stream's check value matches the key
  Wrong,      // it does not (engine code -14)
  Unchecked,  // the stream carries no check value: only decrypting it tells
  Failed,     // the stream cannot be decrypted at all (EngineCode says why)
  InvalidHeader,
};
struct PasswordCheck {
  PasswordVerdict Verdict = PasswordVerdict::Unchecked;
  std::int32_t EngineCode = 0;
};

// Checks key against the stream's check value without decrypting the payload: the key transform
// and the stream's first block. source is positioned as for DecryptPackage; I/O failures throw.
PasswordCheck CheckPassword(Stream& source, const TKeyMaterial& key, bool isPackage);

}  // namespace kestrane
