#!/usr/bin/env bash
# morvek run by real clients: tar -I morvek creating, listing and extracting an archive of a small
# folder tree, and morvek -dc at the head of a pipeline whose reader stops early.
# Usage: clients_test.sh MORVEK_BINARY
set -uo pipefail
binary=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# tar gives the program the archive on standard input or output: pipes, never a terminal.
mkdir -p tree/sub/deeper tree/empty
seq 1 5000 >tree/numbers
yes 'a line of the tree' | head -n 2000 >"tree/sub/with space"
head -c 30000 /dev/zero | tr '\0' '\377' >tree/sub/deeper/ones
printf x >tree/sub/tiny
: >tree/sub/nothing
ln -s ../numbers tree/sub/link
tar -cf plain.tar tree
tar -tf plain.tar | sort >want.list

tar -I "$binary" -cf tree.tar.Z tree 2>create.err || fail "tar -I morvek -c exited $?: $(cat create.err)"
[ "$(head -c 3 tree.tar.Z | od -An -tx1 | tr -d ' ')" = 1f9d8c ] || fail "the archive is not a compressed stream"
[ "$(stat -c %s tree.tar.Z)" -lt "$(stat -c %s plain.tar)" ] || fail "the archive did not get smaller"
tar -I "$binary" -tf tree.tar.Z 2>list.err | sort >got.list || fail "tar -I morvek -t failed: $(cat list.err)"
cmp -s want.list got.list || fail "listing differs: $(diff want.list got.list)"
mkdir out
(cd out && tar -I "$binary" -xf ../tree.tar.Z) 2>extract.err || fail "tar -I morvek -x failed: $(cat extract.err)"
diff -r --no-dereference tree out/tree >/dev/null || fail "extracted tree differs: $(diff -r --no-dereference tree out/tree)"
[ "$(readlink out/tree/sub/link)" = ../numbers ] || fail "the link did not come back as a link"
[ -d out/tree/empty ] || fail "the empty folder did not come back"
for f in create.err list.err extract.err; do
  [ -s "$f" ] && fail "$f is not empty: $(cat "$f")"
done

# The reader takes 100 bytes and leaves: morvek then dies of SIGPIPE without a word, as it always
# did, or, when SIGPIPE is ignored, reports the broken pipe and ends with 1. Either way no file
# is made or removed.
seq 1 200000 >a
"$binary" -c a >a.Z
ls -A >files.before
"$binary" -dc a.Z 2>pipe.err | head -c 100 >head.out
statuses=("${PIPESTATUS[@]}")
[ "${statuses[0]}" -eq 141 ] || fail "morvek -dc | head: morvek ended with ${statuses[0]}, not SIGPIPE's 141"
[ "${statuses[1]}" -eq 0 ] || fail "head ended with ${statuses[1]}"
[ -s pipe.err ] && fail "morvek -dc | head wrote: $(cat pipe.err)"
cmp -s head.out <(head -c 100 a) || fail "head did not get the first 100 bytes"
(trap '' PIPE; "$binary" -dc a.Z 2>ignored.err | head -c 100 >/dev/null; exit "${PIPESTATUS[0]}")
status=$?
[ "$status" -eq 1 ] || fail "with SIGPIPE ignored, morvek -dc | head: status $status, not 1"
[ "$(cat ignored.err)" = "a: Broken pipe" ] || fail "with SIGPIPE ignored the message was: $(cat ignored.err)"
ls -A | grep -vxE 'head.out|pipe.err|ignored.err|files.before|files.after' >files.after
grep -vxE 'head.out|pipe.err|ignored.err|files.before|files.after' files.before | cmp -s - files.after ||
  fail "files changed: $(diff files.before files.after)"
cmp -s a.Z <("$binary" -c a) || fail "a.Z changed"

# A tree whose content does not compress: the archive grows, and tar must still take every run
# of the program as a success.
mkdir -p noise/sub
head -c 300000 /dev/urandom >noise/one
head -c 70000 /dev/urandom >noise/sub/two
tar -cf noise.tar noise
tar -I "$binary" -cf noise.tar.Z noise 2>noise-create.err || fail "tar -I morvek -c of noise exited $?: $(cat noise-create.err)"
[ "$(stat -c %s noise.tar.Z)" -gt "$(stat -c %s noise.tar)" ] || fail "the noise archive did not grow"
tar -I "$binary" -tf noise.tar.Z 2>noise-list.err | sort >noise-got.list || fail "tar -I morvek -t of noise failed: $(cat noise-list.err)"
tar -tf noise.tar | sort | cmp -s - noise-got.list || fail "noise listing differs"
mkdir noise-out
(cd noise-out && tar -I "$binary" -xf ../noise.tar.Z) 2>noise-extract.err ||
  fail "tar -I morvek -x of noise failed: $(cat noise-extract.err)"
diff -r noise noise-out/noise >/dev/null || fail "extracted noise differs"
for f in noise-create.err noise-list.err noise-extract.err; do
  [ -s "$f" ] && fail "$f is not empty: $(cat "$f")"
done

[ "$failed" -eq 0 ] && echo "tar round trip and pipeline: ok"
exit $failed
