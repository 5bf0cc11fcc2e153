/*
 * Asks the peer where the result goes and publishes it there. Choose settles whether a file
 * already at the place may be replaced; Place flushes, then loops on publishing, and when a file
 * appeared meanwhile asks again, keeps it or chooses another place.
 */
#include "frontend/placing.h"

namespace kestrane::frontend {

std::variant<Destination, EndingFacts> Placing::Choose(bool again, const Destination& before) {
  std::optional<Destination> to = peer_.Where(again);
  // When asked again, a cancel keeps the file at the earlier place instead of cancelling the run.
  if (!to) return again ? KeptAt(before.Shown()) : EndingOf(Ending::Cancelled);
  if (to->Replacing == ReplacePolicy::Always || to->Agreed || !results_.Exists(to->Path))
    return *to;
  if (to->Replacing == ReplacePolicy::Ask && peer_.MayReplace(*to, false)) {
    to->Agreed = true;
    return *to;
  }
  return KeptAt(to->Shown());
}

FlowResult Placing::Place(ResultFile& result, Destination to, const EndingFacts& judged) {
  FlowResult f;
  const CopyProgress progress = [this](std::uint64_t done, std::uint64_t total) {
    // A total of 0 reports 100 percent, avoiding division by zero; 50 of 200 reports 25. Returning
    // false stops the copy.
    peer_.EngineProgress(total == 0 ? 100 : std::int32_t(done * 100 / total));
    return !peer_.StopRequested();
  };
  try {
    result.Flush();
    f.Size = result.Output().Size();
  } catch (const EWriteError&) {
    f.Ending = EndingOfProblem(result.Problem().value_or(ResultProblem{}), to.Shown());
    return f;
  }
  for (;;) {
    // Recomputed on each pass, since the loop may set Agreed.
    const bool replace = to.Agreed || to.Replacing == ReplacePolicy::Always;
    switch (result.Publish(to.Path, replace, progress)) {
      case PublishStatus::Published:
        f.Where = to;
        f.Ending = judged;
        return f;
      case PublishStatus::Stopped:
        f.Ending = EndingOf(Ending::Cancelled);
        return f;
      case PublishStatus::Failed:
        f.Ending = EndingOfProblem(result.Problem().value_or(ResultProblem{}), to.Shown());
        return f;
      case PublishStatus::Exists:
        break;
    }
    // A file appeared there while the result was decrypted.
    if (to.Replacing == ReplacePolicy::Ask && peer_.MayReplace(to, true)) {
      to.Agreed = true;
      continue;
    }
    // Under Never the file already there stays and the result is not saved.
    if (to.Replacing == ReplacePolicy::Never) {
      f.Ending = KeptAt(to.Shown());
      return f;
    }
    auto elsewhere = Choose(true, to);
    if (auto* ending = std::get_if<EndingFacts>(&elsewhere)) {
      f.Ending = *ending;
      return f;
    }
    to = std::get<Destination>(elsewhere);
  }
}

}  // namespace kestrane::frontend
