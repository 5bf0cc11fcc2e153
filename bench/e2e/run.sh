#!/usr/bin/env bash
# End-to-end speed and memory of `kestrane decrypt` against `gpg --decrypt` on the same text,
# encrypted with the same block cipher and compressed with zlib on both sides. Prints figures;
# it is not a test. Needs gpg and /usr/bin/time (scripts/install-deps.sh bench).
#
# Usage: bench/e2e/run.sh [--size-mb N] [--runs N] [--with-1gb] [--tool PATH]
#   --size-mb N   size of the text file in MiB (default 100)
#   --runs N      timed runs of each decryption; the median counts (default 5)
#   --with-1gb    also run with a 1024 MiB file
#   --tool PATH   the kestrane binary (default build/linux/src/app/cli/kestrane)
set -euo pipefail
cd "$(dirname "$0")/../.."

sizes=(100)
runs=5
tool=build/linux/src/app/cli/kestrane
while [ $# -gt 0 ]; do
  case "$1" in
    --size-mb) sizes=("$2"); shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --with-1gb) sizes+=(1024); shift ;;
    --tool) tool="$2"; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; exit 1 ;;
  esac
done
for need in gpg gpgconf /usr/bin/time awk; do
  command -v "$need" >/dev/null || { echo "run.sh: '$need' is missing (scripts/install-deps.sh bench)" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "run.sh: no kestrane binary at $tool; build the linux preset first" >&2; exit 1; }
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-e2e.XXXXXX")
export GNUPGHOME="$work/gnupg"
cleanup() {
  gpgconf --kill gpg-agent >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$GNUPGHOME"
# Temporary files of both programs stay inside the work folder.
export TMPDIR="$work"
printf 'Tern-Lantern 42' > "$work/password"

. bench/lib/text.sh

# Runs a command under /usr/bin/time -v; prints "seconds peak_kib".
measure() {
  /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null || { cat "$work/time.txt" >&2; return 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    /Maximum resident set size/ { m = $2 }
    END { printf "%.3f %d\n", s, m }' "$work/time.txt"
}

# The median time of $runs runs, and the highest peak memory of them.
best() {
  local times=() peak=0 t m
  for _ in $(seq "$runs"); do
    read -r t m < <(measure "$@")
    times+=("$t")
    [ "$m" -gt "$peak" ] && peak=$m
  done
  t=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  echo "$t $peak"
}

# The inflate back end of the tool: as it reports it, else from what it is linked with.
backend=$("$tool" --version 2>/dev/null | grep -Eio '(ISA-L|zlib) [0-9.]+' | head -1 || true)
if [ -z "$backend" ]; then
  if ldd "$tool" 2>/dev/null | grep -q libisal; then backend="ISA-L"; else backend="zlib"; fi
fi
echo "inflate back end: $backend; median of $runs runs"
printf '%-9s %8s %10s %10s %7s %12s %12s\n' cipher size_mib kestrane_s gpg_s ratio kestrane_kib gpg_kib
for mb in "${sizes[@]}"; do
  plain="$work/plain.txt"
  make_text "$mb" > "$plain"
  for pair in rijndael:AES256 twofish:TWOFISH blowfish:BLOWFISH; do
    ours=${pair%%:*}; theirs=${pair##*:}
    "$tool" pack "$plain" -o "$work/sealed.ombx" --force --algorithm "$ours" \
      --password-file "$work/password" 2>/dev/null
    gpg --batch --quiet --yes --pinentry-mode loopback --passphrase-file "$work/password" \
      --symmetric --cipher-algo "$theirs" --compress-algo zlib \
      --output "$work/sealed.gpg" "$plain" 2>/dev/null

    read -r kt km < <(best "$tool" decrypt "$work/sealed.ombx" -o "$work/out.k" --force \
      --password-file "$work/password")
    read -r gt gm < <(best gpg --batch --quiet --yes --pinentry-mode loopback \
      --passphrase-file "$work/password" --decrypt --output "$work/out.g" "$work/sealed.gpg")
    cmp -s "$plain" "$work/out.k" || { echo "run.sh: kestrane's result differs" >&2; exit 1; }
    cmp -s "$plain" "$work/out.g" || { echo "run.sh: gpg's result differs" >&2; exit 1; }
    ratio=$(awk -v a="$kt" -v b="$gt" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-9s %8s %10s %10s %7s %12s %12s\n' "$ours" "$mb" "$kt" "$gt" "$ratio" "$km" "$gm"
    rm -f "$work/sealed.ombx" "$work/sealed.gpg" "$work/out.k" "$work/out.g"
  done
  rm -f "$plain"
done
echo "ratio: kestrane's time over gpg's (target at most 0.50); memory: peak resident KiB (target under 16384)"
