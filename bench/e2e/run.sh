#!/usr/bin/env bash
# End-to-end speed of `kestrane decrypt` to a file on the disk, beside `age -d` of the same bytes
# (then flushed with fdatasync, as the tool flushes its result before naming it) and
# `dd conv=fdatasync` of the plaintext, the disk's own write. Text (compresses about 3:1) and
# random bytes (stored). Prints figures; it is not a test. Needs age and /usr/bin/time
# (scripts/install-deps.sh bench).
#
# Usage: bench/e2e/run.sh [--size-mb N] [--runs N] [--ciphers "rijndael twofish blowfish"] [--tool PATH]
#   --size-mb N   size of each input in MiB (default 300)
#   --runs N      timed runs of each command; the median counts (default 3)
#   --ciphers L   the tool's ciphers to time (default rijndael)
#   --tool PATH   the kestrane binary (default build/linux/src/app/cli/kestrane)
set -euo pipefail
cd "$(dirname "$0")/../.."

size=300
runs=3
ciphers="rijndael"
tool=build/linux/src/app/cli/kestrane
while [ $# -gt 0 ]; do
  case "$1" in
    --size-mb) size="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --ciphers) ciphers="$2"; shift 2 ;;
    --tool) tool="$2"; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; exit 1 ;;
  esac
done
for need in age age-keygen dd sync /usr/bin/time awk; do
  command -v "$need" >/dev/null || { echo "run.sh: '$need' is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "run.sh: no kestrane binary at $tool; build the linux preset first" >&2; exit 1; }
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")

# On the disk the results go to, never in memory: the work folder is beside the repository.
work=$(mktemp -d "$PWD/build/e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
printf 'Tern-Lantern 42' > "$work/password"
age-keygen -o "$work/key" 2>/dev/null
recipient=$(age-keygen -y "$work/key")

. bench/lib/text.sh

# Runs a command under /usr/bin/time -v; prints "seconds peak_kib".
measure() {
  /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null || { cat "$work/time.txt" >&2; return 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    /Maximum resident set size/ { m = $2 }
    END { printf "%.3f %d\n", s, m }' "$work/time.txt"
}

# The median time of $runs runs of a command writing $work/out, removed before each, and the
# highest peak memory.
median() {
  local times=() peak=0 t m
  for _ in $(seq "$runs"); do
    rm -f "$work/out"
    read -r t m < <(measure "$@")
    times+=("$t")
    [ "$m" -gt "$peak" ] && peak=$m
  done
  t=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  echo "$t $peak"
}

backend=$("$tool" --version 2>/dev/null | grep -Eio '(ISA-L|zlib) [0-9.]+' | head -1 || true)
echo "kestrane inflates with ${backend:-an unknown back end}; $size MiB, median of $runs runs; every result flushed to the disk"
printf '%-7s %-9s %9s %7s %7s %9s %8s %12s\n' input cipher kestrane_s age_s dd_s vs_age vs_disk kestrane_kib
for kind in text random; do
  plain="$work/plain"
  if [ "$kind" = text ]; then make_text "$size" > "$plain"; else head -c "$((size << 20))" /dev/urandom > "$plain"; fi
  age -e -r "$recipient" -o "$work/sealed.age" "$plain"
  read -r at _ < <(median sh -c 'age -d -i "$1" -o "$2" "$3" && sync -d "$2"' sh \
    "$work/key" "$work/out" "$work/sealed.age")
  cmp -s "$plain" "$work/out" || { echo "run.sh: age's result differs" >&2; exit 1; }
  read -r dt _ < <(median dd if="$plain" of="$work/out" bs=1M conv=fdatasync status=none)
  for cipher in $ciphers; do
    "$tool" pack "$plain" -o "$work/sealed.ombx" --force --algorithm "$cipher" \
      --password-file "$work/password" 2>/dev/null
    read -r kt km < <(median "$tool" decrypt "$work/sealed.ombx" -o "$work/out" \
      --password-file "$work/password")
    cmp -s "$plain" "$work/out" || { echo "run.sh: kestrane's result differs" >&2; exit 1; }
    printf '%-7s %-9s %9s %7s %7s %9s %8s %12s\n' "$kind" "$cipher" "$kt" "$at" "$dt" \
      "$(awk -v a="$kt" -v b="$at" 'BEGIN { printf "%.2fx", a / b }')" \
      "$(awk -v a="$kt" -v b="$dt" 'BEGIN { printf "%.2fx", a / b }')" "$km"
  done
  rm -f "$plain" "$work/sealed.age" "$work/sealed.ombx" "$work/out"
done
echo "vs_age: kestrane's time over age's (goal: at most 1.00x); vs_disk: over dd's (goal: within 2x)"
