#!/usr/bin/env bash
# Checks docs/morvek.1: man renders it without warnings, it has the sections a reader looks for,
# and every option letter in the program's help text has an entry under OPTIONS.
# Usage: man_page_test.sh MORVEK_BINARY MAN_PAGE
set -uo pipefail
binary=$1
page=$2

if ! command -v man >/dev/null; then
  # Under CI every test must run: there .ci/run installs man-db.
  [ "${CI:-}" = true ] && { echo "failed: man is not installed, so the page cannot be rendered"; exit 1; }
  echo "skipped: man is not installed, so the page cannot be rendered"
  exit 77
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" >"$scratch/page.txt" 2>"$scratch/warnings.txt"
status=$?
if [ "$status" -ne 0 ] || [ -s "$scratch/warnings.txt" ]; then
  echo "man --warnings -l $page exited $status with:"
  cat "$scratch/warnings.txt"
  failed=1
fi

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "FILE NAMES" "CONVERSION MODE" "EXIT STATUS" "CODE WIDTHS" \
               "COMPRESSED FORMAT" EXAMPLES "WHAT IS NEVER LOST" TERMINALS COMPATIBILITY; do
  if ! grep -qx "$section" "$scratch/page.txt"; then
    echo "section missing: $section"
    failed=1
  fi
done

# The help text lists each option as "-x: ..."; an unknown flag makes the program print it.
"$binary" -@ 2>"$scratch/help.txt" </dev/null >/dev/null
letters=$(grep -o '^-[A-Za-z]:' "$scratch/help.txt" | cut -c2)
if [ -z "$letters" ]; then
  echo "no options found in the help text"
  failed=1
fi
options=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' "$scratch/page.txt")
for letter in $letters; do
  if ! grep -qE "^ {7}-$letter( |,|$)" <<<"$options"; then
    echo "option -$letter has no entry under OPTIONS"
    failed=1
  fi
done
exit $failed
