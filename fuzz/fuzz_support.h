#pragma once
// Shared pieces of the fuzz harnesses: the fixed password and a hard stop for broken invariants.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kestrane::fuzz {

// The password most fixtures use, so seeds get past the password check and mutations reach the
// data and trailer paths.
inline constexpr std::string_view FixedPassword = "Harbour-Lights 7";

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

}  // namespace kestrane::fuzz
