#!/usr/bin/env bash
# Builds the command-line tool with the linux preset and decrypts the bundled demo package with
# it, saying what it does. Installs the Debian packages the build needs first (apt-get, as root).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

# Configuring the linux preset also looks for the test and benchmark libraries.
scripts/install-deps.sh linux bench

if [ ! -f build/linux/build.ninja ]; then
  echo "== configuring the linux preset"
  cmake --preset linux >/dev/null
fi
echo "== building the command-line tool (build/linux/src/app/cli/kestrane)"
cmake --build --preset linux --target kestrane
tool="$top/build/linux/src/app/cli/kestrane"
package="$top/demo/quarterly-figures.exe"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo
echo "== kestrane info demo/quarterly-figures.exe   (no password needed)"
"$tool" info "$package"

echo
echo "== kestrane decrypt demo/quarterly-figures.exe --password-file demo/password.txt"
echo "   (run in an empty folder: the result lands in the current directory)"
(cd "$work" && "$tool" decrypt "$package" --password-file "$top/demo/password.txt")

echo
echo "== what it wrote"
(cd "$work" && ls -l)
echo
cat "$work/quarterly-figures.txt"

echo
echo "== a wrong password is refused (exit status 2) and writes nothing"
set +e
(cd "$work" && printf 'tern-lantern 42\n' | "$tool" decrypt "$package" -o wrong.txt --password-stdin)
status=$?
set -e
echo "   exit status $status; wrong.txt exists: $([ -e "$work/wrong.txt" ] && echo yes || echo no)"
