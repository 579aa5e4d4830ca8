#!/usr/bin/env bash
# Builds morvek and its tests twice, as released and under AddressSanitizer and
# UndefinedBehaviorSanitizer (stopping at the first report), and runs the suite on each, all but
# the tests labelled `long`. With --full the long tests (more than 4 GiB through pipes, the long
# model comparison) run as well, once, in the release build.
# -R PATTERN runs only the tests whose names match the regular expression PATTERN (ctest's -R), in
# both builds: `bash scripts/test.sh -R NamedFiles` (the long ones among them only with --full).
# JOBS sets the build and test parallelism (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: $0 [--full] [-R PATTERN]" >&2; exit 2; }
full=false
select=()
while [ $# -gt 0 ]; do
  case "$1" in
    --full) full=true ;;
    -R) [ $# -ge 2 ] || usage; select=(-R "$2"); shift ;;
    *) usage ;;
  esac
  shift
done
jobs=${JOBS:-$(nproc)}

# The configure step leaves the tests out when GoogleTest or python3 is missing (it says so); here
# that is a failure, not a pass with nothing run.
require_tests() {
  ctest --test-dir "$1" -N | grep -q '^Total Tests: [1-9]' ||
    { echo "$0: $1 has no tests: see the configure output above for what is missing" >&2; exit 1; }
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEK_TESTS=ON
cmake --build build -j "$jobs"
require_tests build
ctest --test-dir build --output-on-failure -j "$jobs" -LE long "${select[@]}"

export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEK_SANITIZE=ON -DMORVEK_TESTS=ON
cmake --build build-sanitize -j "$jobs"
require_tests build-sanitize
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -LE long "${select[@]}"

if $full; then
  ctest --test-dir build --output-on-failure -j "$jobs" -L long "${select[@]}"
fi
