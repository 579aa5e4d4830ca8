#!/usr/bin/env bash
# Every C and C++ source of the tree is laid out as .clang-format says, so that a change shows
# only what it changes. Prints the first places that differ and which file they are in.
# Usage: format_test.sh SOURCE_DIR
set -uo pipefail
src=$(cd "$1" && pwd)

if ! command -v clang-format >/dev/null; then
  # Under CI every test must run: there .ci/run installs clang-format.
  [ "${CI:-}" = true ] && { echo "failed: clang-format is not installed"; exit 1; }
  echo "skipped: clang-format is not installed"
  exit 77
fi

cd "$src" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
else
  mapfile -t files < <(find driver lzw library platform include tests fuzz python examples \
                         \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) 2>/dev/null)
fi
[ ${#files[@]} -gt 0 ] || { echo "no sources found under $src"; exit 1; }
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  echo "not laid out as .clang-format says (clang-format -i FILE mends it):"
  printf '%s\n' "$report" | grep 'warning:' | cut -d: -f1 | sort -u
  printf '%s\n' "$report" | head -n 20
  exit 1
fi
echo "${#files[@]} sources laid out as .clang-format says"
