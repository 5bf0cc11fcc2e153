#pragma once
// For the tests under Wine: a run of the Decrypt command can be held at a bar position, so that
// what a check does "while it runs" never depends on how fast the machine decrypts. Held only
// when a test asks through the window's registered message; a stop always lets the run go on.
#include <atomic>
#include <cstdint>

namespace kestrane::win32 {

// Holds every run once its bar reaches percent (1 to 100); 0 lets a held run go on.
void HoldRunsAt(int percent);
// The bar position a run waits at, held by the hold now in force; 0 when none is.
int HeldPosition();
// Called by a run at each progress report: waits while it is held there and stop is not set.
void WaitWhileHeld(std::int32_t position, const std::atomic<bool>& stop);
// A stop was asked: a held run goes on to see it.
void WakeHeldRuns();

}  // namespace kestrane::win32
