#!/usr/bin/env bash
# Builds every preset and runs every test, stage by stage: the formatting, the builds, the unit
# tests natively, under the sanitizers and with the zlib inflate back end, a short run of each
# fuzz harness, the Windows program under Wine (64- and 32-bit), the packages, the Windows
# programs built twice, and the page in headless Chromium. Stops at the first stage that fails;
# ends with a summary of every stage run, its counts and whatever it skipped, and why.
# Installs the Debian packages the chosen stages need first (apt-get, as root).
#
# Usage: scripts/test.sh [--only STAGE[,STAGE...]]...   just those stages, in the usual order
#        scripts/test.sh --list                         the stage names
# A stage tests what an earlier one built: --only build-win64,wine64, not --only wine64 alone.
# Each stage's output is also kept in build/test-logs/STAGE.log.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=(format build-linux build-linux-asan build-linux-zlib build-win32 build-win64
  unit unit-asan unit-zlib fuzz wine64 wine32 dist reproducible web)

# The groups of scripts/install-deps.sh each stage needs.
declare -A needs=(
  [format]=linux
  [build-linux]="linux bench"
  [build-linux-asan]="linux asan"
  [build-linux-zlib]=linux
  [build-win32]=windows
  [build-win64]=windows
  [unit]=linux
  [unit-asan]="linux asan"
  [unit-zlib]=linux
  [fuzz]="linux asan"
  [wine64]="windows wine"
  [wine32]="windows wine wine32"
  [dist]="linux windows dist wine"
  [reproducible]=windows
  [web]=web
)

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

stage_format() { scripts/check-format.sh; }
stage_build_linux() { build linux; }
stage_build_linux_asan() { build linux-asan; }
stage_build_linux_zlib() { build linux-zlib; }
stage_build_win32() { build win32; }
stage_build_win64() { build win64; }
stage_unit() { ctest --preset linux; }
stage_unit_asan() { ctest --preset linux-asan; }
stage_unit_zlib() { ctest --preset linux-zlib; }
stage_fuzz() { scripts/fuzz.sh --smoke; }
stage_wine64() { tests/win32/run_wine_tests.sh build/win64; }
# Where the machine runs no 32-bit programs, the harness checks what needs no Wine and says
# that it skipped the rest, and why.
stage_wine32() { tests/win32/run_wine_tests.sh build/win32; }
stage_dist() {
  scripts/dist.sh
  tests/dist/run_dist_tests.sh
}
stage_reproducible() { tests/dist/reproducible.sh win32 win64; }
stage_web() { tests/web/run.sh; }

chosen=()
while [ $# -gt 0 ]; do
  case "$1" in
    --only)
      [ $# -ge 2 ] || { echo "test.sh: --only needs a stage (--list names them)" >&2; exit 1; }
      IFS=, read -ra names <<<"$2"
      chosen+=("${names[@]}")
      shift 2
      ;;
    --list) printf '%s\n' "${stages[@]}"; exit 0 ;;
    -h | --help) sed -n '2,12p' "$0" | cut -c3-; exit 0 ;;
    *) echo "test.sh: unknown argument '$1' (see --help)" >&2; exit 1 ;;
  esac
done
for name in "${chosen[@]}"; do
  [ -n "${needs[$name]+x}" ] || { echo "test.sh: no stage '$name' (--list names them)" >&2; exit 1; }
done

run=()
for name in "${stages[@]}"; do
  if [ ${#chosen[@]} -eq 0 ] || [[ " ${chosen[*]} " == *" $name "* ]]; then run+=("$name"); fi
done

groups=()
for name in "${run[@]}"; do
  for g in ${needs[$name]}; do [[ " ${groups[*]} " == *" $g "* ]] || groups+=("$g"); done
done
scripts/install-deps.sh "${groups[@]}"

logs=build/test-logs
mkdir -p "$logs"
summary=()
# What a stage's log says of it: the harness's closing counts (or ctest's), then its SKIP lines.
outcome() {
  local counts
  counts=$(grep -E '^[0-9]+ passed, [0-9]+ failed(, [0-9]+ skipped)?$|tests passed, [0-9]+ tests failed' "$1" |
    tail -n 1 || true)
  summary+=("$(printf '%-17s %s' "$2" "${counts:-done}")")
  while IFS= read -r line; do summary+=("                  $line"); done < <(grep -E '^SKIP' "$1" || true)
}

for name in "${run[@]}"; do
  echo "== $name"
  log=$logs/$name.log
  set +e
  (
    set -e
    "stage_${name//-/_}"
  ) 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  outcome "$log" "$name"
  if [ "$status" -ne 0 ]; then
    echo "== summary"
    printf '%s\n' "${summary[@]}"
    echo "== $name FAILED (exit status $status; its output: $log)"
    exit "$status"
  fi
done

echo "== summary"
printf '%s\n' "${summary[@]}"
