#!/usr/bin/env bash
# Builds morvek and its tests twice, as released and under AddressSanitizer and
# UndefinedBehaviorSanitizer (stopping at the first report), and runs the suite on each, all but
# the tests labelled `long`. With --full the long tests (more than 4 GiB through pipes, the long
# model comparison) run as well, once, in the release build.
# JOBS sets the build and test parallelism (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

full=false
for arg in "$@"; do
  case "$arg" in
    --full) full=true ;;
    *) echo "usage: $0 [--full]" >&2; exit 2 ;;
  esac
done
jobs=${JOBS:-$(nproc)}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" -LE long

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEK_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE long

if $full; then
  ctest --test-dir build --output-on-failure -j "$jobs" -L long
fi
