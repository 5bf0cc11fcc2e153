#include "frontend/decrypt_flow.h"

#include <string>

#include "engine/errors.h"
#include "package/evidence.h"
#include "package/stream_window.h"

namespace kestrane::frontend {
namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t end = path.find_last_of("/\\:");
  return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

// A write to the pipeline's own scratch file that failed, with the folder it was in.
struct ScratchFailure {
  std::string Folder;
  std::string Text;
  bool Full = false;
};

class WatchedStream : public Stream {
 public:
  WatchedStream(std::unique_ptr<Stream> inner, std::string folder,
                std::optional<ScratchFailure>& failure)
      : inner_(std::move(inner)), folder_(std::move(folder)), failure_(failure) {}
  std::int64_t Position() const override { return inner_->Position(); }
  std::int64_t Size() const override { return inner_->Size(); }
  void Seek(std::int64_t position) override { inner_->Seek(position); }
  std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_->Read(buffer); }
  void Write(std::span<const std::uint8_t> data) override {
    try {
      inner_->Write(data);
    } catch (const EWriteError& e) {
      const bool full = dynamic_cast<const EDiskFullError*>(&e) != nullptr;
      failure_ = ScratchFailure{folder_, e.what(), full};
      throw;
    }
  }
  void Truncate() override { inner_->Truncate(); }

 private:
  std::unique_ptr<Stream> inner_;
  std::string folder_;
  std::optional<ScratchFailure>& failure_;
};

// The engine reports a failed write to its scratch file by a code alone; this keeps where it was.
class WatchedFiles : public FileSystem {
 public:
  explicit WatchedFiles(FileSystem& fs) : fs_(fs) {}
  std::string MakeTempFile(std::string_view prefix) override { return fs_.MakeTempFile(prefix); }
  std::unique_ptr<Stream> Create(const std::string& path) override {
    return std::make_unique<WatchedStream>(fs_.Create(path), FolderOf(path), failure_);
  }
  std::unique_ptr<Stream> OpenRead(const std::string& path) override { return fs_.OpenRead(path); }
  bool Remove(const std::string& path) noexcept override { return fs_.Remove(path); }

  // A scratch file that could not be written, told as the result's failure would be.
  std::optional<EndingFacts> Failure() const {
    if (!failure_) return std::nullopt;
    if (failure_->Full) return DiskFullIn(failure_->Folder);
    return WriteFailedAt(failure_->Folder, failure_->Text);
  }

 private:
  FileSystem& fs_;
  std::optional<ScratchFailure> failure_;
};

// A decryption that stopped at the password check.
DecryptResult Stopped(DecryptOutcome outcome, const PasswordCheck& check) {
  DecryptResult r;
  r.Outcome = outcome;
  r.EngineCode = check.EngineCode;
  return r;
}

FlowResult Ended(Ending what, const DecryptResult& r = {}) {
  return {EndingOf(what, r.EngineCode), r};
}

// The verdict on the evidence, told as its ending. A failure to write the result (or a limit it
// passed) is the result's to tell, whatever the engine made of it.
FlowResult FromDecryption(const DecryptResult& r, const PendingResult* result,
                          std::int64_t containerExtra) {
  if (r.Outcome == DecryptOutcome::EngineError && result)
    if (auto failure = result->Failure()) return {*failure, r};
  const Judgement j = Judge(r, containerExtra);
  EndingFacts f = EndingOf(Ending::DamagedData, j.EngineCode);
  f.Unchecked = !j.PasswordChecked;
  switch (j.What) {
    case Verdict::Whole:
      f.Ignored = j.IgnoredAfterEnd;
      f.What = j.IgnoredAfterEnd > 0 || j.MarkersDamaged ? Ending::PublishedDespiteDamage
                                                         : Ending::Published;
      break;
    case Verdict::LikelyWhole:
      f.What = Ending::PublishedUnverified;
      f.Ignored = j.IgnoredAfterData || j.IgnoredAfterEnd > 0 ? 1 : 0;
      break;
    case Verdict::Unproven:
      f.What = Ending::PublishedUnproven;
      f.DigestMatched = j.DigestMatched;
      break;
    case Verdict::WrongPassword:
      f.What = Ending::WrongPassword;
      break;
    case Verdict::DigestMismatch:
      f.What = Ending::DigestMismatch;
      break;
    case Verdict::DamagedCompression:
      f.What = Ending::DamagedCompression;
      break;
    case Verdict::Incomplete:
      f.What = Ending::Incomplete;
      break;
    case Verdict::EngineFailed:
      break;
    case Verdict::Empty:
      f.What = Ending::Empty;
      break;
    case Verdict::InvalidHeader:
      f.What = Ending::InvalidHeader;
      break;
  }
  return {f, r};
}

class Run {
 public:
  // input ends where its package does: containerExtra bytes followed it.
  Run(Stream& input, std::int64_t containerExtra, const Opened& opened, const TKeyMaterial& key,
      DecryptionPeer& peer, FileSystem& fs, const DecryptOptions& options)
      : input_(input),
        containerExtra_(containerExtra),
        opened_(opened),
        key_(key),
        peer_(peer),
        fs_(fs),
        options_(options) {}

  FlowResult Go() {
    if (opened_.Refusal) return {*opened_.Refusal, {}};
    input_.Seek(opened_.Probe.HeaderOffset);
    const PasswordCheck check = CheckPassword(input_, key_, opened_.Probe.IsPackage);
    switch (check.Verdict) {
      case PasswordVerdict::Wrong:
        return Ended(Ending::WrongPassword, Stopped(DecryptOutcome::WrongPassword, check));
      case PasswordVerdict::Failed:
        return Ended(Ending::DamagedData, Stopped(DecryptOutcome::EngineError, check));
      case PasswordVerdict::InvalidHeader:
        return Ended(Ending::InvalidHeader, Stopped(DecryptOutcome::InvalidHeader, check));
      case PasswordVerdict::Right:
        return Checked();
      case PasswordVerdict::Unchecked:
        break;
    }
    return Unchecked();
  }

  // Whatever stopped the run, told as the result's failure where it is one.
  std::optional<EndingFacts> ResultFailure() const {
    return result_ ? result_->Failure() : std::nullopt;
  }

 private:
  DecryptResult Decrypt(Stream& output) {
    input_.Seek(opened_.Probe.HeaderOffset);
    return DecryptPackage(input_, output, key_, opened_.Probe.IsPackage, &peer_, nullptr, fs_,
                          options_);
  }

  FlowResult Judged(const DecryptResult& r) const {
    return FromDecryption(r, result_.get(), containerExtra_);
  }

  FlowResult Checked() {
    result_ = peer_.ChooseDestination();
    if (!result_) return Ended(Ending::Cancelled);
    const DecryptResult r = Decrypt(result_->Output());
    if (r.Ok()) result_->Publish();
    return Judged(r);
  }

  // No check value: only the whole decryption tells whether the password was right.
  FlowResult Unchecked() {
    result_ = peer_.HoldResult();
    const DecryptResult r = Decrypt(result_->Output());
    if (!r.Ok()) return Judged(r);
    if (!peer_.PlaceHeldResult()) return Ended(Ending::Cancelled, r);
    result_->Publish();
    return Judged(r);
  }

  Stream& input_;
  std::int64_t containerExtra_;
  const Opened& opened_;
  const TKeyMaterial& key_;
  DecryptionPeer& peer_;
  FileSystem& fs_;
  const DecryptOptions& options_;
  std::unique_ptr<PendingResult> result_;
};

}  // namespace

FlowResult RunDecryption(Stream& input, const Opened& opened, const TKeyMaterial& key,
                         DecryptionPeer& peer, FileSystem& fs, const DecryptOptions& options) {
  WatchedFiles scratch(fs);
  // Bytes after a package's end are none of it: the package is read as if they were not there.
  const std::int64_t extra = input.Size() - opened.Probe.End;
  std::optional<StreamWindow> package;
  if (extra > 0) package.emplace(input, 0, opened.Probe.End);
  Run run(package ? *package : input, extra, opened, key, peer, scratch, options);
  try {
    FlowResult f = run.Go();
    // Damage in name only: the engine could not write its scratch file.
    if (f.Ending.What == Ending::DamagedData)
      if (auto failure = scratch.Failure()) f.Ending = *failure;
    return f;
  } catch (const EDecryptCancelled&) {
    return Ended(Ending::Cancelled);
  } catch (const std::exception&) {
    if (auto failure = run.ResultFailure()) return {*failure, {}};
    if (auto failure = scratch.Failure()) return {*failure, {}};
    throw;
  }
}

}  // namespace kestrane::frontend
