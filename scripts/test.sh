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

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}
dist() {
  scripts/dist.sh
  tests/dist/run_dist_tests.sh
}

# stage NAME GROUPS COMMAND...: the stages in the order they run, each with the groups of
# scripts/install-deps.sh it needs and what it runs.
stages=()
declare -A needs=() commands=()
stage() {
  stages+=("$1")
  needs[$1]=$2
  commands[$1]=$(printf '%q ' "${@:3}")
}
stage format linux scripts/check-format.sh
stage build-linux "linux bench" build linux
stage build-linux-asan "linux asan" build linux-asan
stage build-linux-zlib linux build linux-zlib
stage build-win32 windows build win32
stage build-win64 windows build win64
stage unit linux ctest --preset linux
stage unit-asan "linux asan" ctest --preset linux-asan
stage unit-zlib linux ctest --preset linux-zlib
stage fuzz "linux asan" scripts/fuzz.sh --smoke
stage wine64 "windows wine" tests/win32/run_wine_tests.sh build/win64
# Where the machine runs no 32-bit programs, the harness checks what needs no Wine and says
# that it skipped the rest, and why.
stage wine32 "windows wine wine32" tests/win32/run_wine_tests.sh build/win32
stage dist "linux windows dist wine" dist
stage reproducible windows tests/dist/reproducible.sh win32 win64
# tests/web/run.sh also builds the command-line tool, which makes the big test package.
stage web "web linux" tests/web/run.sh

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
    eval "${commands[$name]}"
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
