#!/usr/bin/env bash
# Peak resident memory of morvek compressing and expanding inputs of 1 MB and 1 GB, in filter mode,
# through pipes (nothing is written to disk), and expanding 16-bit streams of them made by the
# test writer. Prints one line per run; the figure must not grow with the input. Not part of the
# test suite.
# Usage: bench/memory.sh [MORVEK_BINARY [WIDE_WRITER]]   (default build/morvek build/tests/wide_writer)
set -eu
binary=${1:-build/morvek}
writer=${2:-build/tests/wide_writer}
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (GNU time)" >&2; exit 1; }
report=$(mktemp)
trap 'rm -f "$report"' EXIT

# Text-like data: base64 of random bytes, in lines; it compresses to about three quarters.
generate() { base64 -w 76 /dev/urandom | head -c "$1"; }

peak() { sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$report"; }

for size in 1000000 1000000000; do
  generate "$size" | /usr/bin/time -v -o "$report" "$binary" > /dev/null
  echo "compress $size bytes: peak $(peak) KiB"
  generate "$size" | "$binary" | /usr/bin/time -v -o "$report" "$binary" -d > /dev/null
  echo "expand   $size bytes: peak $(peak) KiB"
  if [ -x "$writer" ]; then
    generate "$size" | "$writer" -b 16 | /usr/bin/time -v -o "$report" "$binary" -d > /dev/null
    echo "expand   $size bytes, 16-bit stream: peak $(peak) KiB"
  fi
done
