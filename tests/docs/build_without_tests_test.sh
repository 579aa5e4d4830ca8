#!/usr/bin/env bash
# Checks what the README promises a machine without the test tools: configured from a fresh copy
# of the sources with GoogleTest or python3 out of reach (CMake told not to find them), or with
# -DMORVEK_TESTS=OFF, the program and the library build and work, the suite is left out, and the
# configure output says why in one line (none for MORVEK_TESTS=OFF, which asks for it).
# Usage: build_without_tests_test.sh SOURCE_DIR
set -uo pipefail
source=$1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

# The files a clone has: a build folder of the source tree must not stand in for the build.
mkdir "$scratch/src"
if git -C "$source" ls-files -z >"$scratch/files" 2>/dev/null && [ -s "$scratch/files" ]; then
  (cd "$source" && tar --null -T "$scratch/files" -cf -) | tar -x -C "$scratch/src"
else
  (cd "$source" && tar --exclude='./build*' -cf - .) | tar -x -C "$scratch/src"
fi
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-${JOBS:-2}}
seq 1 5000 >"$scratch/input"

# configure option | the line the configure output must hold ('' for none)
cases=(
  "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON|Tests left out: GoogleTest (Debian: libgtest-dev) not found"
  "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON|Tests left out: python3 not found"
  "-DMORVEK_TESTS=OFF|"
)
n=0
for case in "${cases[@]}"; do
  option=${case%%|*} line=${case#*|}
  build=$scratch/build$((++n))
  if ! cmake -S "$scratch/src" -B "$build" -G Ninja "$option" >"$build.log" 2>&1; then
    cat "$build.log"; fail "$option: configure failed"; continue
  fi
  if [ -n "$line" ]; then
    grep -qF -- "-- $line; the program and the library are built" "$build.log" ||
      fail "$option: the configure output does not say '$line'"
  elif grep -q 'Tests left out' "$build.log"; then
    fail "$option: the configure output speaks of tests left out"
  fi
  if ! cmake --build "$build" >>"$build.log" 2>&1; then
    tail -n 30 "$build.log"; fail "$option: the build failed"; continue
  fi
  for made in morvek unmorvek libmorvek.so libmorvek.a; do
    [ -e "$build/$made" ] || fail "$option: $made was not built"
  done
  "$build/morvek" <"$scratch/input" | "$build/morvek" -d | cmp -s - "$scratch/input" ||
    fail "$option: the program built does not give its input back"
  ctest --test-dir "$build" -N | grep -q '^Total Tests: 0$' || fail "$option: tests were registered"
done
exit $failed
