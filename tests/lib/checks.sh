# Sourced by the shell harnesses: one PASS, FAIL or SKIP line per check, and the closing line
# "N passed, M failed" (", K skipped" when any was) that scripts/test.sh and readers look for.
# A harness ends with checks_end; one that cannot start at all, with checks_abort.

passed=0
failed=0
skipped=0

pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1${2:+: $2}"; }
skip() { skipped=$((skipped + 1)); echo "SKIP $1"; }

# check NAME ACTUAL EXPECTED
check() {
  if [ "$2" == "$3" ]; then pass "$1"; else fail "$1" "got '$2', expected '$3'"; fi
}

# check_true NAME COMMAND...
check_true() {
  local name=$1
  shift
  if "$@"; then pass "$name"; else fail "$name"; fi
}

# contains NAME TEXT NEEDLE
contains() { if grep -qF -- "$3" <<<"$2"; then pass "$1"; else fail "$1" "no '$3' in: $2"; fi; }

checks_summary() {
  local line="$passed passed, $failed failed"
  [ "$skipped" -gt 0 ] && line+=", $skipped skipped"
  echo "$line"
}

# Exits with the closing line: non-zero when any check failed.
checks_end() {
  checks_summary
  exit $((failed > 0))
}

# checks_abort WHY: what the run needs is missing; counts as one failure.
checks_abort() {
  fail "$1"
  checks_end
}

# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
  local limit=$(($1 * 10)) i
  shift
  for ((i = 0; i < limit; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
