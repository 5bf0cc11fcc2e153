# Sourced by the harnesses that run Windows programs under Wine (after checks.sh): the loaders, a
# private prefix on a virtual display, the program in the background, the window driver
# (kestrane-sfx-driver.exe, in $driver), and the clean-up when the harness exits.

# The machine type in a program's PE header: 14c (i386) or 8664 (x86-64).
pe_machine() {
  local at
  at=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  od -An -t x2 -j $((at + 4)) -N 2 "$1" | tr -d ' '
}

# Wine's 64-bit loader runs the driver, the packing tool and Wine's own tools; a program under
# test runs with the loader of its own width (wine_loader_for).
if [ -x /usr/lib/wine/wine64 ]; then
  wine=/usr/lib/wine/wine64
elif command -v wine64 >/dev/null; then
  wine=$(command -v wine64)
else
  wine=$(command -v wine)
fi
wineserver=$(dirname "${wine:-/}")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
wine32_loader=/usr/lib/wine/wine

wine_app=("$wine")
driver_wine=("$wine")
app_pid=
xvfb_pid=

# wine_loader_for EXE [--native]: sets wine_app, the command that runs EXE, and wine_how. A 32-bit
# program gets Wine's 32-bit loader, run natively where the kernel runs 32-bit programs, else
# under user-mode emulation (qemu-i386) unless --native. Returns 1, with wine_skip_reason, when
# nothing here runs it.
wine_loader_for() {
  wine_app=("$wine")
  wine_how="Wine's 64-bit loader"
  wine_skip_reason=
  [ "$(pe_machine "$1")" == 014c ] || return 0
  if [ ! -x "$wine32_loader" ]; then
    wine_skip_reason="no 32-bit Wine loader ($wine32_loader; Debian: wine32:i386)"
  elif "$wine32_loader" --version >/dev/null 2>&1; then
    wine_app=("$wine32_loader")
    wine_how="Wine's 32-bit loader, run natively"
    return 0
  elif [ "${2:-}" == --native ]; then
    wine_skip_reason="this kernel runs no 32-bit programs, so Wine's 32-bit loader does not start"
  elif command -v qemu-i386 >/dev/null && qemu-i386 -L / "$wine32_loader" --version >/dev/null 2>&1; then
    # The loader cannot re-execute itself under emulation: it goes on in the same process.
    wine_app=(env WINELOADERNOEXEC=1 qemu-i386 -L / "$wine32_loader")
    wine_how="this kernel runs no 32-bit programs; Wine's 32-bit loader under qemu-i386"
    return 0
  else
    wine_skip_reason="this kernel runs no 32-bit programs, and user-mode emulation (qemu-i386) is missing"
  fi
  return 1
}

# wine_prefix DIR: HOME and a Wine prefix of their own inside DIR, for this shell and its children.
wine_prefix() {
  export HOME=$1/home WINEPREFIX=$1/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$HOME"
}

# wine_session: a private folder, $work, holding the prefix. When the harness exits, the program,
# Wine and the display end and the folder goes.
wine_session() {
  work=$(mktemp -d)
  wine_prefix "$work"
  trap wine_cleanup EXIT
}
wine_cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  "$wineserver" -k >/dev/null 2>&1
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}

# wine_display: Xvfb on a display number it picks itself (DISPLAY), then the prefix made.
# Returns 1 when Xvfb does not start.
wine_display() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  wait_for 10 test -s "$work/display" || return 1
  export DISPLAY=:$(head -n1 "$work/display")
  "$wine" wineboot -i >"$work/wineboot.log" 2>&1
}

drv() { "${driver_wine[@]}" "$driver" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
unixpath() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

app_running() { [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; }
app_ended() { ! app_running; }

# start_app DIR EXE [ARGS...]: the program in the background, with DIR as its current directory.
start_app() {
  local dir=$1
  shift
  (cd "$dir" && exec "${wine_app[@]}" "$@" >>"$work/app.log" 2>&1) &
  app_pid=$!
}
stop_app() {
  if app_running; then
    drv close >/dev/null
    wait_for 10 app_ended || kill "$app_pid" 2>/dev/null
  fi
  wait "$app_pid" 2>/dev/null
  app_pid=
}
