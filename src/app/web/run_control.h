#pragma once
// The run's control, apart from where its bytes go: the bar, and when the worker pauses to hear
// Cancel or to ask about a result growing past its limit (worker.js, Run).
#include <cstdint>

namespace kestrane::web {

void ShowProgress(std::int32_t value);

// True when the person stopped the run; size: the result's bytes so far. Pauses only now and
// then: each pause costs the worker a round trip.
bool StopAsked(std::int64_t size);

}  // namespace kestrane::web
