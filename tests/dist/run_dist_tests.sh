#!/usr/bin/env bash
# Checks what scripts/dist.sh made, the way a user meets it:
#   - the Linux build installed into a staging folder: --version, the demo package decrypted,
#     packages made with the installed Windows programs (no --sfx), the advice when none is
#     installed, the manual page and completion knowing every option of every command;
#   - the Debian package's file list, declared dependencies and lintian; the Windows zip's list;
#   - a package made without naming the Windows program opened under Wine (open_under_wine.sh).
# Prints "N passed, M failed" last; exits non-zero on any failure.
# Usage: tests/dist/run_dist_tests.sh        (after scripts/dist.sh)
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$root/tests/lib/checks.sh"
. "$root/tests/lib/wine.sh"

deb=$(ls "$root"/build/dist/kestrane_*_amd64.deb 2>/dev/null | head -1)
zip=$(ls "$root"/build/dist/kestrane-*-win64.zip 2>/dev/null | head -1)
if [ -z "$deb" ] || [ -z "$zip" ] || [ ! -f "$root/build/dist-linux/build.ninja" ]; then
  checks_abort "no packages in build/dist: run scripts/dist.sh first"
fi
version=$(sed -n 's/^project(kestrane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# ---- the install, staged
stage=$work/stage
DESTDIR=$stage cmake --install "$root/build/dist-linux" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }
tool=$stage/usr/bin/kestrane
share=$stage/usr/share
for f in bin/kestrane share/kestrane/kestrane-sfx-win32.exe share/kestrane/kestrane-sfx-win64.exe \
  share/man/man1/kestrane.1.gz share/bash-completion/completions/kestrane \
  share/doc/kestrane/README.md share/doc/kestrane/windows-program.md share/doc/kestrane/copyright; do
  check_true "installed: $f" test -f "$stage/usr/$f"
done
check_true "installed Windows programs are the built ones" \
  cmp -s "$share/kestrane/kestrane-sfx-win32.exe" "$root/build/win32/src/app/win32/kestrane-sfx.exe"

out=$("$tool" --version)
# It names the inflate library the tool is linked with.
inflate=zlib
ldd "$tool" | grep -q libisal && inflate=ISA-L
check "--version" "$(sed -n '1p;2p' <<<"$out" | sed 's/^inflate: \(zlib\|ISA-L\) .*/inflate: \1/' | tr '\n' '|')" \
  "kestrane $version|inflate: $inflate|"
# The commit it names is one of this repository's (outside a git checkout: "unknown").
commit=$(sed -n 's/^commit: \([0-9a-f]\{12\}\)\(-modified\)\{0,1\}$/\1/p' <<<"$out")
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  check_true "--version names a commit of this repository ($(sed -n 3p <<<"$out"))" \
    git -C "$root" cat-file -e "${commit:-none}^{commit}"
else
  check "--version without git" "$(sed -n 3p <<<"$out")" "commit: unknown"
fi

mkdir -p "$work/demo"
(cd "$work/demo" && "$tool" decrypt "$root/demo/quarterly-figures.exe" \
  --password-file "$root/demo/password.txt" >/dev/null 2>&1)
check "installed tool decrypts the demo package" "$?" 0
contains "demo result" "$(head -1 "$work/demo/quarterly-figures.txt" 2>/dev/null)" \
  "Quarterly figures, third quarter"

# ---- packages from the installed Windows programs
printf 'Figures for the board.\r\n' >"$work/note.txt"
printf 'Harbour-Lights 7' >"$work/pw"
for kind in package win64; do
  bits=32
  [ "$kind" == win64 ] && bits=64
  pkg=$work/note-$kind.exe
  "$tool" pack "$work/note.txt" -o "$pkg" --$kind --password-file "$work/pw" \
    --subject "Board figures" >"$work/pack.log" 2>&1
  check "pack --$kind without --sfx" "$?" 0
  stub=$share/kestrane/kestrane-sfx-win$bits.exe
  check_true "pack --$kind: the package starts with the $bits-bit program" \
    cmp -s -n "$(stat -c %s "$stub")" "$stub" "$pkg"
  (cd "$work" && rm -f note.txt.out && "$tool" decrypt "$pkg" -o note.txt.out \
    --password-file "$work/pw" >/dev/null 2>&1)
  check_true "pack --$kind: decrypts back" cmp -s "$work/note.txt" "$work/note.txt.out"
done

# The tool alone, no Windows program anywhere it looks: it says how to get one.
mkdir -p "$work/bare/bin"
cp "$tool" "$work/bare/bin/"
if [ -e /usr/share/kestrane/kestrane-sfx-win32.exe ]; then
  skip "no-program advice: kestrane-sfx-win32.exe is installed in /usr/share/kestrane"
else
  err=$("$work/bare/bin/kestrane" pack "$work/note.txt" -o "$work/bare.exe" --package \
    --password-file "$work/pw" 2>&1)
  check "no installed program: exit status 4" "$?" 4
  contains "no installed program: names the file" "$err" "kestrane-sfx-win32.exe"
  contains "no installed program: says how to get one" "$err" "--sfx"
  check_true "no installed program: nothing written" test ! -e "$work/bare.exe"
fi
err=$("$tool" pack "$work/note.txt" -o "$work/both.exe" --package --sfx "$work/note.txt" \
  --password-file "$work/pw" 2>&1)
check "--package with --sfx: usage error" "$?" 1

# ---- the manual page and completion know every option of every command
man_text=$(MANWIDTH=200 man -l "$share/man/man1/kestrane.1.gz" 2>"$work/man.err" |
  sed 's/.\x08//g')
check "manual page renders without warnings" "$(cat "$work/man.err")" ""
completion=$(cat "$share/bash-completion/completions/kestrane")
for command in decrypt info pack; do
  for option in $("$tool" $command --help | grep -oE -- '--[a-z0-9][a-z0-9-]*' | sort -u); do
    contains "manual page: $command $option" "$man_text" "$option"
    contains "completion: $command $option" "$completion" "$option"
  done
done
statuses=$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<<"$man_text")
for status in 0 1 2 3 4; do
  check_true "manual page: exit status $status" grep -qE "^ +$status( |\$)" <<<"$statuses"
done
if [ -f /usr/share/bash-completion/bash_completion ]; then
  got=$(bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"
    COMP_WORDS=(kestrane pack x --pa); COMP_CWORD=3; COMP_LINE="kestrane pack x --pa"
    COMP_POINT=${#COMP_LINE}; _kestrane; echo "${COMPREPLY[*]}"' _ \
    "$share/bash-completion/completions/kestrane")
  check "completion: pack --pa" "$got" "--password-file --password-stdin --package"
fi

# ---- the Debian package
list=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/kestrane ./usr/share/kestrane/kestrane-sfx-win32.exe \
  ./usr/share/kestrane/kestrane-sfx-win64.exe ./usr/share/man/man1/kestrane.1.gz \
  ./usr/share/bash-completion/completions/kestrane ./usr/share/doc/kestrane/copyright \
  ./usr/share/doc/kestrane/changelog.gz ./usr/share/doc/kestrane/README.md; do
  contains "deb holds $f" "$list" "$f"
done
check "deb: nothing outside /usr" "$(grep -vE '^\./(usr(/.*)?)?$' <<<"$list")" ""
check "deb: file name" "$(basename "$deb")" "kestrane_${version}_amd64.deb"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 zlib1g; do contains "deb depends on $lib" "$depends" "$lib"; done
check "deb: architecture" "$(dpkg-deb -f "$deb" Architecture)" amd64
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/kestrane >"$work/deb-kestrane"
check "deb: tool is stripped" "$(readelf -S "$work/deb-kestrane" | grep -c '\.symtab')" 0
if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1
  check "lintian: no errors" "$?" 0
  grep -E '^[EW]:' "$work/lintian.log" | sed 's/^/   /'
fi

# ---- the Windows zip
zlist=$(unzip -Z1 "$zip")
top=$(basename "$zip" .zip)
for f in kestrane.exe kestrane-sfx-win32.exe kestrane-sfx-win64.exe README.md; do
  contains "zip holds $f" "$zlist" "$top/$f"
done
# kestrane.exe from the zip finds the Windows program beside it.
if [ -n "$wine" ]; then
  mkdir -p "$work/zip"
  unzip -q "$zip" -d "$work/zip"
  (wine_prefix "$work/wine" && cd "$work/zip/$top" && "$wine" kestrane.exe pack \
    "$(winpath "$work/note.txt")" -o board.exe --package --password-file "$(winpath "$work/pw")" \
    >"$work/zip.log" 2>&1) || sed 's/^/   /' "$work/zip.log"
  check_true "zip: kestrane.exe pack --package" test -f "$work/zip/$top/board.exe"
  stub=$work/zip/$top/kestrane-sfx-win32.exe
  check_true "zip: the package starts with the 32-bit program beside kestrane.exe" \
    cmp -s -n "$(stat -c %s "$stub")" "$stub" "$work/zip/$top/board.exe"
  (wine_prefix "$work/wine" && "$wineserver" -k 2>/dev/null)
else
  skip "zip: kestrane.exe under Wine: no wine64"
fi

# ---- under Wine
"$root/tests/dist/open_under_wine.sh" "$tool"
check "package made with --package opens under Wine" "$?" 0

checks_end
