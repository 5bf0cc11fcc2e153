#include "frontend/decrypt_flow.h"

namespace kestrane::frontend {
namespace {

FlowResult Finished(const DecryptResult& r) {
  if (r.Ok()) return {FlowOutcome::Published, r};
  return {
      r.Outcome == DecryptOutcome::WrongPassword ? FlowOutcome::WrongPassword : FlowOutcome::Failed,
      r};
}

// A failure found before decrypting, told as the pipeline tells its own.
FlowResult Failure(DecryptOutcome outcome, std::int32_t code, Notifier& notifier) {
  if (outcome != DecryptOutcome::InvalidHeader) notifier.DecryptionError(outcome, code);
  return Finished(DecryptResult{outcome, code, false});
}

}  // namespace

FlowResult RunDecryption(Stream& input, const InputProbe& probe, const TKeyMaterial& key,
                         DecryptionPeer& peer, FileSystem& fs, const DecryptOptions& options) {
  if (probe.IsPackage && !probe.HeaderReadable)
    return Failure(DecryptOutcome::InvalidHeader, 0, peer);

  input.Seek(probe.HeaderOffset);
  const PasswordCheck check = CheckPassword(input, key, probe.IsPackage);
  switch (check.Verdict) {
    case PasswordVerdict::Wrong:
      return Failure(DecryptOutcome::WrongPassword, check.EngineCode, peer);
    case PasswordVerdict::Failed:
      return Failure(DecryptOutcome::EngineError, check.EngineCode, peer);
    case PasswordVerdict::InvalidHeader:
      return Failure(DecryptOutcome::InvalidHeader, 0, peer);
    case PasswordVerdict::Right:
    case PasswordVerdict::Unchecked:
      break;
  }

  const auto decrypt = [&](Stream& output) {
    input.Seek(probe.HeaderOffset);
    return DecryptPackage(input, output, key, probe.IsPackage, &peer, &peer, fs, options);
  };

  if (check.Verdict == PasswordVerdict::Right) {
    std::unique_ptr<PendingResult> result = peer.ChooseDestination(nullptr);
    if (!result) return {FlowOutcome::Cancelled, {}};
    const DecryptResult r = decrypt(result->Output());
    if (r.Ok()) result->Publish();
    return Finished(r);
  }

  // No check value: only the whole decryption tells whether the password was right.
  std::unique_ptr<PendingResult> held = peer.HoldResult();
  const DecryptResult r = decrypt(held->Output());
  if (!r.Ok()) return Finished(r);
  std::unique_ptr<PendingResult> result = peer.ChooseDestination(held.get());
  if (!result) return {FlowOutcome::Cancelled, r};
  result->Publish();
  return Finished(r);
}

}  // namespace kestrane::frontend
