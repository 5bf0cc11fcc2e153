#!/usr/bin/env bash
# Installs the Debian packages a build needs, when any is missing. Needs root (apt-get).
# Usage: scripts/install-deps.sh [linux] [asan] [windows] [wine] [wine32] [bench] [dist] [web]
# wine32: Wine's 32-bit loader for the 32-bit build, and user-mode emulation for kernels that
# run no 32-bit programs.
# web also fetches zlib's Debian source into build/deps/zlib (the page compiles it to WebAssembly).
set -euo pipefail

declare -A groups=(
  [linux]="cmake ninja-build g++ pkg-config clang-format zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libisal-dev"
  [asan]="clang libclang-rt-14-dev"
  [windows]="python3 mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev"
  [wine]="wine64 xvfb imagemagick x11-utils"
  [wine32]="wine32:i386 qemu-user"
  [bench]="libssl-dev libgcrypt20-dev age time"
  [dist]="dpkg-dev lintian gzip unzip man-db bash-completion"
  [web]="emscripten node-acorn chromium firefox-esr webkit2gtk-driver xvfb xdotool dpkg-dev"
)

[ $# -gt 0 ] || set -- linux
wanted=()
for g in "$@"; do
  [ -n "${groups[$g]+x}" ] || { echo "install-deps: unknown group '$g'" >&2; exit 1; }
  for p in ${groups[$g]}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || wanted+=("$p")
  done
done
# npm comes with Debian's npm package or inside another nodejs build: ask for the command.
for g in "$@"; do
  if [ "$g" = web ] && ! command -v npm >/dev/null; then wanted+=(npm); fi
done

# zlib's source as Debian ships it, so that the page inflates with the same code as the tool.
fetch_zlib_source() {
  local deps d
  deps="$(cd "$(dirname "$0")/.." && pwd)/build/deps"
  link_zlib() {
    for d in "$deps"/zlib-download/zlib-*/; do
      if [ -f "$d/inflate.c" ]; then ln -sfn "zlib-download/$(basename "$d")" "$deps/zlib"; fi
    done
  }
  [ -d "$deps/zlib-download" ] && link_zlib
  [ -f "$deps/zlib/inflate.c" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: zlib's source is missing in $deps/zlib; run as root" >&2
    exit 1
  fi
  if ! apt-get source --print-uris zlib >/dev/null 2>&1; then
    # The deb-src twin of each Debian archive entry, for the same snapshot.
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && grep -q '^Types: deb$' "$f" || continue
      sed 's/^Types: deb$/Types: deb-src/' "$f" >"/etc/apt/sources.list.d/src-$(basename "$f")"
    done
    if [ -f /etc/apt/sources.list ] && grep -q '^deb ' /etc/apt/sources.list; then
      sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/src-list.list
    fi
    apt-get update -qq
  fi
  mkdir -p "$deps/zlib-download"
  # The version the native builds link (zlib1g) first; when the archive no longer serves that
  # one, another of the same release (security updates leave inflate as it was).
  local version versions
  version="$(dpkg-query -W -f='${source:Version}\n' zlib1g 2>/dev/null | head -n 1 || true)"
  versions="$version $(apt-cache showsrc zlib 2>/dev/null | sed -n 's/^Version: //p' | sort -ru)"
  local fetched=""
  for version in $versions; do
    rm -rf "$deps/zlib-download" && mkdir -p "$deps/zlib-download"
    if (cd "$deps/zlib-download" && apt-get source -qq "zlib=$version" >apt-source.log 2>&1); then
      fetched=$version
      break
    fi
  done
  if [ -z "$fetched" ]; then
    echo "install-deps: 'apt-get source zlib' failed; see $deps/zlib-download/apt-source.log" >&2
    exit 1
  fi
  link_zlib
  [ -f "$deps/zlib/inflate.c" ] || { echo "install-deps: could not fetch zlib's source" >&2; exit 1; }
}

if [ ${#wanted[@]} -eq 0 ]; then
  for g in "$@"; do if [ "$g" = web ]; then fetch_zlib_source; fi; done
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${wanted[*]}; run as root or install them" >&2
  exit 1
fi
echo "install-deps: installing ${wanted[*]}"
export DEBIAN_FRONTEND=noninteractive
if [[ " ${wanted[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq "${wanted[@]}" >/dev/null
for g in "$@"; do if [ "$g" = web ]; then fetch_zlib_source; fi; done
exit 0
