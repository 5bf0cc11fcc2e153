#!/usr/bin/env bash
# Runs the libFuzzer harnesses of the linux-asan build.
#   scripts/fuzz.sh --smoke            about a minute in all (the test command uses this)
#   scripts/fuzz.sh --seconds 600      ten minutes per harness
#   scripts/fuzz.sh --seconds 60 decrypt_stream container   only those harnesses
#   (inflate_backends: both inflate back ends on the same bytes; needs a build with ISA-L)
# Corpora grow in build/linux-asan/fuzz-corpus/<harness>, seeded from the test fixtures. A crash
# leaves its input in build/linux-asan/fuzz-findings/; keep it under fuzz/regressions/<harness>/
# once mended, where the test suite replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=15
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) seconds=15 ;;
    --seconds) seconds="$2"; shift ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) names+=("$1") ;;
  esac
  shift
done
[ ${#names[@]} -gt 0 ] || names=(container decrypt_stream decrypt_package key_text inflate_backends)

build=build/linux-asan
if [ ! -f "$build/build.ninja" ]; then cmake --preset linux-asan >/dev/null; fi
cmake --build "$build" --target $(printf 'fuzz_%s ' "${names[@]}") >/dev/null

fixtures=tests/data/fixtures
findings="$build/fuzz-findings"
mkdir -p "$findings"

# Each fixture package behind the smallest shape of a Windows program (one section ending where
# the file does), whole, cut by a byte and padded by three: where a package is found after the
# program's image when its pointer is not at the end.
program_packages() {
  python3 - "$1" "$fixtures"/pkg-*.exe <<'PY'
import struct, sys, os
for f in sys.argv[2:]:
    b = open(f, 'rb').read()
    h = struct.unpack('<i', b[-4:])[0]
    if not 0 <= h < len(b) - 4:
        continue
    stub = bytearray(0x200) + b'\xcc' * 0x100
    stub[0:2] = b'MZ'
    struct.pack_into('<I', stub, 0x3C, 0x40)
    stub[0x40:0x44] = b'PE\0\0'
    struct.pack_into('<H', stub, 0x46, 1)
    struct.pack_into('<I', stub, 0x68, 0x100)
    struct.pack_into('<I', stub, 0x6C, 0x200)
    whole = bytes(stub) + b[h:-4] + struct.pack('<I', len(stub))
    name = os.path.join(sys.argv[1], 'program-' + os.path.basename(f))
    for suffix, data in (('', whole), ('.cut', whole[:-1]), ('.padded', whole + b'xyz')):
        open(name + suffix, 'wb').write(data)
PY
}

seed() {
  local name=$1 dir=$2 f
  mkdir -p "$dir"
  case "$name" in
    container) cp "$fixtures"/*.exe "$dir"/; program_packages "$dir" ;;
    decrypt_package) cp "$fixtures"/*.exe "$fixtures"/*.ombx "$dir"/; program_packages "$dir" ;;
    decrypt_stream)
      # First byte 5: keep the stream's own algorithm byte.
      for f in "$fixtures"/*.ombx; do
        { printf '\005'; cat "$f"; } > "$dir/$(basename "$f")"
      done ;;
    inflate_backends)
      # Decrypted payloads: the fixtures' files as zlib streams at a few levels, and as they are.
      for f in "$fixtures"/expected/*; do
        cp "$f" "$dir/$(basename "$f").plain"
        for level in 1 6 9; do
          python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], "rb").read(), int(sys.argv[2])))' \
            "$f" "$level" > "$dir/$(basename "$f").z$level"
        done
      done ;;
    key_text)
      printf '%s' "0123456789abcdefABCDEF" > "$dir/digits"
      printf '%s' "Harbour-Lights 7" > "$dir/password"
      printf 'Gr\xfcn-\xd6l \xa35' > "$dir/latin1" ;;
  esac
  if [ -d "fuzz/regressions/$name" ]; then cp fuzz/regressions/"$name"/* "$dir"/ 2>/dev/null || true; fi
}

status=0
for name in "${names[@]}"; do
  corpus="$build/fuzz-corpus/$name"
  [ -d "$corpus" ] || seed "$name" "$corpus"
  log="$build/fuzz-$name.log"
  echo "-- fuzz_$name for ${seconds}s"
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -dict=fuzz/kestrane.dict -artifact_prefix="$findings/$name-" -print_final_stats=1 \
      "$corpus" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    cov=$(grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -1 | grep -o 'cov: [0-9]* ft: [0-9]*' || true)
    echo "   ok: ${runs:-?} executions, ${cov:-no coverage line}, corpus $(ls "$corpus" | wc -l) inputs"
  else
    status=1
    echo "   FAILED: see $log"
    grep -E 'ERROR|invariant|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/   /'
  fi
done
exit $status
