#!/usr/bin/env bash
# A package made by the installed tool without naming the Windows program (pack --package: the
# 32-bit program) opens under Wine: the window shows its subject and sender, and the right
# password saves the decrypted file into the Documents folder. Drives the window with
# kestrane-sfx-driver.exe from the win64 build. Where this Wine cannot run 32-bit programs, runs
# a --win64 package instead and says so.
# Prints "N passed, M failed" last.
# Usage: tests/dist/open_under_wine.sh INSTALLED_KESTRANE        exits non-zero on failure
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
tool=$1
driver=$root/build/win64/tests/win32/kestrane-sfx-driver.exe
probe32=$root/build/win32/src/app/cli/kestrane.exe
. "$root/tests/lib/checks.sh"
. "$root/tests/lib/wine.sh"
[ -f "$driver" ] || checks_abort "wine: missing $driver: build the win64 preset"
command -v Xvfb >/dev/null || checks_abort "wine: Xvfb missing (scripts/install-deps.sh wine)"

wine_session
wine_display || checks_abort "wine: Xvfb did not start"

# Can this Wine run a 32-bit program at all? Ask the 32-bit build of the tool for its version.
# Only natively: under emulation the package would take longer than this check is worth.
kind=package
if [ ! -f "$probe32" ]; then
  skip "wine: the 32-bit run: no 32-bit build to probe Wine with ($probe32)"
  kind=win64
elif ! wine_loader_for "$probe32" --native; then
  skip "wine: the 32-bit program under Wine: $wine_skip_reason; running the 64-bit program (--win64) instead"
  kind=win64
elif ! "${wine_app[@]}" "$probe32" --version 2>"$work/probe.err" | grep -q '^kestrane'; then
  skip "wine: the 32-bit program under Wine: 32-bit Wine fails: $(tail -1 "$work/probe.err"); running the 64-bit program (--win64) instead"
  kind=win64
fi
[ "$kind" == win64 ] && wine_app=("$wine")

printf 'Figures for the board.\r\n' >"$work/note.txt"
printf 'Harbour-Lights 7' >"$work/pw"
"$tool" pack "$work/note.txt" -o "$work/board.exe" --$kind --password-file "$work/pw" \
  --subject "Board figures" --sender "Ana Ortiz" --save-name board.txt --flags 0 \
  >"$work/pack.log" 2>&1 || { cat "$work/pack.log"; checks_abort "wine: pack --$kind"; }

documents=$(unixpath "$(drv documents)")
start_app "$work" board.exe
if ! drv wait-main 60; then
  sed 's/^/   /' "$work/app.log" | tail -5
  checks_abort "wine: the --$kind package shows no window"
fi
dump=$(drv dump)
check "wine: --$kind package: subject shown" "$(grep '^NameLabel|' <<<"$dump" | cut -d'|' -f7-)" \
  "Board figures"
check "wine: --$kind package: sender shown" "$(grep '^SenderLabel|' <<<"$dump" | cut -d'|' -f7-)" \
  "Ana Ortiz"
drv set-text PasswordEdit 'Harbour-Lights 7' >/dev/null
drv click DecryptButton >/dev/null
wait_for 30 cmp -s "$documents/board.txt" "$work/note.txt"
check "wine: --$kind package: decrypted into Documents" "$(cmp -s "$documents/board.txt" \
  "$work/note.txt" && echo same)" same
stop_app
checks_end
