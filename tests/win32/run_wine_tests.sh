#!/usr/bin/env bash
# Runs kestrane-sfx.exe (the 64-bit or the 32-bit build) under Wine on a virtual display and
# drives it through its windows with kestrane-sfx-driver.exe: the display modes, the Open and
# Save dialogs, saving without a dialog, the kind told by contents whatever the name, a result
# without a digest (a warning), a wrong password (before any Save dialog), a damaged header, a
# view-only package (a killed viewer run cleaned by the next start, a name reused meanwhile), a
# long decryption (responsiveness, the controls locked, input made meanwhile, stopping it, a run
# killed mid-way, the session's end and its calling off, a power cut's leftover cleaned by the
# next run), a type that runs something opened only after a warning, the one password rule (the
# shared rule against the system's own conversion, and typed passwords that end as in the tool
# and the page), a file that appears at the destination meanwhile, TEMP missing, Documents
# unavailable, the focus, the import list,
# and the temporary folder afterwards. Saves a screenshot of the window for each
# display mode in BUILD/screenshots. Prints "N passed, M failed" last; exits non-zero on any failure.
#
# A 32-bit build runs with Wine's 32-bit loader, natively where the kernel runs 32-bit programs,
# else under user-mode emulation (qemu-i386); when neither works, only the import list is
# checked and the run says plainly that the rest was skipped and why.
#
# Usage: tests/win32/run_wine_tests.sh [WIN_BUILD_DIR]   (default: build/win64)
#   KESTRANE_TOOL      the packing tool, a Linux program or a .exe run under Wine (default: the
#                      Linux build's kestrane, else the Windows one)
#   KESTRANE_LARGE_MB  size of the long decryption's package (default 24)
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/win64}" && pwd)
sfx=$build/src/app/win32/kestrane-sfx.exe
driver=$build/tests/win32/kestrane-sfx-driver.exe
fixtures=$root/tests/data/fixtures
shots=$build/screenshots

. "$root/tests/lib/checks.sh"
. "$root/tests/lib/wine.sh"

for f in "$sfx" "$driver"; do
  [ -f "$f" ] || checks_abort "missing $f: build the Windows preset first"
done

bits=64
[ "$(pe_machine "$sfx")" == 014c ] && bits=32
skip32() {
  skip "the 32-bit build was not run under Wine: $1"
  checks_end
}
wine_loader_for "$sfx"
# The driver only sends messages: the 64-bit one, where there is one, spares the emulation.
driver_wine=("${wine_app[@]}")
if [ "$bits" == 32 ] && [ "$wine32_loader" != "${wine_app[0]}" ] &&
  [ -f "$root/build/win64/tests/win32/kestrane-sfx-driver.exe" ]; then
  driver=$root/build/win64/tests/win32/kestrane-sfx-driver.exe
  driver_wine=("$wine")
fi

wine_session
# The small drive of the disk-space checks is unmounted before the folder goes.
trap 'mountpoint -q "$work/small" 2>/dev/null && umount "$work/small"; wine_cleanup' EXIT
mkdir -p "$shots"

# ---- what Windows loads before any of our code runs
# Only DLLs that Windows always takes from its own folder (the known DLLs), and comctl32 through
# the manifest: a DLL of another name placed beside a downloaded package could be loaded instead.
allowed_imports="advapi32.dll comctl32.dll comdlg32.dll gdi32.dll kernel32.dll msvcrt.dll ole32.dll
  oleaut32.dll shell32.dll shlwapi.dll user32.dll"
objdump=
for o in x86_64-w64-mingw32-objdump i686-w64-mingw32-objdump objdump; do
  if command -v "$o" >/dev/null && "$o" -p "$sfx" >/dev/null 2>&1; then objdump=$o; break; fi
done
if [ -n "$objdump" ]; then
  imports=$("$objdump" -p "$sfx" | awk '/DLL Name:/ { print tolower($3) }' | sort -u | tr '\n' ' ')
  unexpected=
  for dll in $imports; do
    grep -qw -- "$dll" <<<"$allowed_imports" || unexpected+="$dll "
  done
  check "imports: only DLLs loaded from the system folder ($imports)" "$unexpected" ""
else
  fail "imports: no objdump that reads this program"
fi

# The import list needs no Wine; the rest of a 32-bit run needs a way to start 32-bit programs.
[ -n "$wine_skip_reason" ] && skip32 "$wine_skip_reason"

quiet() { "$@" >/dev/null; }

# One line of the driver's dump for a control: NAME|visible|enabled|x,y,w,h|parent=ID|extra|text
dump=
take_dump() { dump=$(drv dump); }
line_of() { grep "^$1|" <<<"$dump"; }
field() { line_of "$1" | cut -d'|' -f"$2"; }
visible() { field "$1" 2; }
text_of() { line_of "$1" | cut -d'|' -f7-; }
window_text() { line_of Window | cut -d'|' -f9-; }

# start_decrypt NAME EXE PASSWORD: EXE started in the work folder, Decrypt pressed with
# PASSWORD; false (and NAME failed) when its window does not come.
start_decrypt() {
  start_app "$work" "$2"
  if ! drv wait-main 30; then
    fail "$1: window shown"
    stop_app
    return 1
  fi
  drv set-text PasswordEdit "$3" >/dev/null
  drv click DecryptButton >/dev/null
}
# Conditions that wait_for polls: each looks again every time.
decrypt_enabled() { test "$(drv dump | grep '^DecryptButton|' | cut -d'|' -f3)" == 1; }
# The message line in sight with a text: it starts empty, and each Decrypt empties it.
message_shown() { [[ "$(drv dump | grep '^ErrorLabel|' | cut -d'|' -f2,7-)" == 1\|?* ]]; }
focused_on() { test "$(drv focused)" == "$1"; }
password_char() { test "$(drv dump | grep '^PasswordEdit|' | cut -d'|' -f6)" == "pwchar=$1"; }
no_box() { test "$(drv box-count "$1")" == 0; }
box_up() { test "$(drv box-count "$1")" -ge 1; }
# A user environment variable as the registry holds it.
env_value() { "$wine" reg query 'HKCU\Environment' /v "$1" 2>/dev/null | tr -d '\r' | awk -v v="$1" '$1 == v { print $3 }'; }
screenshot() {
  local geometry
  geometry=$(drv geometry) && import -display "$DISPLAY" -window root -crop "$geometry" +repage \
    "$shots/$1.png" 2>/dev/null
}

# pack OUTPUT FLAGS [kestrane pack options...]: a package of note.txt (or of $pack_input) with
# the password in pw.
pack() {
  local out=$1 flags=$2
  shift 2
  "${tool[@]}" pack "$(tool_path "${pack_input:-$work/note.txt}")" -o "$(tool_path "$out")" -f \
    --sfx "$(tool_path "$sfx")" --password-file "$(tool_path "$work/pw")" --flags "$flags" "$@" \
    >"$work/pack.log" 2>&1 || { cat "$work/pack.log"; fail "packing $(basename "$out")"; }
}

# ---- set-up: display, Wine prefix, packing tool, data
wine_display || checks_abort "Xvfb did not start"
if [ "$bits" == 32 ]; then
  # A program must start at all before the suite is worth running.
  # Where the loader cannot map its memory it says so at once, and then hangs: stop waiting then.
  WINEDEBUG=err+all timeout 300 "${wine_app[@]}" cmd /c echo kestrane-probe >"$work/probe32.out" \
    2>"$work/probe32.log" &
  probe_pid=$!
  while kill -0 "$probe_pid" 2>/dev/null && ! grep -aq 'wine: failed' "$work/probe32.log"; do
    sleep 1
  done
  kill "$probe_pid" 2>/dev/null || true
  wait "$probe_pid" 2>/dev/null || true
  probe=$(tr -d '\r' <"$work/probe32.out")
  if [ "$probe" != kestrane-probe ]; then
    why=$(grep -a 'err:\|wine:' "$work/probe32.log" | tail -n 1 | tr -d '\r')
    skip32 "$wine_how did not start a program (cmd /c echo)${why:+ ($why)}"
  fi
  echo "32-bit build: $wine_how"
fi
# A fresh prefix opens .txt files with nothing; the launched notepad also gives a process to
# wait on.
# No window manager on the virtual display: Wine draws the frames and captions itself.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$wine" reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null 2>&1
"$wine" reg add 'HKCR\txtfile\shell\open\command' /ve /d 'C:\windows\system32\notepad.exe "%1"' \
  /f >/dev/null 2>&1

if [ -n "${KESTRANE_TOOL:-}" ]; then
  case "$KESTRANE_TOOL" in
    *.exe) tool=("$wine" "$KESTRANE_TOOL") ;;
    *) tool=("$KESTRANE_TOOL") ;;
  esac
elif [ -x "$root/build/linux/src/app/cli/kestrane" ]; then
  tool=("$root/build/linux/src/app/cli/kestrane")
else
  tool=("$wine" "$build/src/app/cli/kestrane.exe")
fi
tool_path() { if [ "${tool[0]}" == "$wine" ]; then winpath "$1"; else echo "$1"; fi; }

printf 'Quarterly figures, for your eyes only.\r\n' >"$work/note.txt"
printf 'Fjord-Lantern 42' >"$work/pw"
password='Fjord-Lantern 42'
documents=$(unixpath "$(drv documents)")
temp_dir=$(unixpath "$(drv temp)")
[ -d "$documents" ] || checks_abort "no documents folder"

check_true "icon: the program file carries one" test "$(drv icon-count "$(winpath "$sfx")")" -gt 0

# ---- display modes, by option word
display_mode() {  # NAME FLAGS TITLE NAME_CAPTION PROMPT_WORD FROM OPEN_VISIBLE OPEN_CHECK DOWNLOAD
  local name=$1 flags=$2
  pack "$work/$name.exe" "$flags" --subject "Budget 2025" --sender "Ana Ortiz <ana@example.org>"
  start_app "$work" "$name.exe"
  if ! drv wait-main 30; then
    fail "$name: window shown"
    stop_app
    return
  fi
  take_dump
  check "$name: caption" "$(window_text)" "$3"
  check "$name: title" "$(text_of TitleLabel)" "$3"
  check "$name: name line" "$(text_of NameCaptionLabel) $(text_of NameLabel)" "$4 Budget 2025"
  check "$name: prompt" "$(text_of PromptLabel)" "Enter a password to decrypt the following $5"
  check "$name: from line" "$(visible FromLabel)$(visible SenderLabel)" "$6$6"
  [ "$6" == 1 ] && check "$name: sender" "$(text_of SenderLabel)" "Ana Ortiz <ana@example.org>"
  check "$name: open-after box" "$(visible OpenAfterCheck) $(field OpenAfterCheck 6)" "$7 check=$8"
  check "$name: download offer" "$(visible DownloadGroup)" "$9"
  screenshot "$name"
  drv click CancelButton >/dev/null
  check_true "$name: Cancel ends the program" wait_for 15 app_ended
  stop_app
}
display_mode email 0x0003 "Kestrane Encryption" "Subject:" "e-mail:" 1 1 1 1
display_mode file 0x0010 "Kestrane Encrypted File" "File:" "file:" 0 0 0 1
display_mode email-box-hidden 0x0002 "Kestrane Encryption" "Subject:" "e-mail:" 1 0 1 1
display_mode no-download 0x0041 "Kestrane Encryption" "Subject:" "e-mail:" 1 1 0 0

# ---- the window's frame, geometry and keys
pack "$work/keys.exe" 0x0003 --subject "Grüße aus Köln"
start_app "$work" keys.exe
if drv wait-main 30; then
  take_dump
  check "header text in the ANSI code page" "$(text_of NameLabel)" "Grüße aus Köln"
  check "window: client area, no size or min/max box, no icon, on top" \
    "$(line_of Window | cut -d'|' -f3-8)" "client=420x330|sizebox=0|minbox=0|maxbox=0|topmost=1|icon=0"
  geometry=""
  for c in MainGroup TitleLabel PromptLabel PasswordEdit HideTypingCheck ProgressBar DownloadGroup \
    DownloadButton PicturePanel PictureBox OpenAfterCheck DecryptButton CancelButton; do
    geometry+="$c=$(field $c 4) "
  done
  check "window: control geometry" "$geometry" "MainGroup=8,4,402,278 TitleLabel=120,16,267,25 \
PromptLabel=120,48,269,26 PasswordEdit=119,127,234,22 HideTypingCheck=120,152,113,17 \
ProgressBar=236,152,140,16 DownloadGroup=120,204,273,65 DownloadButton=16,24,80,25 \
PicturePanel=9,16,94,232 PictureBox=1,1,90,228 OpenAfterCheck=14,291,203,22 \
DecryptButton=240,290,80,26 CancelButton=328,290,80,26 "
  check "window: every control inside its parent, none overlapping, at 96 DPI" "$(drv layout-check)" ok
  screenshot dpi-96
  check "screen readers: the label made right before the password box" "$(drv previous PasswordEdit)" \
    EnterPasswordLabel
  check "keys: focus starts in the password box" "$(drv focused)" PasswordEdit
  drv key PasswordEdit tab >/dev/null
  check_true "keys: Tab moves to Hide Typing" wait_for 5 focused_on HideTypingCheck
  drv set-text PasswordEdit "abc" >/dev/null
  drv click HideTypingCheck >/dev/null
  wait_for 5 password_char 0
  take_dump
  check "keys: Hide Typing unchecked shows the text" "$(field PasswordEdit 6) $(field HideTypingCheck 6)" \
    "pwchar=0 check=0"
  drv click HideTypingCheck >/dev/null
  wait_for 5 password_char 42
  take_dump
  check "keys: checked again masks it with '*'" "$(field PasswordEdit 6)" "pwchar=42"
  drv set-text PasswordEdit "not it" >/dev/null
  drv key HideTypingCheck return >/dev/null
  check_true "keys: Enter on a check box runs Decrypt" quiet drv box-text "Incorrect Password" 30
  drv box-press "Incorrect Password" 1 10 >/dev/null
  wait_for 10 decrypt_enabled
  drv key HideTypingCheck escape >/dev/null
  check_true "keys: Escape ends the program" wait_for 15 app_ended
fi
stop_app

# ---- high DPI: at 144 DPI the same window, its size and every control's place and size in
# proportion (edges scaled by 1.5, a pixel of rounding allowed), none clipped or overlapping
set_dpi() {  # read by Wine when its server starts
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  "$wineserver" -k >/dev/null 2>&1
  "$wineserver" -w >/dev/null 2>&1
}
# in_proportion "X,Y,W,H at 96" "X,Y,W,H at 144": edges within a pixel of 1.5 times
in_proportion() {
  awk -F, -v a="$1" -v b="$2" 'BEGIN {
    split(a, p, ","); split(b, q, ",")
    e[1] = p[1]; e[2] = p[2]; e[3] = p[1] + p[3]; e[4] = p[2] + p[4]
    f[1] = q[1]; f[2] = q[2]; f[3] = q[1] + q[3]; f[4] = q[2] + q[4]
    for (i = 1; i <= 4; i++) { d = f[i] - e[i] * 1.5; if (d > 1 || d < -1) exit 1 }
  }'
}
if [ -n "${geometry:-}" ]; then
  # The window as it is now, checked against its layout at 96 DPI scaled to 144 (label: the
  # checks' prefix).
  check_at_144() {
    take_dump
    check "$1: the client area 1.5 times as large" "$(line_of Window | cut -d'|' -f3)" "client=630x495"
    local off="" pair c
    for pair in $geometry; do
      c=${pair%%=*}
      in_proportion "${pair#*=}" "$(field "$c" 4)" || off+="$c: ${pair#*=} -> $(field "$c" 4) "
    done
    check "$1: every control in proportion" "$off" ""
    check "$1: every control inside its parent, none overlapping" "$(drv layout-check)" ok
    screenshot "$2"
  }
  set_dpi 144
  start_app "$work" keys.exe
  if drv wait-main 30; then
    check_at_144 "144 DPI" dpi-144
  else
    fail "144 DPI: window shown"
  fi
  stop_app
  set_dpi 96
  # A live change, as when the window moves to a monitor of another DPI: made in the program's
  # own process, since WM_DPICHANGED's rectangle cannot come from another one.
  start_app "$work" keys.exe
  if drv wait-main 30 && drv set-dpi 144; then
    check_at_144 "live DPI change to 144" dpi-live-144
  else
    fail "live DPI change: window shown and told"
  fi
  stop_app
fi

# ---- long texts: the sender and subject cut with an ellipsis, line breaks in sight, the whole
# text on hover; Enter on a focused Cancel presses it
long_subject=$'Quarterly figures for the northern region, revised after the audit\r\nsecond line'
pack "$work/long.exe" 0x0003 --subject "$long_subject" \
  --sender "Ana Ortiz, Head of Finance and Planning <ana.ortiz@example.org>"
start_app "$work" long.exe
if drv wait-main 30; then
  take_dump
  check "long subject: one line, its line break shown, cut with an ellipsis" \
    "$(field NameLabel 6) $(text_of NameLabel)" \
    "ellipsis=end Quarterly figures for the northern region, revised after the audit ¶ second line"
  check "long sender: cut with an ellipsis" "$(field SenderLabel 6)" "ellipsis=end"
  check "long subject: the whole text on hover" "$(drv hover NameLabel 10)" \
    'Quarterly figures for the northern region, revised after the audit\r\nsecond line'
  screenshot long-texts
  drv key CancelButton return >/dev/null
  check_true "keys: Enter on a focused Cancel presses it" wait_for 15 app_ended
else
  fail "long texts: window shown"
fi
stop_app

# ---- no package: the Open dialog, then the Save dialog
mkdir -p "$work/mail"
cp "$fixtures/aes-v0.ombx" "$work/mail/letter.ombx"
cp "$sfx" "$work/bare.exe"
start_app "$work/mail" ../bare.exe
check_true "open dialog: shown at start" \
  quiet drv file-dialog "Open file" "$(winpath "$work/mail/letter.ombx")" 30
if drv wait-main 30; then
  take_dump
  check "open dialog: title" "$(window_text) / $(text_of TitleLabel)" \
    "Kestrane Encrypted File / Kestrane Encrypted File"
  check "open dialog: two-line prompt" "$(text_of PromptLabel)" \
    'Enter a password to decrypt the following file:\r\nletter.ombx'
  check "open dialog: open-after box" "$(visible OpenAfterCheck) $(field OpenAfterCheck 6)" "1 check=0"
  screenshot opened-file
  drv set-text PasswordEdit 'Harbour-Lights 7' >/dev/null
  drv key PasswordEdit return >/dev/null
  proposed=$(drv file-dialog "Save File as" "$(winpath "$work/mail/letter.txt")" 30)
  check "save dialog: proposes the file's name without extension" "${proposed##*\\}" "letter"
  # Neither a digest nor a password check: saved, with a warning that says what vouches for it.
  check "save dialog: a file without a digest is saved with a warning" \
    "$(drv box-text "Not verified" 30)" \
    "No integrity digest was found in this file, so damage to it could go unnoticed; its compressed data matched their own check, so the decrypted file is very likely whole."
  drv box-press "Not verified" 1 10 >/dev/null
  check_true "save dialog: result written" wait_for 20 test -f "$work/mail/letter.txt"
  wait_for 10 cmp -s "$work/mail/letter.txt" "$fixtures/expected/note.txt"
  check_true "save dialog: result decrypted" cmp -s "$work/mail/letter.txt" "$fixtures/expected/note.txt"
  take_dump
  check "save dialog: window stays, Decrypt enabled again" "$(visible Window)$(field DecryptButton 3)" "11"
  check "save dialog: says where it went, shortened in the middle to fit" \
    "$(visible ErrorLabel) $(field ErrorLabel 6) $(text_of ErrorLabel)" \
    "1 ellipsis=path Saved as $(winpath "$work/mail/letter.txt")"
  screenshot saved-after-dialog
else
  fail "open dialog: window shown after choosing"
fi
stop_app

# A path on the command line ("Open with", a double-click): opened without the Open dialog.
start_app "$work" bare.exe mail/letter.ombx
if drv wait-main 30; then
  take_dump
  check "command line: the file opened directly, no Open dialog" \
    "$(drv box-count "Open file") $(text_of PromptLabel)" \
    '0 Enter a password to decrypt the following file:\r\nletter.ombx'
else
  fail "command line: window shown"
fi
stop_app

# The contents say what a file is, never its name: a package named .ombx is a package (its sender
# shown, saved under its own name), an encrypted file named .exe is an encrypted file.
pack "$work/parcel.exe" 0x0003 --subject "Budget 2025" --sender "Ana Ortiz <ana@example.org>" \
  --save-name parcel-result.txt
cp "$work/parcel.exe" "$work/mail/parcel.ombx"
rm -f "$documents/parcel-result.txt"
start_app "$work" bare.exe mail/parcel.ombx
if drv wait-main 30; then
  take_dump
  check "package named .ombx, command line: shown as a package with its sender" \
    "$(window_text)|$(visible SenderLabel)|$(text_of SenderLabel)|$(text_of NameLabel)" \
    "Kestrane Encryption|1|Ana Ortiz <ana@example.org>|Budget 2025"
  drv set-text PasswordEdit "$password" >/dev/null
  drv click DecryptButton >/dev/null
  wait_for 20 cmp -s "$documents/parcel-result.txt" "$work/note.txt"
  check_true "package named .ombx: saved under its own save name" \
    cmp -s "$documents/parcel-result.txt" "$work/note.txt"
else
  fail "package named .ombx, command line: window shown"
fi
stop_app
start_app "$work/mail" ../bare.exe
if drv file-dialog "Open file" "$(winpath "$work/mail/parcel.ombx")" 30 >/dev/null && drv wait-main 30; then
  take_dump
  check "package named .ombx, Open dialog: its sender and subject shown" \
    "$(visible FromLabel)|$(text_of SenderLabel)|$(text_of NameCaptionLabel) $(text_of NameLabel)" \
    "1|Ana Ortiz <ana@example.org>|Subject: Budget 2025"
else
  fail "package named .ombx, Open dialog: window shown"
fi
stop_app
cp "$fixtures/aes-v0.ombx" "$work/mail/letter-exe.exe"
rm -f "$work/mail/letter-exe.txt"
start_app "$work" bare.exe mail/letter-exe.exe
if drv wait-main 30; then
  check "encrypted file named .exe: shown as a file" "$(drv dump | grep '^PromptLabel|' | cut -d'|' -f7-)" \
    'Enter a password to decrypt the following file:\r\nletter-exe.exe'
  drv set-text PasswordEdit 'Harbour-Lights 7' >/dev/null
  drv click DecryptButton >/dev/null
  proposed=$(drv file-dialog "Save File as" "$(winpath "$work/mail/letter-exe.txt")" 30)
  check "encrypted file named .exe: its own name proposed" "${proposed##*\\}" "letter-exe"
  drv box-press "Not verified" 1 30 >/dev/null
  wait_for 20 cmp -s "$work/mail/letter-exe.txt" "$fixtures/expected/note.txt"
  check_true "encrypted file named .exe: decrypted as a file" \
    cmp -s "$work/mail/letter-exe.txt" "$fixtures/expected/note.txt"
else
  fail "encrypted file named .exe: window shown"
fi
stop_app

# What the command line may name that is not one file: each said so, nothing opened.
command_line_refused() {  # NAME EXPECTED_TEXT ARGS...
  local name=$1 expected=$2
  shift 2
  start_app "$work" bare.exe "$@"
  check "command line, $name: said so" "$(drv box-text "Kestrane Encrypted File" 30)" "$expected"
  screenshot "command-line-$name"
  drv box-press "Kestrane Encrypted File" 1 10 >/dev/null
  check_true "command line, $name: the program ends" wait_for 15 app_ended
  stop_app
}
command_line_refused folder "$(winpath "$work/mail") is a folder. Open an encrypted file or a package instead." mail
command_line_refused two-files "This program opens one file at a time, but 2 were given. Open them one by one." \
  mail/letter.ombx mail/parcel.ombx
start_app "$work" bare.exe parcel.exe
if drv wait-main 30; then
  take_dump
  check "package .exe, command line: shown as a package with its sender" \
    "$(window_text)|$(text_of SenderLabel)|$(text_of NameLabel)" \
    "Kestrane Encryption|Ana Ortiz <ana@example.org>|Budget 2025"
  screenshot command-line-package
else
  fail "package .exe, command line: window shown"
fi
stop_app

start_app "$work/mail" ../bare.exe
drv file-dialog "Open file" cancel 30 >/dev/null
check_true "open dialog: Cancel ends the program" wait_for 15 app_ended
check "open dialog: Cancel shows no message" "$(drv box-count "Kestrane Encrypted File")" 0
stop_app

# ---- the right password: no dialog, into the documents folder, only the SaveName's file name
pack "$work/report.exe" 0x0010 --save-name '..\..\Windows\report.txt'
drv zone-write "$(winpath "$work/report.exe")" >/dev/null
start_app "$work" report.exe
if drv wait-main 30; then
  # Held open from start-up: renamed while its window is open, it still decrypts (and its
  # downloaded-file marker, read at start-up, still goes to the result).
  check_true "held open: the package renamed while its window is open" \
    drv rename "$(winpath "$work/report.exe")" "$(winpath "$work/report-renamed.exe")"
  drv set-text PasswordEdit "$password" >/dev/null
  drv click DecryptButton >/dev/null
  check_true "documents: result written there" wait_for 20 test -f "$documents/report.txt"
  wait_for 10 cmp -s "$documents/report.txt" "$work/note.txt"
  check_true "documents: result decrypted" cmp -s "$documents/report.txt" "$work/note.txt"
  check "documents: the marker of a downloaded file carried over" \
    "$(drv zone-read "$(winpath "$documents/report.txt")")" "[ZoneTransfer]|ZoneId=3|"
  check_true "documents: not where the SaveName's directories lead" \
    test ! -e "$WINEPREFIX/drive_c/windows/report.txt" -a ! -e "$work/Windows/report.txt"

  check "documents: where it went, in the message line" "$(drv dump | grep '^ErrorLabel|' | cut -d'|' -f2,7)" \
    "1|Saved as $(drv documents)\\report.txt"
  red=$(drv red-pixels ErrorLabel)
  check "documents: the message line in the normal colour" "${red:-none}" 0

  # A wrong password over an existing file: the password is checked before any question.
  printf 'kept' >"$documents/report.txt"
  wait_for 10 decrypt_enabled
  drv set-text PasswordEdit "not the password" >/dev/null
  drv click DecryptButton >/dev/null
  check_true "replace: a wrong password is told first" quiet drv box-text "Incorrect Password" 30
  check "replace: no question before the password is right" \
    "$(drv box-count "Kestrane Encrypted File") $(drv dump | grep '^ErrorLabel|' | cut -d'|' -f2)" "0 0"
  drv box-press "Incorrect Password" 1 10 >/dev/null
  wait_for 10 decrypt_enabled
  drv set-text PasswordEdit "$password" >/dev/null

  # Saving again over it asks first; No keeps the file as it is.
  drv click DecryptButton >/dev/null
  question=$(drv box-text "Kestrane Encrypted File" 20)
  check "replace: asks before replacing" "${question#*report.txt}" ' already exists.\r\nDo you want to replace it?'
  drv box-press "Kestrane Encrypted File" 7 10 >/dev/null
  wait_for 10 decrypt_enabled
  check "replace: No leaves the file" "$(cat "$documents/report.txt")" kept
  check "replace: No is told on the message line, naming the file" \
    "$(drv dump | grep '^ErrorLabel|' | cut -d'|' -f2,7-)" \
    "1|$(drv documents)\\report.txt exists and was left as it is; the decrypted file was not saved."
  screenshot replace-no-kept
  drv click DecryptButton >/dev/null
  # Limits for a machine busy with builds: each step waits for its condition, never longer.
  check_true "replace: asks again" drv box-press "Kestrane Encrypted File" 6 60
  wait_for 60 cmp -s "$documents/report.txt" "$work/note.txt"
  check_true "replace: Yes replaces it" cmp -s "$documents/report.txt" "$work/note.txt"
else
  fail "documents: window shown"
fi
stop_app

# ---- a destination that cannot be written: an error box, and no partial file
pack "$work/blocked.exe" 0x0010 --save-name blocked.txt
mkdir -p "$documents/blocked.txt"
if start_decrypt "failed copy" blocked.exe "$password"; then
  # A folder is no file to replace: nothing is asked, and it stays.
  message=$(drv box-text "Kestrane Encrypted File" 30)
  first=${message%%\\r\\n*}
  check "failed copy: reported" "${first%% as *} ${first##*\\}" \
    "The decrypted file could not be saved blocked.txt."
  drv box-press "Kestrane Encrypted File" 1 10 >/dev/null
  wait_for 10 decrypt_enabled
  check "failed copy: no partial file, the folder in the way untouched" \
    "$(find "$documents" -maxdepth 1 -iname '~kst*' | wc -l) $(test -d "$documents/blocked.txt" && echo dir)" \
    "0 dir"
fi
stop_app

# ---- no digest: the result is saved, with a warning owned by the window before "Saved as"
pack "$work/nodigest.exe" 0x0010 --save-name nodigest.txt --no-digest
rm -f "$documents/nodigest.txt"
if start_decrypt "no digest" nodigest.exe "$password"; then
  text=$(drv box-text "Not verified" 30)
  check "no digest: a warning names what is missing" "$text" \
    "No integrity digest was found in this file, so damage to it could go unnoticed; its compressed data matched their own check, so the decrypted file is very likely whole."
  check "no digest: the result saved, no 'Saved as' yet" \
    "$(cmp -s "$documents/nodigest.txt" "$work/note.txt" && echo saved) $(drv dump | grep '^ErrorLabel|' | cut -d'|' -f2)" \
    "saved 0"
  screenshot unverified
  drv box-press "Not verified" 1 10 >/dev/null
  wait_for 10 message_shown
  check "no digest: then where it went" "$(drv dump | grep '^ErrorLabel|' | cut -d'|' -f7-)" \
    "Saved as $(drv documents)\\nodigest.txt"
fi
stop_app

# ---- a wrong password, then the right one
pack "$work/retry.exe" 0x0000 --save-name retry.txt
if start_decrypt "wrong password" retry.exe "fjord-lantern 42"; then
  text=$(drv box-text "Incorrect Password" 30)
  check "wrong password: message" "$text" \
    'The password is incorrect. Please retype your password.\r\nLetters in password must be typed using the correct case.'
  check "wrong password: exactly one box" "$(drv box-count "Incorrect Password")" 1
  check "wrong password: the bar hidden before the box" "$(drv bar | cut -d' ' -f1)" 0
  # Owned, it stays above the window whenever that is activated, and the window takes no input
  # while it is up.
  check "wrong password: the box owned by the window, and on top as it is" \
    "$(drv box-owner "Incorrect Password")" "owned topmost"
  screenshot wrong-password-box
  drv box-press "Incorrect Password" 1 10 >/dev/null
  wait_for 10 decrypt_enabled
  take_dump
  check "wrong password: no box left, Decrypt enabled, error line hidden" \
    "$(drv box-count "Incorrect Password") $(field DecryptButton 3) $(visible ErrorLabel)" "0 1 0"
  wait_for 5 focused_on PasswordEdit
  check "wrong password: focus in the password box, its text selected" \
    "$(drv focused) $(drv selection PasswordEdit)" "PasswordEdit 0,16 of 16"
  drv key PasswordEdit tab >/dev/null
  wait_for 5 focused_on HideTypingCheck
  if drv switch-away; then
    wait_for 5 focused_on HideTypingCheck
    check "focus: back where it was after switching away and back" "$(drv focused)" HideTypingCheck
  else
    fail "focus: another window could not take the foreground"
  fi
  check_true "wrong password: nothing written" test ! -e "$documents/retry.txt"
  # Clicks and an Enter made while the box is up start nothing once it is gone.
  drv click DecryptButton >/dev/null
  if quiet drv box-text "Incorrect Password" 30; then
    drv queue-input 5 now >/dev/null || fail "input behind the box: not queued"
    drv box-press "Incorrect Password" 1 10 >/dev/null
    wait_for 10 decrypt_enabled
    # Messages go in order: once this click is seen, the queued ones have been read.
    drv click HideTypingCheck >/dev/null
    wait_for 10 password_char 0
    check "input behind the box: no second run (Decrypt enabled, no box)" \
      "$(drv dump | grep '^DecryptButton|' | cut -d'|' -f3) $(drv box-count "Incorrect Password")" "1 0"
    drv click HideTypingCheck >/dev/null
    wait_for 10 password_char 42
  else
    fail "input behind the box: the box did not come"
  fi
  drv set-text PasswordEdit "$password" >/dev/null
  drv click DecryptButton >/dev/null
  check_true "second try: result written" wait_for 20 test -f "$documents/retry.txt"
  wait_for 10 cmp -s "$documents/retry.txt" "$work/note.txt"
  check_true "second try: result decrypted" cmp -s "$documents/retry.txt" "$work/note.txt"
fi
stop_app

# ---- a header whose strings cannot be read
pack "$work/damaged.exe" 0x0000 --save-name damaged.txt
size=$(stat -c %s "$work/damaged.exe")
header=$(od -An -t d4 -j $((size - 4)) -N 4 "$work/damaged.exe" | tr -d ' ')
# The subject's length becomes 0xFFFF: more than any header string may hold.
printf '\377\377' | dd of="$work/damaged.exe" bs=1 seek=$((header + 4)) conv=notrunc status=none
start_app "$work" damaged.exe
if drv wait-main 30; then
  drv click DecryptButton >/dev/null
  wait_for 15 message_shown
  take_dump
  check "invalid header: error line" "$(visible ErrorLabel) $(text_of ErrorLabel)" \
    "1 Invalid Kestrane Encrypted File"
  red=$(drv red-pixels ErrorLabel)
  check_true "invalid header: shown in red ($red red pixels)" test "${red:-0}" -gt 20
  screenshot invalid-header
  check_true "invalid header: nothing written" test ! -e "$documents/damaged.txt"
else
  fail "invalid header: window shown"
fi
stop_app

# ---- a package cut short, run as it is: told at once, where a bare program would offer its
# Open dialog, in the words every front end uses; and one with bytes after its end, which its
# digest still vouches for
pack "$work/whole.exe" 0x0000 --subject Minutes --save-name cut.txt
head -c -1 "$work/whole.exe" >"$work/cut.exe"
incomplete="The file is damaged or incomplete: its end is missing."
start_app "$work" cut.exe
if drv wait-main 30; then
  check "cut package: told at once" "$(drv box-text "Decryption Error" 30)" "$incomplete"
  screenshot cut-package
  drv box-press "Decryption Error" 1 10 >/dev/null
  take_dump
  check "cut package: who sent what, and why it cannot be decrypted" \
    "$(text_of NameLabel) / $(visible ErrorLabel) $(text_of ErrorLabel)" "Minutes / 1 $incomplete"
  check_true "cut package: nothing written" test ! -e "$documents/cut.txt"
else
  fail "cut package: window shown"
fi
stop_app
{ cat "$work/whole.exe"; printf 'xyz'; } >"$work/padded.exe"
if start_decrypt "padded package" padded.exe "$password"; then
  check "padded package: the bytes after its end ignored, and said to be" \
    "$(drv box-text "Verified despite damage" 30)" \
    "3 bytes after the end of the file's data are none of its own and were ignored. Its integrity digest matches, so the decrypted file is whole."
  drv box-press "Verified despite damage" 1 10 >/dev/null
  check_true "padded package: result decrypted" wait_for 20 cmp -s "$documents/cut.txt" "$work/note.txt"
fi
stop_app
rm -f "$documents/cut.txt"

# ---- view-only: the program waits for the viewer, then deletes the result
pack "$work/view.exe" show-open-after,open-after-checked,delete-output-at-exit --save-name view.txt
if start_decrypt "view-only" view.exe "$password"; then
  check_true "view-only: viewer opened" drv wait-title view.txt 30
  check_true "view-only: result there while viewed" test -f "$documents/view.txt"
  check "view-only: no plaintext left in the temporary folder while viewed" \
    "$(find "$temp_dir" -maxdepth 1 -type f \( -iname 'tmp*.tmp' -o -iname '_rv*.tmp' -o -iname '~kst*.tmp' \) | wc -l)" 0
  take_dump
  check "view-only: window hidden, program waiting" "$(app_running && echo running) $(visible Window)" \
    "running 0"
  # A viewer that has run a while has shown the file: its end is the person's word.
  sleep 5
  drv close-title view.txt >/dev/null
  check_true "view-only: program ends with a viewer that ran a while" wait_for 20 app_ended
  check_true "view-only: result deleted at exit" test ! -e "$documents/view.txt"
fi
stop_app

# A viewer that hands the file on and returns at once (as to an application already running):
# the result stays until the person says they are done.
"$wine" reg add 'HKCR\.vwq' /ve /d vwqfile /f >/dev/null 2>&1
"$wine" reg add 'HKCR\vwqfile\shell\open\command' /ve \
  /d "C:\\windows\\system32\\cmd.exe /c echo %1>$(winpath "$work/viewer-arg.txt")" /f >/dev/null 2>&1
pack "$work/handoff.exe" show-open-after,open-after-checked,delete-output-at-exit --save-name handoff.vwq
if start_decrypt "view-only, viewer returns at once" handoff.exe "$password"; then
  text=$(drv box-text "Kestrane Encryption" 30)
  check "view-only, viewer returns at once: a box names the file" "${text%%.vwq*}" \
    "$(drv documents)\\handoff"
  check "view-only, viewer returns at once: the viewer got the long path" \
    "$(tr -d '\r "' <"$work/viewer-arg.txt" 2>/dev/null | sed 's/ *$//')" "$(drv documents)\\handoff.vwq"
  sleep 5
  check "view-only, viewer returns at once: result still there 5 s later, program waiting" \
    "$(test -f "$documents/handoff.vwq" && echo kept) $(app_running && echo running)" "kept running"
  screenshot view-only-done-box
  drv box-press "Kestrane Encryption" 1 10 >/dev/null
  check_true "view-only, viewer returns at once: program ends once confirmed" wait_for 20 app_ended
  check_true "view-only, viewer returns at once: result deleted then" test ! -e "$documents/handoff.vwq"
fi
stop_app

pack "$work/view2.exe" delete-output-at-exit --save-name view2.txt
if start_decrypt "view-only, not opened" view2.exe "$password"; then
  check_true "view-only, not opened: result written" wait_for 20 test -f "$documents/view2.txt"
  wait_for 10 message_shown
  check "view-only, not opened: says it goes with the window, never 'Saved as'" \
    "$(drv dump | grep '^ErrorLabel|' | cut -d'|' -f7-)" \
    "Deleted when this window closes: $(drv documents)\\view2.txt"
  screenshot view-only-not-opened
  drv click CancelButton >/dev/null
  check_true "view-only, not opened: program ends" wait_for 15 app_ended
  check_true "view-only, not opened: result deleted at exit" test ! -e "$documents/view2.txt"
fi
stop_app

# A view-only result that another program holds open (as many editors do) cannot be deleted: the
# window says so and names it, Retry tries again, Cancel keeps it.
held_by_other() { test "$(cat "$work/hold.out" 2>/dev/null | tr -d '\r')" == held; }
hold_file() {  # PATH: held in the background until release_file
  rm -f "$work/release" "$work/hold.out"
  # Straight to the file: through a pipe, "held" would come only once the holder ends.
  "${driver_wine[@]}" "$driver" hold "$(winpath "$1")" "$(winpath "$work/release")" 120 \
    >"$work/hold.out" 2>/dev/null &
  holder=$!
  wait_for 30 held_by_other
}
release_file() {
  touch "$work/release"
  wait "$holder" 2>/dev/null
}
view_held() {  # NAME BUTTON (4: Retry once released, 2: Cancel, kept) EXPECTED_FILE_STATE
  rm -f "$documents/view2.txt"
  start_decrypt "$1" view2.exe "$password" || return
  wait_for 10 message_shown
  hold_file "$documents/view2.txt" || fail "$1: the file could not be held"
  drv click CancelButton >/dev/null
  check "$1: a box names the file that could not be deleted" "$(drv box-text "Kestrane Encryption" 30)" \
    "$(drv documents)\\view2.txt could not be deleted: another program still has it open.\r\nClose it there and click Retry, or click Cancel to keep the file."
  screenshot "view-only-held-$2"
  [ "$2" == 4 ] && release_file
  drv box-press "Kestrane Encryption" "$2" 10 >/dev/null
  check_true "$1: the program ends" wait_for 20 app_ended
  check "$1: the file" "$(test -e "$documents/view2.txt" && echo kept || echo deleted)" "$3"
  release_file
  stop_app
}
view_held "view-only held elsewhere, retried" 4 deleted
view_held "view-only held elsewhere, kept" 2 kept
rm -f "$documents/view2.txt"

# ---- log-off or shutdown: the system asks, tells, then ends the process; no plaintext stays
late_deleted="was left behind, open for viewing only, when the program showing it ended; it has now been deleted."
pack "$work/view3.exe" show-open-after,open-after-checked,delete-output-at-exit --save-name view3.txt
if start_decrypt "log-off while viewing" view3.exe "$password"; then
  check_true "log-off while viewing: viewer opened" drv wait-title view3.txt 30
  check "log-off while viewing: the window agrees" "$(drv end-session 30)" yes
  check_true "log-off while viewing: the program is gone" wait_for 20 app_ended
  check_true "log-off while viewing: the result deleted" test ! -e "$documents/view3.txt"
  drv close-title view3.txt >/dev/null
fi
stop_app
rm -f "$documents/view2.txt"
if start_decrypt "log-off, the result held elsewhere" view2.exe "$password"; then
  wait_for 10 message_shown
  hold_file "$documents/view2.txt" || fail "log-off, the result held elsewhere: not held"
  drv end-session 30 >/dev/null
  check_true "log-off, the result held elsewhere: the program is gone" wait_for 20 app_ended
  release_file
  stop_app
  # The next start deletes it, and says so.
  start_app "$work" view2.exe
  check "log-off, the result held elsewhere: the next start deletes it and says so" \
    "$(drv box-text "Kestrane Encryption" 30)" \
    "$(drv documents)\\view2.txt $late_deleted"
  check_true "log-off, the result held elsewhere: gone after the next start" test ! -e "$documents/view2.txt"
  screenshot logoff-deleted-at-next-start
  drv box-press "Kestrane Encryption" 1 10 >/dev/null
fi
stop_app

# ---- a long decryption: the window answers, input made meanwhile starts nothing, Cancel,
# Escape or the close box stop it with nothing left behind, and so do a kill and the session's
# end, while a session's end called off lets it go on. Each run is held at a bar position (the
# window's test hook) while a check acts on it: no check depends on how fast the machine decrypts.
large_mb=${KESTRANE_LARGE_MB:-24}
head -c $((large_mb * 1024 * 1024)) /dev/urandom >"$work/large.bin"
pack_input=$work/large.bin pack "$work/large.exe" 0x0010 --save-name large.bin --algorithm blowfish
bar_past() { local b; b=$(drv bar) && [ "${b%% *}" == 1 ] && [ "${b##* }" -ge "$1" ]; }
temporaries() {
  find "$temp_dir" -maxdepth 1 -type f \( -iname 'tmp*.tmp' -o -iname '_rv*.tmp' -o -iname '~kst*.tmp' \) | wc -l
}
# start_held NAME EXE PERCENT: EXE started and decrypting, its run held once the bar reaches
# PERCENT; false (and NAME failed) when it does not get there.
start_held() {
  start_app "$work" "$2"
  if ! drv wait-main 30; then
    fail "$1: window shown"
    stop_app
    return 1
  fi
  drv hold-at "$3" >/dev/null
  drv set-text PasswordEdit "$password" >/dev/null
  drv click DecryptButton >/dev/null
  local at
  if ! at=$(drv wait-held 120); then
    fail "$1: the run held at $3%" "$at"
    stop_app
    return 1
  fi
}
# Messages are read in order: once a click on Hide Typing made now is seen, everything posted
# to the window before it has been read (and acted on).
settled() {
  drv click HideTypingCheck >/dev/null
  wait_for 20 password_char 0 || return 1
  drv click HideTypingCheck >/dev/null
  wait_for 20 password_char 42
}
rm -f "$documents/large.bin"
if start_held "large package" large.exe 5; then
  drv watch-responsive 60 >"$work/responsive" &
  watcher=$!
  take_dump
  check "large package: while it runs only Cancel takes input (password, boxes, Decrypt, Cancel)" \
    "$(field PasswordEdit 3)$(field HideTypingCheck 3)$(field OpenAfterCheck 3)$(field DecryptButton 3)$(field CancelButton 3)" \
    00001
  drv queue-input 5 now >/dev/null || fail "queued input: not queued"
  drv hold-at 50 >/dev/null
  at=$(drv wait-held 120)
  check_true "large package: the bar moves on to 50 while the window answers (at $at)" \
    test "${at:-0}" -ge 50 2>/dev/null
  check_true "large package: the bar shows it" wait_for 20 bar_past 50
  drv hold-at 0 >/dev/null
  check_true "large package: result written" wait_for 120 decrypt_enabled
  wait "$watcher"
  stats=$(tr -d '\r' <"$work/responsive")
  longest=$(sed -n 's/.*longest=\([0-9]*\).*/\1/p' <<<"$stats")
  positions=$(sed -n 's/.*positions=\([0-9]*\).*/\1/p' <<<"$stats")
  # Every question answered within its 10 s limit; how soon is a figure, not a check.
  check_true "large package: answers every question while it runs, the bar moving ($stats)" \
    test "${longest:-99999}" -lt 10000 -a "${positions:-0}" -ge 2
  check_true "large package: result decrypted" cmp -s "$documents/large.bin" "$work/large.bin"
  check_true "queued input: read" settled
  check "queued input: no second run (bar hidden, Decrypt enabled, no question)" \
    "$(drv bar | cut -d' ' -f1) $(drv dump | grep '^DecryptButton|' | cut -d'|' -f3) $(drv box-count "Kestrane Encrypted File")" \
    "0 1 0"
fi
stop_app

stop_midway() {  # NAME cancel|escape|close-box
  local name=$1
  rm -f "$documents/large.bin"
  start_held "$name" large.exe 10 || return
  local at
  at=$(drv stop-at 10 "$2" 60) || fail "$name: the bar did not reach 10"
  check_true "$name: asked mid-way (at ${at:-?}%)" test "${at:-100}" -lt 100
  check_true "$name: stops the decryption and ends the program" wait_for 30 app_ended
  timeout 30 "$wineserver" -w
  check "$name: nothing at the destination, no temporary file left" \
    "$(test -e "$documents/large.bin" && echo written) $(temporaries) $(find "$documents" -maxdepth 1 -iname '~kst*' | wc -l)" \
    " 0 0"
  stop_app
}
# Enter again, or held down, lands on the Cancel the window focused itself: the run goes on.
rm -f "$documents/large.bin"
if start_held "Enter twice and held" large.exe 5; then
  check "Enter twice and held: the window put the focus on Cancel" "$(drv focused)" CancelButton
  drv key CancelButton return-held >/dev/null
  drv key CancelButton return >/dev/null
  screenshot enter-twice-running
  drv hold-at 0 >/dev/null
  check_true "Enter twice and held: the run goes to its end" wait_for 120 decrypt_enabled
  check_true "Enter twice and held: the result written whole" cmp -s "$documents/large.bin" "$work/large.bin"
  settled
  check_true "Enter twice and held: the program still there" app_running
fi
stop_app
# The session's end: a running decryption asks Windows to wait (with the system's reason, which
# Wine does not show); ending for certain stops it, called off it goes on.
rm -f "$documents/large.bin"
if start_held "log-off mid-way" large.exe 5; then
  check "log-off mid-way: the window asks Windows to wait" "$(drv end-session 30)" no
  check_true "log-off mid-way: the program is gone" wait_for 20 app_ended
  timeout 30 "$wineserver" -w
  check "log-off mid-way: nothing at the destination, no private file left" \
    "$(test -e "$documents/large.bin" && echo written) $(drv result-files "$(drv documents)")" " "
fi
stop_app
rm -f "$documents/large.bin"
if start_held "log-off called off mid-way" large.exe 5; then
  check "log-off called off mid-way: the window asks Windows to wait" \
    "$(drv end-session 30 called-off)" no
  drv hold-at 0 >/dev/null
  check_true "log-off called off mid-way: the run goes on to its end" wait_for 120 decrypt_enabled
  check_true "log-off called off mid-way: the result written whole" \
    cmp -s "$documents/large.bin" "$work/large.bin"
  check_true "log-off called off mid-way: the program still there" app_running
fi
stop_app
stop_midway "Cancel mid-way" cancel
stop_midway "Escape mid-way" escape
stop_midway "close box mid-way" close-box
# ---- a run killed mid-way: its private file, marked to go with the process, is gone with it
killed_midway() {  # NAME EXE FOLDER
  rm -f "$documents/large.bin"
  start_held "$1" "$2" 5 || return
  check "$1: its private file there while it runs" \
    "$(drv result-files "$3" | sed 's/^~kst[0-9]*-[0-9]*\.tmp /~kstN-N.tmp /')" "~kstN-N.tmp hidden"
  kill -KILL "$app_pid"
  wait "$app_pid" 2>/dev/null
  app_pid=
  timeout 30 "$wineserver" -w
  check "$1: nothing left, nothing at the destination" \
    "$(drv result-files "$3") $(test -e "$documents/large.bin" && echo written)" " "
}
killed_midway "killed mid-way" large.exe "$(drv documents)"
pack_input=$work/large.bin pack "$work/large-held.exe" 0x0010 --save-name large.bin --algorithm blowfish \
  --no-password-check
killed_midway "killed mid-way, held in the temporary folder" large-held.exe "$(drv temp)"
# What only a power cut leaves (a hidden private file) goes with the next run into that folder;
# another file of the name pattern that is not hidden is not of our kind: it stays.
printf 'left' >"$documents/~kst2-2.tmp"
drv hide "$(winpath "$documents/~kst2-2.tmp")" || fail "power cut: the leftover could not be hidden"
printf 'mine' >"$documents/~kst1-1.tmp"
pack "$work/after-cut.exe" 0x0010 --save-name after-cut.txt
if start_decrypt "after a power cut" after-cut.exe "$password"; then
  wait_for 20 cmp -s "$documents/after-cut.txt" "$work/note.txt"
  check_true "after a power cut: decrypted" cmp -s "$documents/after-cut.txt" "$work/note.txt"
  check "after a power cut: the leftover removed, the visible look-alike kept" \
    "$(drv result-files "$(drv documents)")" "~kst1-1.tmp shown"
fi
stop_app
rm -f "$documents/~kst1-1.tmp" "$documents/~kst2-2.tmp" "$work/large-held.exe"
rm -f "$work/large.bin" "$work/large.exe" "$documents/large.bin"

# ---- the session's end called off while the Save dialog is up: the dialog's answer counts
pack "$work/asked.exe" ask-save-location --save-name asked.txt
rm -f "$work/asked.txt"
dialog_up() { test "$(drv box-count "Save File as")" == 1; }
if start_decrypt "log-off called off at the Save dialog" asked.exe "$password"; then
  wait_for 30 dialog_up
  check "log-off called off at the Save dialog: the window asks Windows to wait" \
    "$(drv end-session 30 called-off)" no
  drv file-dialog "Save File as" "$(winpath "$work/asked.txt")" 30 >/dev/null
  wait_for 20 cmp -s "$work/asked.txt" "$work/note.txt"
  check_true "log-off called off at the Save dialog: saved where the dialog said" \
    cmp -s "$work/asked.txt" "$work/note.txt"
fi
stop_app

# ---- a view-only run killed while its viewer is open: the next start deletes that very file,
# and says so
pack "$work/view4.exe" show-open-after,open-after-checked,delete-output-at-exit --save-name view4.txt
if start_decrypt "view-only, killed while viewed" view4.exe "$password"; then
  check_true "view-only, killed while viewed: viewer opened" drv wait-title view4.txt 30
  kill -KILL "$app_pid"
  wait "$app_pid" 2>/dev/null
  app_pid=
  drv close-title view4.txt >/dev/null
  check_true "view-only, killed while viewed: the result still there" test -f "$documents/view4.txt"
  start_app "$work" view4.exe
  check "view-only, killed while viewed: the next start deletes it and says so" \
    "$(drv box-text "Kestrane Encryption" 30)" "$(drv documents)\\view4.txt $late_deleted"
  screenshot view-only-killed-deleted-at-next-start
  check_true "view-only, killed while viewed: gone" test ! -e "$documents/view4.txt"
  drv box-press "Kestrane Encryption" 1 10 >/dev/null
fi
stop_app

# ---- a view-only result's name reused meanwhile (another package saved there, the person
# agreeing to replace): closing the window deletes its own file only, and that is gone already
pack "$work/view5.exe" delete-output-at-exit --save-name view5.txt
if start_decrypt "view-only, name reused" view5.exe "$password"; then
  wait_for 10 message_shown
  printf 'another file' >"$work/other.txt"
  mv -f "$work/other.txt" "$documents/view5.txt"
  drv click CancelButton >/dev/null
  check_true "view-only, name reused: the program ends without a box" wait_for 20 app_ended
  check "view-only, name reused: the other file kept" "$(cat "$documents/view5.txt" 2>/dev/null)" \
    "another file"
fi
stop_app
rm -f "$documents/view5.txt"

# ---- a result whose type runs something is opened only after a warning, judged by the name
# saved
pack "$work/invoice.exe" show-open-after,open-after-checked --save-name invoice.pdf.exe
rm -f "$documents/invoice.pdf.exe"
if start_decrypt "runs something" invoice.exe "$password"; then
  check "runs something: a warning before it is opened" "$(drv box-text "Kestrane Encryption" 30)" \
    'Files of type .exe run a program or open another place when opened: open this one only if you expected it from the sender.\r\nOpen invoice.pdf.exe now?'
  screenshot runs-something-warning
  drv box-press "Kestrane Encryption" 7 10 >/dev/null
  wait_for 10 message_shown
  check "runs something: No keeps it unopened, the window says where it is" \
    "$(drv dump | grep '^ErrorLabel|' | cut -d'|' -f7-) $(app_running && echo running)" \
    "Saved as $(drv documents)\\invoice.pdf.exe running"
fi
stop_app
rm -f "$documents/invoice.pdf.exe"

# ---- a wrong password where the package asks where to save: told before any Save dialog (at
# once with a check value, after decrypting without one), and the file there stays as it was
wrong_password_before_dialog() {  # NAME ERROR_CAPTION [kestrane pack options...]
  local name=$1 caption=$2
  shift 2
  pack "$work/$name.exe" ask-save-location,save-in-current-dir --save-name "$name.txt" "$@"
  printf 'kept' >"$work/$name.txt"
  start_decrypt "$name" "$name.exe" "not the password" || return
  check_true "$name: a wrong password is told" quiet drv box-text "$caption" 30
  check "$name: no Save dialog with the box" "$(drv box-count "Save File as")" 0
  drv box-press "$caption" 1 10 >/dev/null
  wait_for 10 decrypt_enabled
  check "$name: no Save dialog after it, the file there unchanged" \
    "$(drv box-count "Save File as") $(cat "$work/$name.txt")" "0 kept"
  drv set-text PasswordEdit "$password" >/dev/null
  drv click DecryptButton >/dev/null
  proposed=$(drv file-dialog "Save File as" cancel 30)
  check "$name: the right password brings the Save dialog" "${proposed##*\\}" "$name.txt"
  wait_for 10 decrypt_enabled
  check "$name: the dialog cancelled, the file there unchanged" "$(cat "$work/$name.txt")" kept
  stop_app
}
wrong_password_before_dialog checked "Incorrect Password"
wrong_password_before_dialog unchecked "Decryption Error" --no-password-check

# ---- TEMP and the destination on one 4 MB drive: a 2.5 MB result needs its size there once,
# written beside its destination (check value) or moved there from TEMP by rename (none)
mkdir -p "$work/small"
if mount -t tmpfs -o size=4m tmpfs "$work/small" 2>/dev/null; then
  mkdir -p "$work/small/tmp"
  ln -sfn "$work/small" "$WINEPREFIX/dosdevices/s:"
  saved_temp=$(env_value TEMP) saved_tmp=$(env_value TMP)
  for v in TEMP TMP; do "$wine" reg add 'HKCU\Environment' /v $v /d 'S:\tmp' /f >/dev/null 2>&1; done
  head -c $((2560 * 1024)) /dev/urandom >"$work/quarter.bin"
  for kind in checked unchecked; do
    name="small drive, $kind password"
    opts=()
    [ "$kind" == unchecked ] && opts=(--no-password-check)
    pack_input=$work/quarter.bin pack "$work/quarter.exe" ask-save-location --save-name q.bin "${opts[@]}"
    rm -f "$work/small/q.bin"
    start_decrypt "$name" quarter.exe "$password" || continue
    drv file-dialog "Save File as" 'S:\q.bin' 60 >/dev/null || fail "$name: Save dialog"
    wait_for 60 decrypt_enabled
    check_true "$name: the result is there, whole" cmp -s "$work/small/q.bin" "$work/quarter.bin"
    check "$name: nothing else left on the drive" "$(find "$work/small" -type f ! -name q.bin | wc -l)" 0
    [ "$kind" == checked ] && screenshot small-drive-saved
    stop_app
  done
  # More than the drive holds: a full disk, said so with the folder named, nothing left there.
  head -c $((5 * 1024 * 1024)) /dev/urandom >"$work/quarter.bin"
  pack_input=$work/quarter.bin pack "$work/quarter.exe" ask-save-location --save-name q.bin
  rm -f "$work/small/q.bin"
  if start_decrypt "small drive, too large" quarter.exe "$password"; then
    drv file-dialog "Save File as" 'S:\big.bin' 60 >/dev/null || fail "small drive, too large: Save dialog"
    check "small drive, too large: a full disk, the folder named" \
      "$(drv box-text "Kestrane Encryption" 60)" "There is not enough space in S:\\ for the decrypted file."
    screenshot disk-full
    drv box-press "Kestrane Encryption" 1 10 >/dev/null
    wait_for 30 decrypt_enabled
    check "small drive, too large: nothing left on the drive" "$(find "$work/small" -type f | wc -l)" 0
    stop_app
  fi
  # A stream without a check value is decrypted in TEMP first: its folder is named when full.
  for algorithm in rijndael byte-two-pass; do
    name="small drive, too large, no check value ($algorithm)"
    pack_input=$work/quarter.bin pack "$work/quarter.exe" ask-save-location --save-name q.bin \
      --no-password-check --algorithm "$algorithm"
    start_decrypt "$name" quarter.exe "$password" || continue
    check "$name: a full disk, TEMP named" \
      "$(drv box-text "Kestrane Encryption" 60)" "There is not enough space in S:\\tmp\\ for the decrypted file."
    screenshot "temp-full-$algorithm"
    drv box-press "Kestrane Encryption" 1 10 >/dev/null
    wait_for 30 decrypt_enabled
    check "$name: nothing left on the drive" "$(find "$work/small" -type f | wc -l)" 0
    stop_app
  done
  timeout 30 "$wineserver" -w
  "$wine" reg add 'HKCU\Environment' /v TEMP /t REG_EXPAND_SZ /d "$saved_temp" /f >/dev/null 2>&1
  "$wine" reg add 'HKCU\Environment' /v TMP /t REG_EXPAND_SZ /d "$saved_tmp" /f >/dev/null 2>&1
  rm -f "$WINEPREFIX/dosdevices/s:" "$work/quarter.bin" "$work/quarter.exe"
  umount "$work/small"
else
  skip "small drive: a 4 MB tmpfs could not be mounted (needs root)"
fi

# ---- one password rule: the shared rule types every character as the system does, and the
# passwords of tests/data/typed-passwords.tsv end here as in the tool and the page
for cp in 1252 28591; do
  check "password: code page $cp typed as the system types it" "$(drv codepage-check $cp)" ok
done
while IFS=$'\t' read -r name bytes typed ending where; do
  [[ -z "$name" || "$name" == \#* || "$where" != *window* ]] && continue
  printf '%s' "$bytes" | xxd -r -p >"$work/pw-bytes"
  cp "$work/pw" "$work/pw-saved"
  cp "$work/pw-bytes" "$work/pw"
  pack "$work/typed.exe" 0x0010 --save-name "typed-$name.txt"
  cp "$work/pw-saved" "$work/pw"
  rm -f "$documents/typed-$name.txt"
  start_app "$work" typed.exe
  if ! drv wait-main 30; then
    fail "password $name: window shown"
    stop_app
    continue
  fi
  check_true "password $name: the edit box takes every character" \
    drv set-text-hex PasswordEdit "$typed"
  drv click DecryptButton >/dev/null
  if [ "$ending" == decrypted ]; then
    check_true "password $name: decrypted" wait_for 60 cmp -s "$documents/typed-$name.txt" "$work/note.txt"
  else
    check "password $name: wrong, and a character without a byte said so" \
      "$(drv box-text "Incorrect Password" 60)" \
      'The password is incorrect. Please retype your password.\r\nLetters in password must be typed using the correct case.\r\nThe password holds a character that the sender'"'"'s code page has no byte for: it counts as what Windows types in its place (a similar letter or a question mark).'
    screenshot wrong-password-unmappable
    drv box-press "Incorrect Password" 1 10 >/dev/null
  fi
  stop_app
  rm -f "$documents/typed-$name.txt"
done <"$root/tests/data/typed-passwords.tsv"

# ---- a file that appears at the destination while the result is decrypted: "No" offers the
# Save dialog again; the file that appeared stays as it is
pack "$work/appear.exe" 0x0010 --save-name appeared.txt
rm -f "$documents/appeared.txt" "$work/elsewhere.txt"
# Held mid-way, its destination chosen: what is there now came while the file was decrypted.
if start_held "appeared meanwhile" appear.exe 50; then
  printf 'appeared' >"$documents/appeared.txt"
  drv hold-at 0 >/dev/null
  check "appeared meanwhile: asked, naming the file and when it came" \
    "$(drv box-text "Kestrane Encrypted File" 120)" \
    "$(drv documents)\\appeared.txt appeared while the file was being decrypted.\r\nDo you want to replace it?"
  screenshot appeared-replace-question
  drv box-press "Kestrane Encrypted File" 7 10 >/dev/null
  wait_for 30 box_up "Save File as" && screenshot appeared-save-dialog-again
  proposed=$(drv file-dialog "Save File as" "$(winpath "$work/elsewhere.txt")" 30)
  check "appeared meanwhile: No offers the Save dialog again, at the same name" \
    "${proposed##*\\}" appeared.txt
  check_true "appeared meanwhile: saved where chosen then" wait_for 60 cmp -s "$work/elsewhere.txt" "$work/note.txt"
  check "appeared meanwhile: the file that appeared stays" "$(cat "$documents/appeared.txt")" appeared
  check "appeared meanwhile: no private file left beside it" \
    "$(drv result-files "$(drv documents)")" ""
fi
stop_app
rm -f "$documents/appeared.txt" "$work/elsewhere.txt" "$work/appear.exe"

# ---- TEMP missing: a result decrypted before its destination is known has nowhere to go; the
# folder is named as a folder
saved_temp=$(env_value TEMP) saved_tmp=$(env_value TMP)
for v in TEMP TMP; do "$wine" reg add 'HKCU\Environment' /v $v /d 'C:\no\such\folder' /f >/dev/null 2>&1; done
pack "$work/held.exe" 0x0010 --save-name held.txt --no-password-check
rm -f "$documents/held.txt"
if start_decrypt "TEMP missing" held.exe "$password"; then
  message=$(drv box-text "Kestrane Encrypted File" 30)
  check "TEMP missing: the folder named as a folder, never as the file" "${message%\\r\\n*}" \
    'The decrypted file could not be written in this folder:\r\nC:\no\such\folder\'
  screenshot temp-missing
  drv box-press "Kestrane Encrypted File" 1 10 >/dev/null
  wait_for 10 decrypt_enabled
  check_true "TEMP missing: nothing written" test ! -e "$documents/held.txt"
fi
stop_app
timeout 30 "$wineserver" -w
"$wine" reg add 'HKCU\Environment' /v TEMP /t REG_EXPAND_SZ /d "$saved_temp" /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Environment' /v TMP /t REG_EXPAND_SZ /d "$saved_tmp" /f >/dev/null 2>&1
rm -f "$work/held.exe"

# ---- Documents unavailable (the program's fault hook): a package that saves there without a
# dialog offers the Save dialog in the current folder instead, never the root of the drive
pack "$work/nodocs.exe" 0x0010 --save-name nodocs.txt
rm -f "$documents/nodocs.txt" "$work/nodocs.txt" "$WINEPREFIX/drive_c/nodocs.txt"
start_app "$work" nodocs.exe
if drv wait-main 30 && drv no-documents; then
  drv set-text PasswordEdit "$password" >/dev/null
  drv click DecryptButton >/dev/null
  wait_for 30 box_up "Save File as" && screenshot documents-unavailable-save-dialog
  proposed=$(drv file-dialog "Save File as" - 30)
  check "Documents unavailable: the Save dialog offered, proposing the save name" "$proposed" nodocs.txt
  check_true "Documents unavailable: saved in the current folder" \
    wait_for 20 cmp -s "$work/nodocs.txt" "$work/note.txt"
  check_true "Documents unavailable: nothing at the root of the drive" \
    test ! -e "$WINEPREFIX/drive_c/nodocs.txt" -a ! -e "$documents/nodocs.txt"
else
  fail "Documents unavailable: window shown and told"
fi
stop_app
rm -f "$work/nodocs.txt" "$work/nodocs.exe"

# ---- the temporary folder
timeout 30 "$wineserver" -w
check "temporary folder: no tmp, _rv or private result file left" \
  "$(find "$temp_dir" -maxdepth 1 -type f \( -iname 'tmp*.tmp' -o -iname '_rv*.tmp' -o -iname '~kst*.tmp' \) | wc -l)" 0
check "documents folder: no partial copy left" \
  "$(find "$documents" -maxdepth 1 -type f -iname '~kst*' | wc -l)" 0

checks_end
