#include "package/pipeline.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#include "engine/decrypt_stream.h"
#include "engine/errors.h"
#include "engine/key_material.h"
#include "package/block_queue.h"
#include "package/container.h"
#include "package/evidence.h"
#include "package/inflate.h"
#include "package/stream_window.h"
#include "package/write_behind.h"

namespace kestrane {
namespace {

inline constexpr char TempPrefix[] = "_rv";
// Compressed input is read from the decrypted file in chunks of this size.
inline constexpr std::size_t InflateInputChunk = 8192;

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

// Decoding on the engine's own thread, as it writes.
class SameThreadDecoding final : public DecodingHost {
 public:
  void Start(Stream& output) override { decoder_.emplace(output); }
  void Write(std::span<const std::uint8_t> data) override { decoder_->Write(data); }
  Decoded Finish() override { return decoder_->Finish(); }
  void Abandon() noexcept override {}

 private:
  std::optional<PayloadDecoder> decoder_;
};

// Decoding on a second thread: decryption (read, decrypt, digest) and decoding (inflate) run side
// by side, joined by a few fixed buffers, and the decoded bytes are written on a third, so that
// inflating never waits on the system. A failure to write reaches the decoding thread at its next
// write and the engine at its next, as the same exception would on one thread.
class ThreadedDecoding final : public DecodingHost {
 public:
  ~ThreadedDecoding() override { Abandon(); }

  void Start(Stream& output) override {
    writer_.emplace(output);
    decoder_.emplace(*writer_);
    queue_.emplace(QueueBlocks, QueueBlockSize);
    block_ = nullptr;
    worker_ = std::thread([this] { Run(); });
  }

  void Write(std::span<const std::uint8_t> data) override {
    if (!queue_->Fill(block_, data)) RethrowFailure();
  }

  Decoded Finish() override {
    if (block_) queue_->Push(block_);
    block_ = nullptr;
    queue_->Close();
    worker_.join();
    if (queue_->Failure()) std::rethrow_exception(queue_->Failure());
    const Decoded decoded = decoder_->Finish();
    writer_->Drain();
    return decoded;
  }

  void Abandon() noexcept override {
    if (queue_) queue_->Stop(nullptr);
    if (worker_.joinable()) worker_.join();
    // What was decoded is written, as it would have been on the decoding thread.
    try {
      if (writer_) writer_->Drain();
    } catch (...) {
    }
  }

 private:
  static constexpr std::size_t QueueBlocks = 4;
  static constexpr std::size_t QueueBlockSize = 65536;

  void Run() noexcept {
    try {
      while (BlockQueue::Block* b = queue_->Pop()) {
        decoder_->Write(std::span(b->Data.data(), b->Length));
        queue_->Release(b);
      }
    } catch (...) {
      queue_->Stop(std::current_exception());
    }
  }

  [[noreturn]] void RethrowFailure() {
    if (queue_->Failure()) std::rethrow_exception(queue_->Failure());
    throw EWriteError("decoding stopped");
  }

  // Declared first: the decoder writes into it until the end.
  std::optional<WriteBehind> writer_;
  std::optional<PayloadDecoder> decoder_;
  std::optional<BlockQueue> queue_;
  BlockQueue::Block* block_ = nullptr;
  std::thread worker_;
};

// The engine's output handed to a DecodingHost; one that is not finished is abandoned. A damaged
// zlib stream does not stop the engine: its own verdict (a wrong digest) outranks the decoder's,
// which Finish gives after it succeeded.
class HostedDecodingSink : public ForwardSink {
 public:
  HostedDecodingSink(DecodingHost& host, Stream& output) : host_(host) { host_.Start(output); }
  ~HostedDecodingSink() override {
    if (!finished_) Abandon();
  }

  // After the engine succeeded: throws what stopped the decoding.
  Decoded Finish() {
    const Decoded decoded = host_.Finish();
    finished_ = true;
    return decoded;
  }
  void Abandon() noexcept {
    if (!abandoned_) host_.Abandon();
    abandoned_ = true;
  }

 private:
  void Consume(std::span<const std::uint8_t> data) override { host_.Write(data); }

  DecodingHost& host_;
  bool finished_ = false;
  bool abandoned_ = false;
};

// Decodes the decrypted file (positioned at 0) into the output by the same rule, reading it in
// chunks of InflateInputChunk bytes with a progress report after each.
Decoded DecodeFile(Stream& decrypted, Stream& output, ProgressRelay& progress) {
  const std::int64_t total = decrypted.Size();
  PayloadDecoder decoder(output);
  std::array<std::uint8_t, InflateInputChunk> buffer;
  for (;;) {
    const std::size_t n = decrypted.Read(buffer);
    // 64-bit product: no overflow for any size the format allows.
    const std::int64_t p = total > 0 ? decrypted.Position() * 100 / total : 100;
    progress.Inflate(std::int32_t(50 + std::min<std::int64_t>(p, 100) / 2));
    if (n == 0) break;
    decoder.Write(std::span(buffer.data(), n));
  }
  return decoder.Finish();
}

// The payload's length from the source's position: a package's stored size (none when its
// header cannot be read), or the rest of an encrypted file.
std::optional<std::int64_t> PayloadLength(Stream& source, bool isPackage) {
  if (!isPackage) return source.Size() - source.Position();
  std::int64_t size = 0;
  if (!ReadPayloadSize(source, size)) return std::nullopt;
  return size;
}

DecryptResult Fail(DecryptOutcome outcome, std::int32_t code, const StreamInfo& stream,
                   Notifier* notifier) {
  if (notifier) notifier->DecryptionError(outcome, code);
  DecryptResult r;
  r.Outcome = outcome;
  r.EngineCode = code;
  r.Stream = stream;
  return r;
}

}  // namespace

std::unique_ptr<DecodingHost> SecondThreadDecoding() {
  return std::make_unique<ThreadedDecoding>();
}

DecryptResult DecryptPackage(Stream& source, Stream& output, std::string_view password,
                             bool isPackage, ProgressSink* progress, Notifier* notifier,
                             FileSystem& fs, const DecryptOptions& options) {
  return DecryptPackage(source, output, DeriveKeyMaterial(password), isPackage, progress, notifier,
                        fs, options);
}

DecryptResult DecryptPackage(Stream& source, Stream& output, const TKeyMaterial& key,
                             bool isPackage, ProgressSink* progress, Notifier* notifier,
                             FileSystem& fs, const DecryptOptions& options) {
  const std::optional<std::int64_t> length = PayloadLength(source, isPackage);
  if (!length) return Fail(DecryptOutcome::InvalidHeader, 0, {}, nullptr);

  // The engine's input: the payload in place, as its end shows it, or a copy of that.
  StreamWindow payloadWindow(source, source.Position(), *length);
  PayloadView payload(payloadWindow);
  const StreamInfo& stream = payload.Info();
  std::optional<TempFileGuard> payloadPath;
  std::unique_ptr<Stream> payloadCopy;
  Stream* engineInput = &payload;
  if (!options.DirectPayload) {
    payloadPath.emplace(fs, fs.MakeTempFile(TempPrefix));
    payloadCopy = fs.Create(payloadPath->Path());
    payload.Seek(0);
    CopyBytes(payload, *payloadCopy, payload.Size());
    payloadCopy->Seek(0);
    engineInput = payloadCopy.get();
  }
  engineInput->Seek(0);

  // The engine's output: a temporary file, or the decoder itself.
  const bool inflateWhileDecrypting = options.InflateWhileDecrypting;
  std::optional<TempFileGuard> decryptedPath;
  std::unique_ptr<Stream> decryptedFile;
  SameThreadDecoding sameThread;
  std::optional<HostedDecodingSink> hostedSink;
  Stream* engineOutput = nullptr;
  if (inflateWhileDecrypting) {
    DecodingHost& host = options.DecodeElsewhere ? *options.DecodeElsewhere : sameThread;
    engineOutput = &hostedSink.emplace(host, output);
  } else {
    decryptedPath.emplace(fs, fs.MakeTempFile(TempPrefix));
    decryptedFile = fs.Create(decryptedPath->Path());
    engineOutput = decryptedFile.get();
  }

  ProgressRelay relay(progress);
  const TProgressEvent engineProgress = [&](std::int32_t percent) {
    relay.Engine(inflateWhileDecrypting ? percent : std::clamp(percent, 0, 100) / 2);
  };
  bool digestMatched = false;
  std::int32_t code = DecryptStream(*engineInput, *engineOutput, key, engineProgress, fs,
                                    {options.DigestElsewhere, &digestMatched});
  if (relay.Stopped()) throw EDecryptCancelled();

  Decoded decoded = Decoded::Damaged;
  if (code == 0 && hostedSink) {
    try {
      decoded = hostedSink->Finish();
    } catch (const EDecryptCancelled&) {
      throw;
    } catch (const std::exception& e) {
      // Writing the output failed after the engine's last write (or, on the engine's thread, the
      // decoder's last flush): the code the engine would have given.
      code = CodeOfException(e);
    }
  }
  if (code != 0) {
    if (hostedSink) hostedSink->Abandon();
    // A digest mismatch comes after the plaintext was written; none of it is delivered.
    if (inflateWhileDecrypting) Empty(output);
    // Reading the payload in place failed: the same I/O error a copy of it would have raised.
    if (payloadWindow.BaseFailure()) throw EReadError(*payloadWindow.BaseFailure());
    if (code == kCodeInvalidKey) return Fail(DecryptOutcome::WrongPassword, code, stream, notifier);
    return Fail(DecryptOutcome::EngineError, code, stream, notifier);
  }

  if (!hostedSink) {
    decryptedFile->Seek(0);
    decoded = DecodeFile(*decryptedFile, output, relay);
  }
  if (decoded == Decoded::Damaged) {
    Empty(output);
    return Fail(DecryptOutcome::DamagedCompression, 0, stream, notifier);
  }
  DecryptResult r;
  r.Stream = stream;
  r.DigestMatched = digestMatched;
  r.Decoding = decoded;
  if (output.Size() == 0) {
    r.Outcome = DecryptOutcome::Empty;
    return r;
  }
  relay.Inflate(100);
  return r;
}

}  // namespace kestrane

namespace kestrane {
namespace {

// The engine writes nothing before the password check passes: its first write ends the check.
struct CheckPassed {};
class StopAtFirstWrite : public DiscardStream {
 public:
  void Write(std::span<const std::uint8_t>) override { throw CheckPassed{}; }
};

}  // namespace

PasswordCheck CheckPassword(Stream& source, const TKeyMaterial& key, bool isPackage) {
  const std::optional<std::int64_t> length = PayloadLength(source, isPackage);
  if (!length) return {PasswordVerdict::InvalidHeader, 0};
  StreamWindow window(source, source.Position(), *length);
  PayloadView payload(window);
  if (!payload.Info().HasCheckValue) return {PasswordVerdict::Unchecked, 0};
  payload.Seek(0);
  StopAtFirstWrite first;
  try {
    DecryptStreamPass(payload, first, key, false, nullptr);
  } catch (const CheckPassed&) {
  } catch (const EEncryptException& e) {
    if (e.Code == kCodeInvalidKey) return {PasswordVerdict::Wrong, e.Code};
    return {PasswordVerdict::Failed, e.Code};
  }
  // A read error of the payload leaves as the stream layer raised it.
  return {PasswordVerdict::Right, 0};
}

}  // namespace kestrane
