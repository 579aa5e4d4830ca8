#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR under a prefix with a space in it, checks the files
# and links that land there, and runs the installed program under its three names.
# Usage: installed_names_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="/opt/morvek test"
root="$scratch/root"
failed=0
fail() { echo "$*"; failed=1; }

if ! DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "cmake --install failed"
  exit 1
fi
installed="$root$prefix"

[ -x "$installed/bin/morvek" ] && [ ! -L "$installed/bin/morvek" ] ||
  fail "bin/morvek is not an installed program"
for name in unmorvek zmorvek; do
  [ "$(readlink "$installed/bin/$name")" = morvek ] || fail "bin/$name is not a relative link to morvek"
  [ "$(readlink "$installed/share/man/man1/$name.1.gz")" = morvek.1.gz ] ||
    fail "share/man/man1/$name.1.gz is not a relative link to morvek.1.gz"
done
# A manual page, not a .Z stream: gzip may read it.
gzip -dc "$installed/share/man/man1/morvek.1.gz" | cmp -s - "$source/docs/morvek.1" ||
  fail "share/man/man1/morvek.1.gz is not docs/morvek.1"
grep -q '^License: Expat$' "$installed/share/doc/morvek/copyright" ||
  fail "share/doc/morvek/copyright does not name the licence"
# The library's files (components `library` and `development`) are checked by
# library_examples_test.sh; each library package's documents are a copy of the program's. The
# library folder is lib, or its multiarch folder on Debian.
extra=$(cd "$root" && find . ! -type d | sort | grep -vxF \
  -e "./opt/morvek test/bin/morvek" -e "./opt/morvek test/bin/unmorvek" \
  -e "./opt/morvek test/bin/zmorvek" -e "./opt/morvek test/share/man/man1/morvek.1.gz" \
  -e "./opt/morvek test/share/man/man1/unmorvek.1.gz" -e "./opt/morvek test/share/man/man1/zmorvek.1.gz" \
  -e "./opt/morvek test/share/doc/morvek/copyright" -e "./opt/morvek test/share/doc/morvek/changelog.gz" |
  grep -vE '^\./opt/morvek test/(include/morvek\.h|lib[^/]*(/[a-z0-9_]+-[a-z0-9_-]+)?/(libmorvek\.(a|so(\.1(\.0\.0)?)?)|pkgconfig/morvek\.pc|cmake/morvek/morvek(Config|ConfigVersion|Targets|Targets-[a-z]+)\.cmake)|share/doc/libmorvek(1|-dev)/(copyright|changelog\.gz))$')
[ -z "$extra" ] || fail "unexpected installed files: $extra"

# Text with repeats, then every byte value, so the stream has several widths and all byte values.
seq 1 3000 >"$scratch/data"
for value in $(seq 0 255); do printf "\\$(printf %03o "$value")"; done >>"$scratch/data"

# Called by bare name through PATH, as a user would, so each program sees only its own name.
export PATH="$installed/bin:$PATH"
cd "$scratch"
morvek <data >data.Z
status=$?
[ "$status" -eq 0 ] || fail "morvek exited $status"
[ "$(head -c 3 data.Z | od -An -tx1 | tr -d ' ')" = 1f9d8c ] || fail "morvek did not write a stream header"
[ "$(stat -c %s data.Z)" -lt "$(stat -c %s data)" ] || fail "morvek did not make the data smaller"

unmorvek <data.Z >from_unmorvek
status=$?
[ "$status" -eq 0 ] || fail "unmorvek exited $status"
cmp -s data from_unmorvek || fail "unmorvek did not give the data back"

zmorvek <data.Z >from_zmorvek
status=$?
[ "$status" -eq 0 ] || fail "zmorvek exited $status"
cmp -s data from_zmorvek || fail "zmorvek did not give the data back"

# The links must not make the plain name expand: morvek given a stream compresses it again.
morvek <data.Z >twice.Z
head -c 2 twice.Z | od -An -tx1 | grep -q '1f 9d' && ! cmp -s twice.Z data ||
  fail "morvek under its own name did not compress"
exit $failed
