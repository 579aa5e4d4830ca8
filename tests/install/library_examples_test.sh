#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds examples/shrink.c and examples/expand.c
# against the installed library in plain C, as a user would: with pkg-config (shared library),
# with the static library alone (no C++ runtime), and through the CMake package. Each runs against
# the program: shrink gives morvek's exact streams and exit statuses, expand gives morvek -d's
# exact bytes for 9- to 16-bit streams, with and without block mode, and for a damaged one. The
# shared library's soname and exported names are checked against the header, and the two programs
# of docs/api.md are built the same way and run against the command too.
# Usage: library_examples_test.sh BUILD_DIR SOURCE_DIR MORVEK WIDE_WRITER [EXTRA_FLAGS]
# (EXTRA_FLAGS: for a library built with sanitizers, the flags that bring in their runtime.)
set -uo pipefail
build=$1 source=$2 morvek=$3 wide_writer=$4 extra=${5:-}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
fail() { echo "$*"; failed=1; }
for tool in pkg-config cc; do
  command -v "$tool" >/dev/null || { echo "$tool is needed"; exit 1; }
done

prefix=$scratch/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"; echo "cmake --install failed"; exit 1
fi
pc=$(find "$prefix" -name morvek.pc)
[ -n "$pc" ] || { echo "no morvek.pc installed"; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir morvek)
[ -f "$libdir/libmorvek.a" ] || fail "no libmorvek.a in $libdir"
[ -f "$prefix/include/morvek.h" ] || fail "no include/morvek.h"
# nm shows writable data as D, d, B, b (and common C): the library has none.
if nm "$libdir/libmorvek.a" 2>/dev/null | grep -E ' [DdBbC] '; then fail "libmorvek.a holds writable data"; fi
soname=$(readelf -d "$libdir/libmorvek.so" | sed -n 's/.*Library soname: \[\(.*\)\].*/\1/p')
[ "$soname" = libmorvek.so.1 ] || fail "soname is '$soname'"
[ -f "$libdir/$soname" ] || fail "$soname is not installed"
# The exported names: exactly these (a name dropped breaks programs linked against soname 1), and
# exactly the functions the header declares.
sort >"$scratch/symbols.expected" <<'NAMES'
morvek_compress
morvek_compress_bound
morvek_decode
morvek_decode_all
morvek_decode_begin
morvek_decode_header
morvek_decode_view
morvek_decoder_create
morvek_decoder_create_with
morvek_decoder_cut_short
morvek_decoder_damage
morvek_decoder_free
morvek_decompress
morvek_decompressed_size
morvek_encode
morvek_encode_all
morvek_encode_begin
morvek_encoder_counts
morvek_encoder_create
morvek_encoder_create_with
morvek_encoder_defaults
morvek_encoder_free
morvek_result_text
morvek_version_number
morvek_version_string
NAMES
nm -D --defined-only "$libdir/$soname" | awk '{ print $NF }' | sort >"$scratch/symbols"
diff -u "$scratch/symbols.expected" "$scratch/symbols" || fail "libmorvek.so exports other names"
tr '\n' ' ' <"$prefix/include/morvek.h" | grep -oE 'MORVEK_API [^;]*\(' |
  grep -oE 'morvek_[a-z_]+ *\($' | tr -d ' (' | sort >"$scratch/declared"
diff -u "$scratch/symbols.expected" "$scratch/declared" || fail "morvek.h declares other functions"

flags=(-std=c99 -Wall -Wextra -Werror -pedantic $extra)
cd "$scratch"
for example in shrink expand; do
  # shellcheck disable=SC2046  # pkg-config's output is meant to be split
  cc "${flags[@]}" "$source/examples/$example.c" $(pkg-config --cflags --libs morvek) -o "$example" ||
    fail "$example does not build with pkg-config"
  cc "${flags[@]}" "$source/examples/$example.c" $(pkg-config --cflags morvek) "$libdir/libmorvek.a" \
    -o "$example-static" || fail "$example does not build against libmorvek.a alone"
done
readelf -d shrink | grep -q "NEEDED.*\[$soname\]" || fail "shrink is not linked to $soname"
# A program of the other calls linked with libmorvek.a takes nothing of the calls on threads, and
# needs no C++ runtime.
for example in shrink-static expand-static; do
  nm "$example" | grep -qE 'parallel_|morvek_(de|en)code_all' && fail "$example holds the calls on threads"
  readelf -d "$example" | grep -q 'NEEDED.*libstdc++' && fail "$example needs the C++ runtime"
done
# docs/api.md's programs, its C blocks in order: the streaming one (unpack), the one-shot one
# (pack), the one on threads (unpack_all).
awk '/^```c$/ { n++; file = sprintf("doc_example_%d.c", n); next }
     /^```$/ { file = ""; next }
     file != "" { print > file }' "$source/docs/api.md"
for example in 1:unpack 2:pack 3:unpack_all; do
  # shellcheck disable=SC2046  # pkg-config's output is meant to be split
  cc "${flags[@]}" "doc_example_${example%%:*}.c" $(pkg-config --cflags --libs morvek) -o "${example#*:}" ||
    fail "docs/api.md's ${example#*:} does not build"
done
# The one on threads linked with libmorvek.a and what pkg-config --static adds for it.
static_libs=$(pkg-config --static --libs morvek)
# shellcheck disable=SC2086  # pkg-config's output is meant to be split
cc "${flags[@]}" doc_example_3.c $(pkg-config --cflags morvek) "$libdir/libmorvek.a" ${static_libs/-lmorvek/} \
  -o unpack_all-static || fail "docs/api.md's unpack_all does not build against libmorvek.a"
readelf -d unpack_all-static | grep -q "NEEDED.*\[$soname\]" && fail "unpack_all-static is linked to $soname"
export LD_LIBRARY_PATH=$libdir

mkdir cmake-project
cat >cmake-project/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(uses_morvek C)
find_package(morvek REQUIRED)
add_executable(expand "$source/examples/expand.c")
target_link_libraries(expand PRIVATE morvek::morvek_static)
add_executable(unpack_all doc_example_3.c)
target_link_libraries(unpack_all PRIVATE morvek::morvek_static)
CMAKE
cp doc_example_3.c cmake-project/
if cmake -S cmake-project -B cmake-build -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$extra" \
     -DCMAKE_EXE_LINKER_FLAGS="$extra" >cmake.log 2>&1 &&
   cmake --build cmake-build >>cmake.log 2>&1; then
  cp cmake-build/expand expand-cmake
  cp cmake-build/unpack_all unpack_all-cmake
  readelf -d expand-cmake | grep -q 'NEEDED.*libstdc++' && fail "expand through CMake needs the C++ runtime"
else
  cat cmake.log; fail "expand does not build through the CMake package"
fi

# Inputs: empty, one byte, text with repeats, every byte value, random (no gain), long runs, and
# text alternating with noise (dictionary resets).
: >empty
printf A >one
seq 1 40000 >text
for value in $(seq 0 255); do printf "\\$(printf %03o "$value")"; done >bytes
# Noise from a fixed seed: whether the damage below shows depends on the codes around it.
python3 -c 'import random, sys; sys.stdout.buffer.write(random.Random(7).randbytes(300000))' >random
head -c 500000 /dev/zero >zeros
for k in $(seq 1 12); do head -c 30000 text; head -c 20000 random; done >mixed
# Many chunks of code data for the calls on threads.
for k in $(seq 1 8); do cat mixed text; done >large
inputs=(empty one text bytes random zeros mixed)

for input in "${inputs[@]}"; do
  "$morvek" <"$input" >want.Z; want=$?
  for shrink in shrink shrink-static; do
    ./$shrink <"$input" >got.Z; got=$?
    cmp -s want.Z got.Z || fail "$shrink gives another stream than morvek for $input"
    [ "$got" -eq "$want" ] || fail "$shrink exits $got, morvek $want, for $input"
  done
done

expect_expansion() {  # stream label: each expand gives morvek -d's bytes and agrees on success
  "$morvek" -d <"$1" >want.out 2>/dev/null; local want=$?
  for expand in expand expand-static expand-cmake; do
    [ -x "$expand" ] || continue
    ./$expand <"$1" >got.out 2>/dev/null; local got=$?
    cmp -s want.out got.out || fail "$expand gives other bytes than morvek -d for $2"
    [ $((got != 0)) -eq $((want != 0)) ] || fail "$expand exits $got, morvek -d $want, for $2"
  done
}
for input in text mixed random zeros; do
  for bits in 9 10 11 12; do
    for mode in "" -C; do
      "$morvek" -b "$bits" $mode <"$input" >stream.Z
      expect_expansion stream.Z "$input at $bits bits $mode"
    done
  done
  for bits in 13 14 15 16; do
    for mode in "" -C; do
      "$wide_writer" -b "$bits" $mode <"$input" >stream.Z
      expect_expansion stream.Z "$input at $bits bits $mode (test writer)"
    done
  done
done
# Damage: 9-bit codes 65, 300 (expanded like the entry being defined) and 258, whose chain reaches
# entry 300, never defined. "AAA" comes out before it, and both fail.
printf '\x1f\x9d\x8c\x41\x58\x0a\x04' >damaged.Z
expect_expansion damaged.Z "a damaged stream"
./expand <damaged.Z >damaged.out 2>err; status=$?
[ "$status" -eq 1 ] && grep -q damaged err && [ "$(cat damaged.out)" = AAA ] ||
  fail "expand does not report damage after AAA (status $status: $(cat err))"
printf 'not a stream' >plain
expect_expansion plain "input that is not a stream"

# docs/api.md's programs against the command: pack gives morvek -b16's streams; unpack and
# unpack_all (each way it was linked) give morvek -d's bytes, status and verdict, for sound,
# damaged and cut streams (every cut of the last 20 bytes, some of which no writer leaves).
for input in empty one text random mixed; do
  "$morvek" -b16 <"$input" >want.Z
  LD_LIBRARY_PATH=$libdir ./pack <"$input" >got.Z || fail "pack fails on $input"
  cmp -s want.Z got.Z || fail "pack gives another stream than morvek -b16 for $input"
done
readers=(unpack unpack_all unpack_all-static unpack_all-cmake)
"$morvek" <large >large.Z
size=$(stat -c %s large.Z)
cut_short=0
for cut in $(seq $((size - 20)) "$size"); do
  head -c "$cut" large.Z >cut.Z
  "$morvek" -d <cut.Z >want.out 2>want.err; want=$?
  grep -q 'cut short' want.err && cut_short=$((cut_short + 1))
  for reader in "${readers[@]}"; do
    [ -x "$reader" ] || continue
    ./$reader <cut.Z >got.out 2>got.err; got=$?
    cmp -s want.out got.out || fail "$reader gives other bytes than morvek -d for a cut at $cut"
    [ "$got" -eq "$want" ] || fail "$reader exits $got, morvek -d $want, for a cut at $cut"
    if grep -q 'cut short' want.err; then
      grep -q 'cut short' got.err || fail "$reader does not say cut short for a cut at $cut"
    fi
  done
done
[ "$cut_short" -gt 0 ] || fail "no cut of the stream was cut short"
# Damage early and in the middle of many chunks, and at 16 bits and without block mode.
"$morvek" -b16 <large >large16.Z
"$morvek" -C <large >largeC.Z
# Twelve bytes of ones from 400000 on, moved on until they show: where the dictionary is full every
# code is one it holds.
at=400000
while :; do
  { head -c "$at" large.Z; head -c 12 /dev/zero | tr '\0' '\377'; tail -c +$((at + 13)) large.Z; } >large-damaged.Z
  shown=$("$morvek" -d <large-damaged.Z 2>&1 >/dev/null)
  case $shown in *damaged*) break ;; esac
  at=$((at + 4099))
  [ "$at" -lt 1200000 ] || fail "no damage from 400000 to 1200000 shows"
done
for stream in damaged.Z plain large16.Z largeC.Z large-damaged.Z; do
  "$morvek" -d <"$stream" >want.out 2>/dev/null; want=$?
  for reader in "${readers[@]}"; do
    [ -x "$reader" ] || continue
    ./$reader <"$stream" >got.out 2>/dev/null; got=$?
    cmp -s want.out got.out && [ "$got" -eq "$want" ] || fail "$reader differs from morvek -d on $stream"
  done
done
./unpack_all <large-damaged.Z >/dev/null 2>got.err
./unpack <large-damaged.Z >/dev/null 2>want.err
grep -q 'damaged data at byte' want.err && [ "$(sed 's/^unpack_all/unpack/' got.err)" = "$(cat want.err)" ] ||
  fail "unpack_all tells another damage than unpack: $(cat got.err) / $(cat want.err)"

exit $failed
