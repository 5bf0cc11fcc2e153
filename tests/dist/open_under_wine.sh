#!/usr/bin/env bash
# A package made by the installed tool without naming the Windows program (pack --package: the
# 32-bit program) opens under Wine: the window shows its subject and sender, and the right
# password saves the decrypted file into the Documents folder. Drives the window with
# kestrane-sfx-driver.exe from the win64 build. Where this Wine cannot run 32-bit programs, runs
# a --win64 package instead and says so.
# Usage: tests/dist/open_under_wine.sh INSTALLED_KESTRANE        exits non-zero on failure
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
tool=$1
driver=$root/build/win64/tests/win32/kestrane-sfx-driver.exe
probe32=$root/build/win32/src/cli/kestrane.exe
[ -f "$driver" ] || { echo "FAIL wine: missing $driver: build the win64 preset"; exit 1; }
command -v Xvfb >/dev/null || { echo "FAIL wine: Xvfb missing (scripts/install-deps.sh wine)"; exit 1; }

work=$(mktemp -d)
export HOME=$work/home WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
# The 64-bit loader runs the driver (and the 64-bit program); the launcher 'wine' picks the 32-bit
# loader for 32-bit programs when wine32 is installed.
if [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
elif command -v wine64 >/dev/null; then
  wine=$(command -v wine64)
else
  wine=$(command -v wine)
fi
wine32=$(command -v wine || echo "$wine")
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  "$wineserver" -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
check() {
  if [ "$2" == "$3" ]; then echo "PASS wine: $1"; else echo "FAIL wine: $1: got '$2', expected '$3'"; failed=1; fi
}
drv() { "$wine" "$driver" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
wait_for() {
  local limit=$(($1 * 10))
  shift
  for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
  return 1
}

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
wait_for 10 test -s "$work/display" || { echo "FAIL wine: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
"$wine" wineboot -i >"$work/wineboot.log" 2>&1

# Can this Wine run a 32-bit program at all? Ask the 32-bit build of the tool for its version.
kind=package
app_wine=$wine32
if [ ! -f "$probe32" ]; then
  echo "SKIP wine: the 32-bit run: no 32-bit build to probe Wine with ($probe32)"
  kind=win64
elif ! "$wine32" "$probe32" --version 2>"$work/probe.err" | grep -q '^kestrane'; then
  if grep -q 'Exec format error' "$work/probe.err"; then
    why="this machine's kernel cannot run 32-bit x86 programs, so Wine's 32-bit loader does not start"
  elif [ ! -e /usr/lib/wine/wine ]; then
    why="32-bit Wine (wine32:i386) is not installed"
  else
    why="32-bit Wine fails: $(tail -1 "$work/probe.err")"
  fi
  echo "SKIP wine: the 32-bit program under Wine: $why; running the 64-bit program (--win64) instead"
  kind=win64
fi
[ "$kind" == win64 ] && app_wine=$wine

printf 'Figures for the board.\r\n' >"$work/note.txt"
printf 'Harbour-Lights 7' >"$work/pw"
"$tool" pack "$work/note.txt" -o "$work/board.exe" --$kind --password-file "$work/pw" \
  --subject "Board figures" --sender "Ana Ortiz" --save-name board.txt --flags 0 \
  >"$work/pack.log" 2>&1 || { cat "$work/pack.log"; echo "FAIL wine: pack --$kind"; exit 1; }

documents=$("$wine" winepath -u "$(drv documents)" 2>/dev/null | tr -d '\r')
(cd "$work" && exec "$app_wine" board.exe >>"$work/app.log" 2>&1) &
app_pid=$!
if ! drv wait-main 60; then
  echo "FAIL wine: the --$kind package shows no window"
  sed 's/^/   /' "$work/app.log" | tail -5
  exit 1
fi
dump=$(drv dump)
check "--$kind package: subject shown" "$(grep '^NameLabel|' <<<"$dump" | cut -d'|' -f7-)" \
  "Board figures"
check "--$kind package: sender shown" "$(grep '^SenderLabel|' <<<"$dump" | cut -d'|' -f7-)" \
  "Ana Ortiz"
drv set-text PasswordEdit 'Harbour-Lights 7' >/dev/null
drv click DecryptButton >/dev/null
wait_for 30 cmp -s "$documents/board.txt" "$work/note.txt"
check "--$kind package: decrypted into Documents" "$(cmp -s "$documents/board.txt" \
  "$work/note.txt" && echo same)" same
drv close >/dev/null
wait_for 10 bash -c "! kill -0 $app_pid 2>/dev/null" || kill "$app_pid" 2>/dev/null
exit $failed
