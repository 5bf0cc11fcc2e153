#include "frontend/decrypt_flow.h"

#include <string>
#include <variant>

#include "engine/errors.h"
#include "frontend/placing.h"
#include "frontend/watched_streams.h"
#include "package/evidence.h"
#include "package/stream_window.h"

namespace kestrane::frontend {
namespace {

// A decryption that stopped at the password check.
DecryptResult Stopped(DecryptOutcome outcome, const PasswordCheck& check) {
  DecryptResult r;
  r.Outcome = outcome;
  r.EngineCode = check.EngineCode;
  return r;
}

class Run {
 public:
  // input ends where its package does: containerExtra bytes followed it.
  Run(Stream& input, std::int64_t containerExtra, const Opened& opened, const TypedKey& key,
      DecryptionPeer& peer, FileSystem& scratch, ResultFiles& results, const FlowOptions& options)
      : input_(input),
        containerExtra_(containerExtra),
        opened_(opened),
        key_(key),
        peer_(peer),
        watched_(scratch),
        results_(results),
        options_(options),
        placing_(peer, results) {}

  FlowResult Go() {
    FlowResult f;
    try {
      f = Decrypted();
    } catch (...) {
      f.Ending = Failure(std::current_exception());
    }
    // A changed input explains whatever else went wrong.
    if (!f.Published() && f.Ending.What != Ending::Cancelled)
      if (auto changed = InputChanged()) f.Ending = *changed;
    return f;
  }

 private:
  FlowResult Decrypted() {
    if (opened_.Refusal) return Ended(*opened_.Refusal);
    input_.Seek(opened_.Probe.HeaderOffset);
    const PasswordCheck check = CheckPassword(input_, key_.Key, opened_.Probe.IsPackage);
    switch (check.Verdict) {
      case PasswordVerdict::Wrong:
        return FromDecryption(Stopped(DecryptOutcome::WrongPassword, check));
      case PasswordVerdict::Failed:
        return FromDecryption(Stopped(DecryptOutcome::EngineError, check));
      case PasswordVerdict::InvalidHeader:
        return FromDecryption(Stopped(DecryptOutcome::InvalidHeader, check));
      case PasswordVerdict::Right:
        return Checked();
      case PasswordVerdict::Unchecked:
        break;
    }
    return Unchecked();
  }

  // The destination first, the result written beside it.
  FlowResult Checked() {
    auto chosen = placing_.Choose(false, {});
    if (auto* ending = std::get_if<EndingFacts>(&chosen)) return Ended(*ending);
    destination_ = std::get<Destination>(chosen);
    try {
      Keep(results_.Beside(destination_->Path));
    } catch (const EResultCreateError& e) {
      return Ended(EndingOfProblem(e.Problem, destination_->Shown()));
    }
    const DecryptResult r = Decrypt();
    if (!r.Ok()) return FromDecryption(r);
    return Placed(r);
  }

  // No check value: only the whole decryption tells whether the password was right.
  FlowResult Unchecked() {
    Keep(results_.Held());
    const DecryptResult r = Decrypt();
    if (!r.Ok()) return FromDecryption(r);
    auto chosen = placing_.Choose(false, {});
    if (auto* ending = std::get_if<EndingFacts>(&chosen)) return Ended(*ending, r);
    destination_ = std::get<Destination>(chosen);
    return Placed(r);
  }

  // The result's own stream, which a front end may recognise (the page decodes straight into its
  // blob), unless a limit watches it.
  void Keep(std::unique_ptr<ResultFile> result) {
    result_ = std::move(result);
    output_ = &result_->Output();
    if (options_.Limit >= 0) output_ = &limited_.emplace(*output_, options_.Limit);
  }

  DecryptResult Decrypt() {
    input_.Seek(opened_.Probe.HeaderOffset);
    return DecryptPackage(input_, *output_, key_.Key, opened_.Probe.IsPackage, &peer_, nullptr,
                          watched_, options_.Decrypt);
  }

  // A verified result at its destination, told as the evidence judges it.
  FlowResult Placed(const DecryptResult& r) {
    if (auto changed = InputChanged()) return Ended(*changed, r);
    FlowResult f = placing_.Place(*result_, *destination_, FromDecryption(r).Ending);
    f.Decryption = r;
    return f;
  }

  // The verdict on the evidence, told as its ending. A failure to write the result or the
  // scratch file (or a limit the result passed) is told as such, whatever the engine made of it.
  FlowResult FromDecryption(const DecryptResult& r) const {
    if (r.Outcome == DecryptOutcome::EngineError)
      if (auto failure = WriteFailure()) return Ended(*failure, r);
    const Judgement j = Judge(r, containerExtra_);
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
        f.Unmappable = key_.Unmappable;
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
    return Ended(f, r);
  }

  // What stopped a write of the result or of the scratch file, in the words that name it.
  std::optional<EndingFacts> WriteFailure() const {
    if (limited_ && limited_->Passed()) return TooLargeThan(options_.LimitText);
    if (result_ && result_->Problem())
      return EndingOfProblem(*result_->Problem(), destination_ ? destination_->Shown() : "");
    return watched_.Failure();
  }

  // One mapping for every failure: the result's own words first, then the exception's.
  EndingFacts Failure(const std::exception_ptr& e) const {
    try {
      std::rethrow_exception(e);
    } catch (const EDecryptCancelled&) {
      return EndingOf(Ending::Cancelled);
    } catch (...) {
    }
    if (auto failure = WriteFailure()) return *failure;
    return EndingOfException(e, opened_.InputPath);
  }

  std::optional<EndingFacts> InputChanged() const {
    if (!options_.InputChange) return std::nullopt;
    std::string change = options_.InputChange();
    if (change.empty()) return std::nullopt;
    return InputChangedOf(opened_.InputPath, std::move(change));
  }

  Stream& input_;
  std::int64_t containerExtra_;
  const Opened& opened_;
  const TypedKey& key_;
  DecryptionPeer& peer_;
  WatchedFiles watched_;
  ResultFiles& results_;
  const FlowOptions& options_;
  Placing placing_;
  std::optional<Destination> destination_;
  std::unique_ptr<ResultFile> result_;
  std::optional<LimitedOutput> limited_;
  Stream* output_ = nullptr;
};

}  // namespace

FlowResult RunDecryption(Stream& input, const Opened& opened, const TypedKey& key,
                         DecryptionPeer& peer, FileSystem& scratch, ResultFiles& results,
                         const FlowOptions& options) {
  // Bytes after a package's end are none of it: the package is read as if they were not there.
  const std::int64_t extra = input.Size() - opened.Probe.End;
  std::optional<StreamWindow> package;
  if (extra > 0) package.emplace(input, 0, opened.Probe.End);
  return Run(package ? *package : input, extra, opened, key, peer, scratch, results, options).Go();
}

}  // namespace kestrane::frontend
