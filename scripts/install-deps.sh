#!/usr/bin/env bash
# Installs the Debian packages a build needs, when any is missing. Needs root (apt-get).
# Usage: scripts/install-deps.sh [linux] [asan] [windows] [wine] [wine32] [bench]
# wine32: Wine's 32-bit loader for the 32-bit build, and user-mode emulation for kernels that
# run no 32-bit programs.
set -euo pipefail

declare -A groups=(
  [linux]="cmake ninja-build g++ pkg-config zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev"
  [asan]="clang libclang-rt-14-dev"
  [windows]="python3 mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev"
  [wine]="wine64 xvfb imagemagick x11-utils"
  [wine32]="wine32:i386 qemu-user"
  [bench]="libssl-dev libgcrypt20-dev gnupg time"
)

[ $# -gt 0 ] || set -- linux
wanted=()
for g in "$@"; do
  [ -n "${groups[$g]+x}" ] || { echo "install-deps: unknown group '$g'" >&2; exit 1; }
  for p in ${groups[$g]}; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || wanted+=("$p")
  done
done
[ ${#wanted[@]} -eq 0 ] && exit 0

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
