#!/usr/bin/env bash
# The codec and the platform layer build without the driver, and the codec without the platform
# layer: no source in lzw/ or platform/ includes driver/, none in lzw/ includes platform/, and the
# include root the codec library compiles with reaches neither, so adding such an include fails
# to compile.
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
exit $status
