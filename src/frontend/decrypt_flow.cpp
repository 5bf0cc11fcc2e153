#include "frontend/decrypt_flow.h"

namespace kestrane::frontend {
namespace {

FlowResult Ended(Ending what, const DecryptResult& r = {}) {
  return {EndingOf(what, r.EngineCode), r};
}

FlowResult FromDecryption(const DecryptResult& r, const PendingResult* result) {
  switch (r.Outcome) {
    case DecryptOutcome::Ok:
      return Ended(Ending::Published, r);
    case DecryptOutcome::WrongPassword:
      return Ended(Ending::WrongPassword, r);
    case DecryptOutcome::EngineError:
      // A failure to write the result (or a limit it passed) is the result's to tell.
      if (result)
        if (auto failure = result->Failure()) return {*failure, r};
      return Ended(Ending::DamagedData, r);
    case DecryptOutcome::DamagedCompression:
      return Ended(Ending::DamagedCompression, r);
    case DecryptOutcome::InvalidHeader:
      return Ended(Ending::InvalidHeader, r);
    case DecryptOutcome::Empty:
      return Ended(Ending::Empty, r);
  }
  return Ended(Ending::DamagedData, r);
}

class Run {
 public:
  Run(Stream& input, const Opened& opened, const TKeyMaterial& key, DecryptionPeer& peer,
      FileSystem& fs, const DecryptOptions& options)
      : input_(input), opened_(opened), key_(key), peer_(peer), fs_(fs), options_(options) {}

  FlowResult Go() {
    if (opened_.Refusal) return {*opened_.Refusal, {}};
    input_.Seek(opened_.Probe.HeaderOffset);
    const PasswordCheck check = CheckPassword(input_, key_, opened_.Probe.IsPackage);
    switch (check.Verdict) {
      case PasswordVerdict::Wrong:
        return Ended(Ending::WrongPassword, {DecryptOutcome::WrongPassword, check.EngineCode});
      case PasswordVerdict::Failed:
        return Ended(Ending::DamagedData, {DecryptOutcome::EngineError, check.EngineCode});
      case PasswordVerdict::InvalidHeader:
        return Ended(Ending::InvalidHeader, {DecryptOutcome::InvalidHeader});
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

  FlowResult Checked() {
    result_ = peer_.ChooseDestination();
    if (!result_) return Ended(Ending::Cancelled);
    const DecryptResult r = Decrypt(result_->Output());
    if (r.Ok()) result_->Publish();
    return Verified(FromDecryption(r, result_.get()));
  }

  // No check value: only the whole decryption tells whether the password was right.
  FlowResult Unchecked() {
    result_ = peer_.HoldResult();
    const DecryptResult r = Decrypt(result_->Output());
    if (!r.Ok()) return FromDecryption(r, result_.get());
    if (!peer_.PlaceHeldResult()) return Ended(Ending::Cancelled, r);
    result_->Publish();
    return Verified(FromDecryption(r, result_.get()));
  }

  // A published result that nothing vouches for says so.
  FlowResult Verified(FlowResult f) const {
    if (f.Ending.What == Ending::Published && opened_.Verifies != Verification::Full) {
      f.Ending.What = Ending::PublishedUnverified;
      f.Ending.Unchecked = opened_.Verifies == Verification::Nothing;
    }
    return f;
  }

  Stream& input_;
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
  Run run(input, opened, key, peer, fs, options);
  try {
    return run.Go();
  } catch (const EDecryptCancelled&) {
    return Ended(Ending::Cancelled);
  } catch (const std::exception&) {
    if (auto failure = run.ResultFailure()) return {*failure, {}};
    throw;
  }
}

}  // namespace kestrane::frontend
