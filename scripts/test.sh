#!/usr/bin/env bash
# Builds all four presets and runs every test: unit tests natively and under the sanitizers, a short
# run of each fuzz harness, and the Windows program's end-to-end tests under Wine.
# Installs the Debian packages it needs first (apt-get, as root).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh linux asan windows wine wine32 bench

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

echo "== format"
scripts/check-format.sh

for preset in linux linux-asan win32 win64; do
  echo "== build $preset"
  build "$preset"
done

echo "== unit tests (gcc)"
ctest --preset linux
echo "== unit tests (clang, AddressSanitizer + UndefinedBehaviorSanitizer)"
ctest --preset linux-asan
echo "== unit tests (gcc, zlib inflate back end forced)"
cmake --preset linux -B build/linux-zlib -DKESTRANE_INFLATE=zlib -DKESTRANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/linux-zlib -j2
ctest --test-dir build/linux-zlib --output-on-failure

if [ -x scripts/fuzz.sh ]; then
  echo "== fuzz smoke"
  scripts/fuzz.sh --smoke
fi

if [ -x tests/win32/run_wine_tests.sh ]; then
  echo "== Windows program under Wine"
  tests/win32/run_wine_tests.sh build/win64
  echo "== Windows program under Wine, 32-bit build"
  tests/win32/run_wine_tests.sh build/win32
fi

if [ -x scripts/dist.sh ]; then
  echo "== packages (scripts/dist.sh), installed into a staging folder and checked"
  scripts/dist.sh
  tests/dist/run_dist_tests.sh
  echo "== the Windows programs built twice compare equal"
  tests/dist/reproducible.sh win32 win64
fi

if [ -x tests/web/run.sh ]; then
  echo "== the page in headless Chromium"
  tests/web/run.sh
fi
