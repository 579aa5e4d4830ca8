#!/usr/bin/env bash
# Builds the Debian package from the build folder with cpack, checks its control fields and its
# file list with dpkg-deb, runs lintian on it (any error fails), and runs the packaged program
# from an unpacked copy. lintian is installed with apt-get when it is missing and we are root.
# Outside CI a tool that cannot be had skips the test; under CI=true it fails it.
# Usage: deb_package_test.sh BUILD_DIR PROJECT_VERSION SOURCE_DIR
set -uo pipefail
build=$1
version=$2
source=$3

cannot_run() {
  if [ "${CI:-}" = true ]; then
    echo "failed: $* (under CI every test must run)"
    exit 1
  fi
  echo "skipped: $*"
  exit 77
}

if ! command -v lintian >/dev/null && [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "installing lintian"
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq lintian; } >/dev/null 2>&1
fi
for tool in cpack dpkg-deb lintian; do
  command -v "$tool" >/dev/null || cannot_run "$tool is not installed, so the Debian package cannot be made or checked"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "$*"; failed=1; }

if ! (cd "$build" && cpack -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "cpack -G DEB failed"
  exit 1
fi
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "expected one .deb, found: ${debs[*]}"; exit 1; }
deb=${debs[0]}
arch=$(dpkg-deb -f "$deb" Architecture)
[ "$(basename "$deb")" = "morvek_${version}_${arch}.deb" ] || fail "package file is named $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = morvek ] || fail "Package is '$(dpkg-deb -f "$deb" Package)'"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is '$(dpkg-deb -f "$deb" Version)', not $version"
dpkg-deb -f "$deb" Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' ||
  fail "Maintainer '$(dpkg-deb -f "$deb" Maintainer)' is not a name and an address"
description=$(dpkg-deb -f "$deb" Description)
[ "$(head -n 1 <<<"$description" | wc -w)" -ge 3 ] && [ "$(wc -l <<<"$description")" -ge 2 ] ||
  fail "Description lacks a summary line and a longer text: $description"
awk 'length > 80 { exit 1 }' <<<"$description" || fail "Description has lines over 80 characters"
dpkg-deb -f "$deb" Depends | grep -q libc6 || fail "Depends does not name the C library"

# Paths with the link targets, without sizes, owners and dates.
# Listed once into a file: grep -q on a pipe would stop dpkg-deb with SIGPIPE under pipefail.
dpkg-deb -c "$deb" >"$scratch/listing"
awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' "$scratch/listing" | sort >"$scratch/list"
sort >"$scratch/expected" <<'LIST'
./usr/
./usr/bin/
./usr/bin/morvek
./usr/bin/unmorvek -> morvek
./usr/bin/zmorvek -> morvek
./usr/share/
./usr/share/doc/
./usr/share/doc/morvek/
./usr/share/doc/morvek/changelog.gz
./usr/share/doc/morvek/copyright
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/morvek.1.gz
./usr/share/man/man1/unmorvek.1.gz -> morvek.1.gz
./usr/share/man/man1/zmorvek.1.gz -> morvek.1.gz
LIST
diff -u "$scratch/expected" "$scratch/list" || fail "the package holds other files than expected"
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/morvek$' "$scratch/listing" ||
  fail "usr/bin/morvek is not an executable owned by root"

# lintian's errors fail the test; its warnings and notes are shown.
lintian --fail-on error "$deb" >"$scratch/lintian.txt" 2>&1
status=$?
grep -v '^running with root privileges' "$scratch/lintian.txt"
[ "$status" -eq 0 ] || fail "lintian exited $status"
grep -q '^E: ' "$scratch/lintian.txt" && fail "lintian reports errors"

dpkg-deb -x "$deb" "$scratch/unpacked"
# The manual page is compressed without the source's name or time, and gives back docs/morvek.1.
page="$scratch/unpacked/usr/share/man/man1/morvek.1.gz"
gzip -dc "$page" | cmp -s - "$source/docs/morvek.1" || fail "the packaged manual page is not docs/morvek.1"
[ "$(od -An -tx1 -j3 -N5 "$page" | tr -d ' ')" = 0000000000 ] ||
  fail "the packaged manual page's gzip header holds a name or a time"
head -n 1 "$scratch/unpacked/usr/share/doc/morvek/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
bin="$scratch/unpacked/usr/bin"
seq 1 2000 >"$scratch/data"
"$bin/morvek" <"$scratch/data" >"$scratch/data.Z" || fail "packaged morvek failed"
"$bin/unmorvek" <"$scratch/data.Z" | cmp -s - "$scratch/data" || fail "packaged unmorvek did not expand"
"$bin/zmorvek" <"$scratch/data.Z" | cmp -s - "$scratch/data" || fail "packaged zmorvek did not expand"
exit $failed
