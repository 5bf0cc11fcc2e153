#!/usr/bin/env bash
# The page against the command-line tool on the same package: a 300 MiB and a 1 GiB text,
# compressed and encrypted with each block cipher, decrypted by `kestrane decrypt` and by the page
# in Chromium (its real Save dialog under Xvfb, and its download), Firefox ESR and WebKitGTK (downloads).
# Prints the time ratio to the file on disk, peak memory and the longest gap between the page's
# frames; not a test. For memory on a big result: --sizes-mb 2048 --algorithms rijndael.
# Needs the linux and web presets built, Xvfb and xdotool.
#
# Usage: bench/web/run.sh [--sizes-mb "100 1024"] [--runs N] [--algorithms "rijndael twofish blowfish"]
#   --sizes-mb    the texts' sizes in MiB (bench/lib/text.sh makes them)
set -euo pipefail
cd "$(dirname "$0")/../.."

sizes="300 1024"
runs=3
algorithms="rijndael twofish blowfish"
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes-mb) sizes="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --algorithms) algorithms="$2"; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; exit 1 ;;
  esac
done
tool=$PWD/build/linux/src/app/cli/kestrane
[ -x "$tool" ] || { echo "run.sh: build the linux preset first ($tool)" >&2; exit 1; }
[ -f build/web/kestrane.js ] || { echo "run.sh: build the web preset first" >&2; exit 1; }
. tests/lib/browser.sh
browser_modules

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-web-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"
printf 'Tern-Lantern 42' >"$work/password"
head -c 65536 /dev/zero >"$work/stub.exe"

. bench/lib/text.sh

best_of() {  # prints "seconds rest..." of the fastest of $runs runs of the command
  local best=""
  for _ in $(seq "$runs"); do
    local line
    line=$("$@")
    if [ -z "$best" ] || awk -v a="${line%% *}" -v b="${best%% *}" 'BEGIN { exit !(a < b) }'; then
      best=$line
    fi
  done
  echo "$best"
}
native() {
  /usr/bin/time -f '%e %M' "$tool" decrypt "$1" -o "$work/out" --force \
    --password-file "$work/password" 2>&1 >/dev/null | tail -1
}
page() {
  node bench/web/page-bench.js build/web "$1" "$work/password" "$2" "${3:-chromium}"
}

printf '%-7s %-9s %7s %9s %12s %9s %9s %9s %12s %9s %9s\n' size cipher "tool s" "save s" "ratio" \
  "dl s" "ratio" "ff s" "ratio" "wk s" "ratio"
for size in $sizes; do
  make_text "$size" >"$work/text.txt"
  for alg in $algorithms; do
    pkg="$work/$alg.exe"
    "$tool" pack "$work/text.txt" -o "$pkg" --sfx "$work/stub.exe" --algorithm "$alg" \
      --password-file "$work/password" --force >/dev/null 2>&1
    read -r nt nm < <(best_of native "$pkg")
    read -r pt pv pr pb heap idle gap _ < <(best_of page "$pkg" picker)
    read -r dt dv dr db _ _ dgap _ < <(best_of page "$pkg" download)
    read -r ft fv fr fb _ < <(best_of page "$pkg" download firefox)
    read -r wt wv _ < <(best_of page "$pkg" download webkit)
    ratio() { awk -v a="$1" -v b="$nt" 'BEGIN { printf "%.2fx", a / b }'; }
    printf '%-7s %-9s %7s %9s %12s %9s %9s %9s %12s %9s %9s\n' "${size}MiB" "$alg" "$nt" "$pt" \
      "$(ratio "$pt") (<=2x)" "$dt" "$(ratio "$dt")" "$ft" "$(ratio "$ft") (<=3x)" "$wt" "$(ratio "$wt")"
    echo "    verified (held privately, or collected) after: save ${pv} s, dl ${dv} s, ff ${fv} s, wk ${wv} s"
    echo "    peak KiB: tool $nm; Chromium renderer / browser process: save $pr / $pb, dl $dr / $db;" \
      "Firefox content / main process: $fr / $fb; Chromium renderer before Decrypt $idle"
    echo "    module memory after decrypting: $((heap / 1048576)) MiB; longest gap between frames:" \
      "$gap / $dgap ms"
    rm -f "$pkg" "$work/out"
  done
done
echo "save s: from Enter until the verified result, held in the private file system, is in the"
echo "new file picked in Chromium's real Save dialog (shown under Xvfb; the time the dialog is open"
echo "is not counted); dl s, ff s, wk s: until Chromium's, Firefox's or WebKit's download of it is"
echo "whole on disk (WebKit has no private storage: its result is collected in the browser);"
echo "each flushed to the disk (sync -f of the folder the browser wrote to), as the tool's result is."
