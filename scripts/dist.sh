#!/usr/bin/env bash
# Makes the packages into build/dist/:
#   kestrane_VERSION_amd64.deb   the tool, both Windows programs, manual page, completion, docs
#   kestrane-VERSION-win64.zip   kestrane.exe, both Windows programs, README
#   SHA256SUMS                   of those and of the two Windows programs
# Builds the win32 and win64 presets (the Windows programs and kestrane.exe) and a Linux build
# installed under /usr (build/dist-linux), then runs lintian on the Debian package.
# Installs the Debian packages it needs first (apt-get, as root).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

scripts/install-deps.sh linux windows dist
# Every date that ends up in a package comes from here: the last commit's, unless given.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 0)}

for preset in win32 win64; do
  echo "== building the $preset Windows program and kestrane.exe"
  [ -f "build/$preset/build.ninja" ] || cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" --target kestrane-sfx kestrane
done
sfx32=$top/build/win32/src/app/win32/kestrane-sfx.exe
sfx64=$top/build/win64/src/app/win32/kestrane-sfx.exe

echo "== building the Linux tool for /usr (build/dist-linux)"
cmake --preset linux -B build/dist-linux -DCMAKE_INSTALL_PREFIX=/usr \
  -DKESTRANE_BUILD_TESTS=OFF -DKESTRANE_BUILD_BENCH=OFF \
  -DKESTRANE_SFX_WIN32="$sfx32" -DKESTRANE_SFX_WIN64="$sfx64" >/dev/null
cmake --build build/dist-linux

echo "== packaging"
rm -rf build/dist build/dist-linux/cpack build/win64/cpack
mkdir -p build/dist
(cd build/dist-linux && cpack -G DEB >/dev/null)
cmake -S . -B build/win64 -DKESTRANE_SFX_WIN32="$sfx32" >/dev/null
(cd build/win64 && cpack -G ZIP >/dev/null)
cp build/dist-linux/cpack/*.deb build/win64/cpack/*.zip build/dist/
cp "$sfx32" build/dist/kestrane-sfx-win32.exe
cp "$sfx64" build/dist/kestrane-sfx-win64.exe
(cd build/dist && sha256sum -- *.deb *.zip *.exe >SHA256SUMS)

echo "== lintian"
lintian --fail-on error build/dist/*.deb
echo
echo "== build/dist"
(cd build/dist && ls -l && cat SHA256SUMS)
