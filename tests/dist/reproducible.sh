#!/usr/bin/env bash
# The Windows programs are reproducible: builds each of them a second time in another folder
# (build/repro/PRESET, no compiler cache, another SOURCE_DATE_EPOCH) and compares the bytes with
# the preset's own build. Prints both checksums, and "N passed, M failed" last; exits non-zero
# when any pair differs.
# Usage: tests/dist/reproducible.sh [win32] [win64]      (after building those presets)
set -u
cd "$(dirname "$0")/../.."
[ $# -gt 0 ] || set -- win32 win64
. tests/lib/checks.sh

for preset in "$@"; do
  first=build/$preset
  second=build/repro/$preset
  if [ ! -f "$first/build.ninja" ]; then
    fail "reproducible: build the $preset preset first"
    continue
  fi
  cmake --build "$first" --target kestrane-sfx kestrane >/dev/null ||
    fail "reproducible: the first $preset build failed"
  rm -rf "$second"
  if ! (export CCACHE_DISABLE=1 SOURCE_DATE_EPOCH=1000000000
        unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
        cmake --preset "$preset" -B "$second" >/dev/null &&
        cmake --build "$second" --target kestrane-sfx kestrane >"$second.log" 2>&1); then
    fail "reproducible: the second $preset build failed (see $second.log)"
    continue
  fi
  for program in src/app/win32/kestrane-sfx.exe src/app/cli/kestrane.exe; do
    a=$(sha256sum <"$first/$program" | cut -c1-64)
    b=$(sha256sum <"$second/$program" | cut -c1-64)
    if [ "$a" == "$b" ]; then
      pass "reproducible: $preset $(basename "$program") $a (both builds)"
    else
      fail "reproducible: $preset $(basename "$program") differs" "$first $a, $second $b"
      cmp -l "$first/$program" "$second/$program" | head -5
    fi
  done
done
checks_end
