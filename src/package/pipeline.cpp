#include "package/pipeline.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/decrypt_stream.h"
#include "engine/errors.h"
#include "engine/key_material.h"
#include "package/container.h"
#include "package/inflate.h"
#include "package/stream_window.h"

namespace kestrane {
namespace {

inline constexpr char TempPrefix[] = "_rv";
inline constexpr std::size_t CopyBufferSize = 4096;

// Forwards progress to the sink, clamped to 0..100 and never going back: the engine's block
// path restarts at 0 for the inner stream of a two-pass payload. Every engine report reaches
// the sink, even one that does not move the bar, since the window repaints on each.
class ProgressRelay {
 public:
  explicit ProgressRelay(ProgressSink* sink) : sink_(sink) {}
  void Engine(std::int32_t value) {
    if (!sink_) return;
    Advance(value);
    sink_->EngineProgress(last_);
    CheckStop();
  }
  void Inflate(std::int32_t value) {
    if (sink_ && Advance(value)) sink_->InflateProgress(last_);
    if (sink_) CheckStop();
  }
  // The engine turns every exception into a code; this flag tells a stop from a failure.
  bool Stopped() const noexcept { return stopped_; }

 private:
  bool Advance(std::int32_t value) {
    value = std::clamp(value, 0, 100);
    if (value <= last_) return false;
    last_ = value;
    return true;
  }
  void CheckStop() {
    if (stopped_ || sink_->StopRequested()) {
      stopped_ = true;
      throw EDecryptCancelled();
    }
  }
  ProgressSink* sink_;
  std::int32_t last_ = -1;
  bool stopped_ = false;
};

void Empty(Stream& s) {
  s.Seek(0);
  s.Truncate();
}

// Reads the first two bytes at the current position and goes back there.
std::optional<std::array<std::uint8_t, 2>> PeekTwo(Stream& s) {
  const std::int64_t at = s.Position();
  std::array<std::uint8_t, 2> b{};
  std::size_t n = 0;
  while (n < b.size()) {
    const std::size_t got = s.Read(std::span(b).subspan(n));
    if (got == 0) break;
    n += got;
  }
  s.Seek(at);
  if (n < b.size()) return std::nullopt;
  return b;
}

// What decoding the decrypted bytes gave.
enum class Decoded { Inflated, PassedThrough, Damaged };

// The engine's output seen as a stream: the first two bytes decide whether the rest is inflated
// or passed through, and everything goes straight on to the output.
class DecodingSink : public Stream {
 public:
  explicit DecodingSink(Stream& output) : output_(output) {}

  std::int64_t Position() const override { return written_; }
  std::int64_t Size() const override { return written_; }
  // The engine writes forward only; staying in place is the one seek it may ask for.
  void Seek(std::int64_t position) override {
    if (position != written_) throw EWriteError("the decoded output cannot be rewound");
  }
  std::size_t Read(std::span<std::uint8_t>) override { return 0; }
  void Truncate() override {}

  void Write(std::span<const std::uint8_t> data) override {
    written_ += std::int64_t(data.size());
    if (damaged_) return;
    try {
      Feed(data);
    } catch (const EInflateError&) {
      // Keep the engine running to its own verdict (a wrong digest outranks this one).
      damaged_ = true;
    }
  }

  // Called after the engine succeeded.
  Decoded Finish() {
    if (damaged_) return Decoded::Damaged;
    if (!decided_) {
      // Fewer than two bytes: not a zlib stream.
      if (headLength_ > 0) output_.Write(std::span(head_.data(), headLength_));
      return Decoded::PassedThrough;
    }
    if (!inflater_) return Decoded::PassedThrough;
    try {
      inflater_->Finish();
    } catch (const EInflateError&) {
      return Decoded::Damaged;
    }
    return Decoded::Inflated;
  }

 private:
  void Feed(std::span<const std::uint8_t> data) {
    if (!decided_) {
      while (headLength_ < head_.size() && !data.empty()) {
        head_[headLength_++] = data.front();
        data = data.subspan(1);
      }
      if (headLength_ < head_.size()) return;
      decided_ = true;
      if (IsZlibHeader(head_[0], head_[1])) inflater_.emplace(output_);
      Deliver(head_);
    }
    if (!data.empty()) Deliver(data);
  }

  void Deliver(std::span<const std::uint8_t> data) {
    if (inflater_)
      inflater_->Write(data);
    else
      output_.Write(data);
  }

  Stream& output_;
  std::optional<InflateWriter> inflater_;
  std::array<std::uint8_t, 2> head_{};
  std::size_t headLength_ = 0;
  bool decided_ = false;
  bool damaged_ = false;
  std::int64_t written_ = 0;
};

// Decodes the decrypted file (positioned at 0) into the output: inflated when it opens with a
// zlib header, copied through otherwise.
Decoded DecodeFile(Stream& decrypted, Stream& output, ProgressRelay& progress) {
  const auto head = PeekTwo(decrypted);
  if (!head || !IsZlibHeader((*head)[0], (*head)[1])) {
    CopyBytes(decrypted, output, decrypted.Size() - decrypted.Position());
    return Decoded::PassedThrough;
  }
  const std::int64_t total = decrypted.Size();
  InflateReader reader(decrypted, [&] {
    // 64-bit product: no overflow for any size the format allows.
    const std::int64_t p = total > 0 ? decrypted.Position() * 100 / total : 100;
    progress.Inflate(std::int32_t(50 + std::min<std::int64_t>(p, 100) / 2));
  });
  std::array<std::uint8_t, CopyBufferSize> buffer;
  try {
    for (;;) {
      const std::size_t n = reader.Read(buffer);
      if (n == 0) break;
      output.Write(std::span(buffer.data(), n));
    }
  } catch (const EInflateError&) {
    return Decoded::Damaged;
  }
  return Decoded::Inflated;
}

DecryptResult Fail(DecryptOutcome outcome, std::int32_t code, Notifier* notifier,
                   const char* caption, std::string_view text) {
  if (notifier) notifier->DecryptionError(caption, text);
  return DecryptResult{outcome, code, false};
}

}  // namespace

DecryptResult DecryptPackage(Stream& source, Stream& output, std::string_view password,
                             bool isPackage, ProgressSink* progress, Notifier* notifier,
                             FileSystem& fs, const DecryptOptions& options) {
  std::int64_t size = 0;
  if (isPackage) {
    if (!ReadPayloadSize(source, size))
      return DecryptResult{DecryptOutcome::InvalidHeader, 0, false};
  } else {
    size = source.Size() - source.Position();
  }

  const TKeyMaterial key = DeriveKeyMaterial(password);

  // The engine's input: the payload in place, or a copy of it.
  std::optional<TempFileGuard> payloadPath;
  std::unique_ptr<Stream> payloadCopy;
  std::optional<StreamWindow> payloadWindow;
  Stream* engineInput = nullptr;
  if (options.DirectPayload) {
    payloadWindow.emplace(source, source.Position(), size);
    engineInput = &*payloadWindow;
  } else {
    payloadPath.emplace(fs, fs.MakeTempFile(TempPrefix));
    payloadCopy = fs.Create(payloadPath->Path());
    CopyBytes(source, *payloadCopy, size);
    payloadCopy->Seek(0);
    engineInput = payloadCopy.get();
  }

  // The engine's output: a temporary file, or the decoder itself. A two-pass stream rereads
  // what the engine wrote, so it always gets the file.
  bool inflateWhileDecrypting = options.InflateWhileDecrypting;
  if (inflateWhileDecrypting) {
    const auto head = PeekTwo(*engineInput);
    if (head && (*head)[1] == AlgByteCipherTwoPass) inflateWhileDecrypting = false;
  }
  std::optional<TempFileGuard> decryptedPath;
  std::unique_ptr<Stream> decryptedFile;
  std::optional<DecodingSink> sink;
  Stream* engineOutput = nullptr;
  if (inflateWhileDecrypting) {
    engineOutput = &sink.emplace(output);
  } else {
    decryptedPath.emplace(fs, fs.MakeTempFile(TempPrefix));
    decryptedFile = fs.Create(decryptedPath->Path());
    engineOutput = decryptedFile.get();
  }

  ProgressRelay relay(progress);
  const TProgressEvent engineProgress = [&](std::int32_t percent) {
    relay.Engine(inflateWhileDecrypting ? percent : std::clamp(percent, 0, 100) / 2);
  };
  const std::int32_t code = DecryptStream(*engineInput, *engineOutput, key, engineProgress, fs);
  if (relay.Stopped()) throw EDecryptCancelled();

  if (code != 0) {
    // A digest mismatch comes after the plaintext was written; none of it is delivered.
    if (inflateWhileDecrypting) Empty(output);
    // Reading the payload in place failed: the same I/O error a copy of it would have raised.
    if (payloadWindow && payloadWindow->BaseFailure())
      throw EReadError(*payloadWindow->BaseFailure());
    if (code == kCodeInvalidKey)
      return Fail(DecryptOutcome::WrongPassword, code, notifier, IncorrectPasswordCaption,
                  IncorrectPasswordText);
    return Fail(DecryptOutcome::EngineError, code, notifier, DecryptionErrorCaption,
                EncryptErrorText(code));
  }

  Decoded decoded;
  if (inflateWhileDecrypting) {
    decoded = sink->Finish();
  } else {
    decryptedFile->Seek(0);
    decoded = DecodeFile(*decryptedFile, output, relay);
  }
  if (decoded == Decoded::Damaged) {
    Empty(output);
    return Fail(DecryptOutcome::DamagedCompression, 0, notifier, DecryptionErrorCaption,
                CompressionErrorText);
  }
  const bool inflated = decoded == Decoded::Inflated;
  if (output.Size() == 0) return DecryptResult{DecryptOutcome::Empty, 0, inflated};
  relay.Inflate(100);
  return DecryptResult{DecryptOutcome::Ok, 0, inflated};
}

}  // namespace kestrane
