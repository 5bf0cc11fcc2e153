#include "app/win32/run_hold.h"

#include <condition_variable>
#include <mutex>

namespace kestrane::win32 {
namespace {

std::mutex holdMutex;
std::condition_variable holdChanged;
int holdAt = 0;
int heldThreads = 0;
int heldPosition = 0;

}  // namespace

void HoldRunsAt(int percent) {
  {
    const std::lock_guard<std::mutex> lock(holdMutex);
    holdAt = percent;
  }
  holdChanged.notify_all();
}

int HeldPosition() {
  const std::lock_guard<std::mutex> lock(holdMutex);
  // A run let go by a new hold but not yet on its way counts as held no more.
  return heldThreads > 0 && holdAt > 0 && heldPosition >= holdAt ? heldPosition : 0;
}

void WaitWhileHeld(std::int32_t position, const std::atomic<bool>& stop) {
  std::unique_lock<std::mutex> lock(holdMutex);
  const auto holds = [&] { return holdAt > 0 && position >= holdAt && !stop; };
  if (!holds()) return;
  ++heldThreads;
  heldPosition = position;
  holdChanged.wait(lock, [&] { return !holds(); });
  --heldThreads;
}

void WakeHeldRuns() {
  // Taken once: a run between its look at the stop and its wait cannot miss this.
  { const std::lock_guard<std::mutex> lock(holdMutex); }
  holdChanged.notify_all();
}

}  // namespace kestrane::win32
