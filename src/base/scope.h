#pragma once
// Scope guards shared by every part of the system. The system-specific ones (Win32 handles, GDI
// objects) live beside the code that uses them and build on these.
#include <utility>

namespace kestrane {

// Runs f when the scope ends, however it ends.
template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
};

}  // namespace kestrane
