#!/usr/bin/env bash
# Builds the Debian packages from the build folder with cpack (morvek, libmorvek1, libmorvek-dev),
# checks their control fields and file lists with dpkg-deb, runs lintian on them (any error or
# warning fails), runs the packaged program from an unpacked copy, and installs the two library
# packages with dpkg into a scratch root, where a C program is built against them alone through
# pkg-config and through find_package. lintian is installed with apt-get when it is missing and we
# are root. Outside CI a tool that cannot be had skips the test; under CI=true it fails it.
# Usage: deb_package_test.sh BUILD_DIR PROJECT_VERSION SOURCE_DIR [EXTRA_FLAGS]
# (EXTRA_FLAGS: for a library built with sanitizers, the flags that bring in their runtime.)
set -uo pipefail
build=$1
version=$2
source=$3
extra=${4:-}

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
for tool in cpack dpkg-deb dpkg lintian cc cmake pkg-config; do
  command -v "$tool" >/dev/null || cannot_run "$tool is not installed, so the Debian packages cannot be made or checked"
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
[ ${#debs[@]} -eq 3 ] || { echo "expected three .deb files, found: ${debs[*]}"; exit 1; }
arch=$(dpkg-deb -f "${debs[0]}" Architecture)
for package in morvek libmorvek1 libmorvek-dev; do
  [ -f "$scratch/out/${package}_${version}_${arch}.deb" ] || fail "no package file ${package}_${version}_${arch}.deb"
done
[ "$failed" -eq 0 ] || exit 1
deb_of() { echo "$scratch/out/$1_${version}_${arch}.deb"; }

# Fields: the package's name and section, and what it must depend on.
while read -r package section depends; do
  deb=$(deb_of "$package")
  [ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "$package: Package is '$(dpkg-deb -f "$deb" Package)'"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$package: Version is '$(dpkg-deb -f "$deb" Version)'"
  [ "$(dpkg-deb -f "$deb" Section)" = "$section" ] || fail "$package: Section is '$(dpkg-deb -f "$deb" Section)'"
  [ "$(dpkg-deb -f "$deb" Source)" = morvek ] || fail "$package: Source is '$(dpkg-deb -f "$deb" Source)'"
  dpkg-deb -f "$deb" Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' ||
    fail "$package: Maintainer '$(dpkg-deb -f "$deb" Maintainer)' is not a name and an address"
  description=$(dpkg-deb -f "$deb" Description)
  [ "$(head -n 1 <<<"$description" | wc -w)" -ge 3 ] && [ "$(wc -l <<<"$description")" -ge 2 ] ||
    fail "$package: Description lacks a summary line and a longer text: $description"
  awk 'length > 80 { exit 1 }' <<<"$description" || fail "$package: Description has lines over 80 characters"
  dpkg-deb -f "$deb" Depends | grep -qF "$depends" || fail "$package: Depends '$(dpkg-deb -f "$deb" Depends)' lacks $depends"
done <<LIST
morvek utils libc6
libmorvek1 libs libc6
libmorvek1 libs libstdc++6
libmorvek-dev libdevel libmorvek1 (= $version)
libmorvek-dev libdevel libstdc++-dev
LIST
dpkg-deb -f "$(deb_of morvek)" Depends | grep -q libmorvek && fail "the program's package depends on the library"

# The library package: a shlibs file naming it, the ldconfig trigger, and no maintainer scripts.
control=$scratch/control
dpkg-deb -e "$(deb_of libmorvek1)" "$control"
[ "$(cat "$control/shlibs")" = "libmorvek 1 libmorvek1 (>= $version)" ] ||
  fail "libmorvek1's shlibs is '$(cat "$control/shlibs" 2>/dev/null)'"
[ "$(cat "$control/triggers")" = "activate-noawait ldconfig" ] ||
  fail "libmorvek1's triggers is '$(cat "$control/triggers" 2>/dev/null)'"
for script in preinst postinst prerm postrm; do
  [ ! -e "$control/$script" ] || fail "libmorvek1 has a $script"
done

# Paths with the link targets, without sizes, owners and dates; and every entry owned by root.
listing() {  # package: its sorted file list in $scratch/list.PACKAGE
  # Listed once into a file: grep -q on a pipe would stop dpkg-deb with SIGPIPE under pipefail.
  dpkg-deb -c "$(deb_of "$1")" >"$scratch/listing.$1"
  awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' "$scratch/listing.$1" | sort >"$scratch/list.$1"
  awk '$2 != "root/root" { exit 1 }' "$scratch/listing.$1" || fail "$1 holds files not owned by root"
}
expect_list() {  # package, then the expected list on standard input
  listing "$1"
  # The CMake file of the imported targets is named after the build type.
  sed -i 's/morvekTargets-[a-z]*\.cmake$/morvekTargets-CONFIG.cmake/' "$scratch/list.$1"
  sort >"$scratch/expected.$1"
  diff -u "$scratch/expected.$1" "$scratch/list.$1" || fail "$1 holds other files than expected"
}
lib=./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
expect_list morvek <<'LIST'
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
grep -q '^-rwxr-xr-x root/root .* \./usr/bin/morvek$' "$scratch/listing.morvek" ||
  fail "usr/bin/morvek is not an executable owned by root"
# dpkg-deb -b (the library package is packed again) lists the top folder too.
expect_list libmorvek1 <<LIST
./
./usr/
./usr/lib/
$lib/
$lib/libmorvek.so.1 -> libmorvek.so.1.0.0
$lib/libmorvek.so.1.0.0
./usr/share/
./usr/share/doc/
./usr/share/doc/libmorvek1/
./usr/share/doc/libmorvek1/changelog.gz
./usr/share/doc/libmorvek1/copyright
LIST
expect_list libmorvek-dev <<LIST
./usr/
./usr/include/
./usr/include/morvek.h
./usr/lib/
$lib/
$lib/cmake/
$lib/cmake/morvek/
$lib/cmake/morvek/morvekConfig.cmake
$lib/cmake/morvek/morvekConfigVersion.cmake
$lib/cmake/morvek/morvekTargets-CONFIG.cmake
$lib/cmake/morvek/morvekTargets.cmake
$lib/libmorvek.a
$lib/libmorvek.so -> libmorvek.so.1
$lib/pkgconfig/
$lib/pkgconfig/morvek.pc
./usr/share/
./usr/share/doc/
./usr/share/doc/libmorvek-dev/
./usr/share/doc/libmorvek-dev/changelog.gz
./usr/share/doc/libmorvek-dev/copyright
LIST

# lintian's errors and warnings fail the test; its notes are shown.
lintian --fail-on error,warning "${debs[@]}" >"$scratch/lintian.txt" 2>&1
status=$?
grep -v '^running with root privileges' "$scratch/lintian.txt"
[ "$status" -eq 0 ] || fail "lintian exited $status"
grep -qE '^[EW]: ' "$scratch/lintian.txt" && fail "lintian reports errors or warnings"

dpkg-deb -x "$(deb_of morvek)" "$scratch/unpacked"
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

# The two library packages installed by dpkg into a root of their own (the C and C++ libraries,
# and a sanitizer build's runtime, are the system's, so the packages' own dependencies are not
# asked for there), and a program built against them alone: examples/expand.c must expand the
# packaged program's stream.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
system_packages=$({ dpkg-deb -f "$(deb_of libmorvek1)" Depends; echo ,
                   dpkg-deb -f "$(deb_of libmorvek-dev)" Depends; } | tr -d '\n' |
                 sed 's/([^)]*)//g; s/|/,/g; s/ //g')
if ! dpkg --root="$root" --log=/dev/null --ignore-depends="$system_packages" -i "$(deb_of libmorvek1)" \
     "$(deb_of libmorvek-dev)" >"$scratch/dpkg.log" 2>&1; then
  cat "$scratch/dpkg.log"
  fail "dpkg cannot install libmorvek1 and libmorvek-dev"
fi
[ "$(dpkg --root="$root" -s libmorvek-dev 2>/dev/null | sed -n 's/^Status: //p')" = "install ok installed" ] ||
  fail "libmorvek-dev is not installed after dpkg -i"
export PKG_CONFIG_PATH=$root/${lib#./}/pkgconfig
export LD_LIBRARY_PATH=$root/${lib#./}
# shellcheck disable=SC2046  # pkg-config's output is meant to be split
if cc -std=c99 -Wall -Werror $extra "$source/examples/expand.c" $(pkg-config --cflags --libs morvek) \
     -o "$scratch/expand-pc" 2>"$scratch/cc.log"; then
  "$scratch/expand-pc" <"$scratch/data.Z" | cmp -s - "$scratch/data" ||
    fail "expand built through pkg-config against the packages does not expand"
  readelf -d "$scratch/expand-pc" | grep -q 'NEEDED.*\[libmorvek.so.1\]' ||
    fail "expand built through pkg-config is not linked to libmorvek.so.1"
else
  cat "$scratch/cc.log"; fail "expand does not build through pkg-config against the packages"
fi
mkdir "$scratch/project"
cat >"$scratch/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(uses_morvek C)
find_package(morvek $version REQUIRED)
add_executable(expand "$source/examples/expand.c")
target_link_libraries(expand PRIVATE morvek::morvek)
CMAKE
if cmake -S "$scratch/project" -B "$scratch/project-build" -DCMAKE_PREFIX_PATH="$root/usr" \
     -DCMAKE_C_FLAGS="$extra" -DCMAKE_EXE_LINKER_FLAGS="$extra" \
     >"$scratch/cmake.log" 2>&1 && cmake --build "$scratch/project-build" >>"$scratch/cmake.log" 2>&1; then
  "$scratch/project-build/expand" <"$scratch/data.Z" | cmp -s - "$scratch/data" ||
    fail "expand built through find_package against the packages does not expand"
else
  cat "$scratch/cmake.log"; fail "expand does not build through find_package against the packages"
fi
exit $failed
