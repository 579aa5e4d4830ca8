#!/usr/bin/env bash
# The codec and the platform layer build without the driver, and the codec without the platform
# layer: no source in lzw/ or platform/ includes driver/, none in lzw/ includes platform/, and the
# include root the codec library compiles with reaches neither, so adding such an include fails
# to compile.
# Inside the codec, each room compiles with only what it may include (docs/design.md, "Layout"):
# lzw/stream/ with itself, lzw/encode/ and lzw/decode/ each with itself and lzw/stream/; the files
# at lzw/'s top (the C interface) sit above all three.
# Arguments: the C++ compiler, the codec library's include root, the source tree.
set -u
cxx=$1 root=$(cd "$2" && pwd) src=$(cd "$3" && pwd)
status=0

if found=$(grep -rn '#include "driver/' "$src/lzw" "$src/platform"); then
  echo "lzw/ or platform/ includes driver/:"; echo "$found"; status=1
fi

probe() {  # compiles one include line as if it stood in a file of lzw/
  (cd "$src/lzw" && printf '#include "%s"\n' "$1" | "$cxx" -std=c++20 -fsyntax-only -I"$root" -x c++ - 2>&1)
}
if found=$(grep -rn '#include "platform/' "$src/lzw"); then
  echo "lzw/ includes platform/:"; echo "$found"; status=1
fi
if ! out=$(probe lzw/encode/encoder.h); then
  echo "the codec's own headers do not compile with its include root:"; echo "$out"; status=1
fi
if out=$(probe driver/command_line.h); then
  echo "an include of driver/ from lzw/ compiled"; status=1
elif ! grep -q 'driver/command_line.h' <<<"$out"; then
  echo "the include of driver/ failed for another reason:"; echo "$out"; status=1
fi
if out=$(probe platform/stream.h); then
  echo "an include of platform/ from lzw/ compiled"; status=1
elif ! grep -q 'platform/stream.h' <<<"$out"; then
  echo "the include of platform/ failed for another reason:"; echo "$out"; status=1
fi

# The rooms. An include written relative to its own file would be found beside it whatever the
# include root, so in lzw/ every include names its file from the root.
if found=$(grep -rn '#include "' "$src/lzw" | grep -v '#include "lzw/\|#include "morvek.h"'); then
  echo "lzw/ includes a file by a path not from the include root:"; echo "$found"; status=1
fi
rooms=$(mktemp -d) || exit 1
trap 'rm -rf "$rooms"' EXIT
allowed() {  # the rooms a room may include
  case $1 in stream) echo stream ;; encode) echo stream encode ;; decode) echo stream decode ;; esac
}
for room in stream encode decode; do
  mkdir -p "$rooms/$room/lzw"
  for part in $(allowed $room); do ln -s "$src/lzw/$part" "$rooms/$room/lzw/$part"; done
done
room_probe() {  # compiles one include line with a room's include root alone
  (cd "$rooms" && printf '#include "%s"\n' "$2" | "$cxx" -std=c++20 -fsyntax-only -I"$rooms/$1" -x c++ - 2>&1)
}
for room in stream encode decode; do
  [ -n "$(ls "$src/lzw/$room")" ] || { echo "lzw/$room/ is empty or missing"; status=1; }
  for file in "$src/lzw/$room"/*.h "$src/lzw/$room"/*.cpp; do
    name=lzw/$room/${file##*/}
    if [[ $file == *.h ]]; then
      out=$(room_probe $room "$name")
    else
      out=$("$cxx" -std=c++20 -fsyntax-only -I"$rooms/$room" "$file" 2>&1)
    fi || { echo "$name does not compile with only lzw/{$(allowed $room | tr ' ' ,)}/:"; head -n 6 <<<"$out"; status=1; }
  done
done
# Each room's root holds out what the room may not include.
for refused in stream:lzw/encode/encoder.h stream:lzw/decode/decoder.h encode:lzw/decode/decoder.h \
               decode:lzw/encode/encoder.h; do
  room=${refused%%:*} header=${refused#*:}
  if out=$(room_probe "$room" "$header"); then
    echo "an include of $header compiled with lzw/$room/'s root"; status=1
  elif ! grep -q "$header" <<<"$out"; then
    echo "the include of $header from lzw/$room/ failed for another reason:"; echo "$out"; status=1
  fi
done
exit $status
