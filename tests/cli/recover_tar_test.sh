#!/usr/bin/env bash
# The manual's way out of a damaged tar.Z: recover the archive, extract what comes before the
# damage, then start tar again at the first header after the stretch the message gives. Every file
# wholly before or wholly after the damaged stretch must come out exact.
# Usage: recover_tar_test.sh MORVEK_BINARY
set -uo pipefail
morvek=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

mkdir files
python3 - <<'PY'
import random
rng = random.Random(5)
words = [''.join(rng.choice('abcdefghij') for _ in range(rng.randrange(2, 9))) for _ in range(400)]
for i in range(80):
    with open(f'files/f{i:02d}.txt', 'w') as f:
        n = 0
        while n < 12000 + 97 * i:
            line = ' '.join(rng.choice(words) for _ in range(rng.randrange(3, 12))) + '\n'
            f.write(line)
            n += len(line)
PY
chmod 755 files && chmod 644 files/*
# Fixed modes, times, owners and order, so that the archive, and so where the damage falls, is the same
# on every run.
tar --format=ustar --sort=name --mtime=@1000000000 --owner=0 --group=0 --numeric-owner \
  -cf backup.tar files || fail "tar could not make the archive"
"$morvek" < backup.tar > backup.tar.Z || fail "compression failed"
cp backup.tar original.tar
# 30 bytes cut out at the middle of the compressed archive.
python3 -c "
d = open('backup.tar.Z', 'rb').read()
m = len(d) // 2
open('backup.tar.Z', 'wb').write(d[:m] + d[m + 30:])
"

# The manual's commands, with B taken from the message.
"$morvek" -d --recover -c backup.tar.Z > backup.tar 2> err
status=$?
[ "$status" -eq 1 ] || fail "status $status, not 1"
grep -q '^backup.tar.Z: damaged data at bytes [0-9]*-[0-9]*, resumed at [0-9]*; output bytes [0-9]*-[0-9]* may be wrong or missing$' err \
  || fail "message: $(cat err)"
B=$(sed -n 's/.*output bytes [0-9]*-\([0-9]*\) may be.*/\1/p' err)
mkdir before after
(cd before && tar -xvf ../backup.tar > ../listed_before 2>/dev/null)
skip=$((B + 1))
at=$(tail -c +$((skip + 1)) backup.tar | grep -obUaF ustar | head -n 1 | cut -d: -f1)
[ -n "$at" ] || fail "no header after the stretch"
(cd after && tail -c +$((skip + at - 257 + 1)) ../backup.tar | tar -xvf - --ignore-zeros > ../listed_after 2>/dev/null)

# Each file out of the two tar runs is either exact or the one the damage hit.
exact=0; wrong=0
for f in $(cd before && find files -type f) $(cd after && find files -type f); do
  for side in before after; do
    [ -f "$side/$f" ] || continue
    if cmp -s "$side/$f" "$f"; then exact=$((exact + 1)); else wrong=$((wrong + 1)); fi
  done
done
got_after=$(cd after && find files -type f | wc -l)
[ "$got_after" -ge 30 ] || fail "only $got_after files after the damage"
[ "$wrong" -le 2 ] || fail "$wrong files differ from their originals"
[ "$exact" -ge 75 ] || fail "only $exact of 80 files came out exact"
echo "ok: $exact files exact, $wrong hit by the damage, $got_after after it"
