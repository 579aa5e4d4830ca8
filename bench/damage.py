#!/usr/bin/env python3
"""What one damage costs: streams of the corpus damaged at random places, expanded by a binary,
and the bytes of the original lost (outside the longest common prefix and suffix of the output
with the original; for several damages in one stream, the loss divided by their number).

    python3 bench/damage.py BINARY CORPUS_DIR --wide-writer build/tests/wide_writer
        [--args="-d --recover"] [--places 12] [--seed 1] [--jobs 4] [--modes ...] [--kinds ...]

Streams: the corpus files text, binary and mixed, compressed by BINARY at 12 bits in block mode
and with -C, and at 16 bits in block mode by the wide test writer.
Each damaged stream is expanded as a filter (BINARY ARGS < damaged > output); a damage counts as
detected when the run writes anything on standard error or ends with a status other than 0.

Kinds: one bit flipped; a 512-byte sector (aligned in the file) zeroed; 1-63 bytes cut out; 1-63
random bytes put in; three damages of those kinds in one stream (the output matched piece by piece, since the
damages lie apart); one bit of a reset code flipped;
the stream cut short. For a cut-short stream the loss is counted against what plain expansion of
the cut stream gives (BINARY -d), since the bytes after the cut are gone whatever the reader does.

Runs BINARY against any build: the figures before and after a change come from the same command.
"""
import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

KINDS = ['bit', 'sector', 'cut', 'insert', 'several', 'reset', 'cutend']
KIND_NAMES = {
    'bit': 'one bit flipped',
    'sector': '512-byte sector zeroed',
    'cut': '1-63 bytes cut out',
    'insert': '1-63 bytes put in',
    'several': 'three damages in one stream (per damage)',
    'reset': 'one bit of a reset code',
    'cutend': 'stream cut short',
}
MODES = ['12', '16', 'C']
MODE_NAMES = {'12': '12-bit block', '16': '16-bit block', 'C': '12-bit -C'}
DATA = ['text', 'binary', 'mixed']


def common_prefix(a, b):
    n = min(len(a), len(b))
    lo = 0
    step = 1 << 16
    while lo < n:
        hi = min(n, lo + step)
        if a[lo:hi] != b[lo:hi]:
            while a[lo] == b[lo]:
                lo += 1
            return lo
        lo = hi
    return n


def common_suffix(a, b, limit):
    n = min(len(a), len(b), limit)
    k = 0
    step = 1 << 16
    while k < n:
        m = min(n, k + step)
        if a[len(a) - m:len(a) - k] != b[len(b) - m:len(b) - k]:
            while k < n and a[len(a) - 1 - k] == b[len(b) - 1 - k]:
                k += 1
            return k
        k = m
    return n


def lost_bytes(original, output):
    p = common_prefix(original, output)
    s = common_suffix(original, output, min(len(original), len(output)) - p)
    return max(0, len(original) - p - s)


def lost_bytes_around(original, output, places):
    """Bytes of the original lost when damage hit it at several places (offsets in the original):
    the output is matched piece by piece. After each piece ends, the next is found by a block of
    the original, met only once near there, searched for from the piece's end (and from each
    later place), and grown both ways."""
    block = 1024

    def find_piece(start, q):
        for x in range(start, min(len(original) - block, start + (2 << 20)), 4096):
            piece = original[x:x + block]
            if original.find(piece, x + 1, x + (4 << 20)) >= 0:
                continue
            # Near where the output should be; a true piece runs on well past its block.
            j = output.find(piece, q, q + (x - o) + (1 << 20))
            if j >= 0 and (common_prefix(original[x:x + 16384], output[j:j + 16384]) >= 16384
                           or x + 16384 > len(original) or j + 16384 > len(output)):
                return x, j
        return None

    matched = o = q = common_prefix(original, output)
    while o < len(original) and q < len(output):
        found = None
        for start in [o] + sorted(p for p in places if p > o):
            found = find_piece(start, q)
            if found:
                break
        if found is None:
            break
        x, j = found
        back = common_suffix(original[o:x], output[q:j], min(x - o, j - q))
        forward = common_prefix(original[x:], output[j:])
        matched += back + forward
        o, q = x + forward, j + forward
    return max(0, len(original) - matched)


def header_length(stream):
    return 4 if stream[2] & 0x20 else 3


def reset_codes(stream):
    """(bit position in the stream, width) of every reset code, read from the start."""
    maxbits = stream[2] & 0x1F
    if not stream[2] & 0x80:
        return []
    ceiling = 1 << maxbits
    pos, width, limit, k = header_length(stream), 9, 511, 0
    n = len(stream)
    found = []
    while pos < n:
        avail = min(width, n - pos)
        group = int.from_bytes(stream[pos:pos + avail], 'little')
        mask = (1 << width) - 1
        moved = False
        for place in range(max(1, avail * 8 // width)):
            code = (group >> (place * width)) & mask
            if code == 256:
                found.append(((pos * 8) + place * width, width))
                pos, width, limit, k = pos + width, 9, 511, 0
                moved = True
                break
            written_at = min(257 + k, ceiling)
            k += 1
            if written_at > limit:
                pos += width
                width += 1
                limit = ceiling if width == maxbits else (1 << width) - 1
                moved = True
                break
        if not moved:
            pos += width
    return found


def damage_once(rng, stream, kind):
    """The damaged stream and the place of the damage."""
    start = header_length(stream)
    body = len(stream) - start
    if kind == 'bit':
        at = start + rng.randrange(body)
        return stream[:at] + bytes([stream[at] ^ (1 << rng.randrange(8))]) + stream[at + 1:], at
    if kind == 'sector':
        at = rng.randrange(start // 512 + 1, max(start // 512 + 2, len(stream) // 512)) * 512
        return stream[:at] + bytes(min(512, max(0, len(stream) - at))) + stream[at + 512:], at
    if kind == 'cut':
        at = start + rng.randrange(body)
        return stream[:at] + stream[at + rng.randrange(1, 64):], at
    if kind == 'insert':
        at = start + rng.randrange(body)
        return stream[:at] + bytes(rng.randrange(256) for _ in range(rng.randrange(1, 64))) + stream[at:], at
    raise ValueError(kind)


def expand(binary, args, data):
    p = subprocess.run([binary] + args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.stdout, p.stderr, p.returncode


def make_streams(binary, wide_writer, corpus, modes, scratch):
    streams = {}
    for name in DATA:
        path = os.path.join(corpus, name)
        for mode in modes:
            out = os.path.join(scratch, f'{name}.{mode}.Z')
            with open(path, 'rb') as src, open(out, 'wb') as dst:
                if mode == '16':
                    subprocess.run([wide_writer, '-b', '16'], stdin=src, stdout=dst, check=True)
                else:
                    # Status 2 (larger than the input) is no failure here.
                    subprocess.run([binary] + (['-C'] if mode == 'C' else []), stdin=src, stdout=dst)
            streams[(name, mode)] = open(out, 'rb').read()
    return streams


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('binary')
    ap.add_argument('corpus')
    ap.add_argument('--wide-writer', required=True)
    ap.add_argument('--args', default='-d', help='expansion arguments (default -d)')
    ap.add_argument('--places', type=int, default=12)
    ap.add_argument('--seed', type=int, default=1)
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--modes', nargs='*', default=MODES, choices=MODES)
    ap.add_argument('--kinds', nargs='*', default=KINDS, choices=KINDS)
    opts = ap.parse_args()
    args = opts.args.split()

    originals = {name: open(os.path.join(opts.corpus, name), 'rb').read() for name in DATA}
    with tempfile.TemporaryDirectory() as scratch:
        streams = make_streams(opts.binary, opts.wide_writer, opts.corpus, opts.modes, scratch)

    # Every damaged stream is made up front from one seed, so runs against two binaries damage the
    # same places.
    rng = random.Random(opts.seed)
    jobs = []
    for (name, mode), stream in streams.items():
        resets = reset_codes(stream) if 'reset' in opts.kinds else []
        for kind in opts.kinds:
            for place in range(opts.places):
                places = []
                if kind == 'several':
                    damaged, count = stream, 3
                    for _ in range(3):
                        damaged, at = damage_once(rng, damaged, rng.choice(['bit', 'sector', 'cut', 'insert']))
                        places.append(at)
                elif kind == 'reset':
                    if not resets:
                        continue
                    bit, width = rng.choice(resets)
                    bit += rng.randrange(width)
                    damaged, count = bytearray(stream), 1
                    damaged[bit >> 3] ^= 1 << (bit & 7)
                    damaged = bytes(damaged)
                elif kind == 'cutend':
                    damaged, count = stream[:header_length(stream) + rng.randrange(len(stream) - 3)], 1
                else:
                    damaged, count = damage_once(rng, stream, kind)[0], 1
                jobs.append((name, mode, kind, damaged, count, places, stream))

    def measure(job):
        name, mode, kind, damaged, count, places, stream = job
        out, err, status = expand(opts.binary, args, damaged)
        reference = originals[name]
        if places:
            # Where each damage lands in the original: what the sound stream gives up to it.
            landing = [len(expand(opts.binary, ['-d'], stream[:at])[0]) for at in places]
            return name, mode, kind, lost_bytes_around(reference, out, landing) / count, bool(err) or status != 0
        if kind == 'cutend':
            # What the cut stream can still give: plain expansion writes every code it reads.
            plain, _, _ = expand(opts.binary, ['-d'], damaged)
            reference = reference[:common_prefix(reference, plain)]
        return name, mode, kind, lost_bytes(reference, out) / count, bool(err) or status != 0

    results = {}
    with ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        for name, mode, kind, lost, detected in pool.map(measure, jobs):
            results.setdefault((name, mode, kind), []).append((lost, detected))

    def size(n):
        for unit, scale in (('MB', 1e6), ('KB', 1e3)):
            if n >= scale:
                return f'{n / scale:.1f} {unit}'
        return f'{n:.0f} B'

    print(f'# {opts.binary} {" ".join(args)}; {opts.places} places per kind, seed {opts.seed}')
    columns = [(name, mode) for mode in opts.modes for name in DATA]
    print('| damage | ' + ' | '.join(f'{name}, {MODE_NAMES[mode]}' for name, mode in columns) + ' |')
    print('|---' * (len(columns) + 1) + '|')
    for kind in opts.kinds:
        cells = []
        for key in columns:
            rows = results.get(key + (kind,))
            if not rows:
                cells.append('n/a')
                continue
            lost = sorted(r[0] for r in rows)
            detected = sum(r[1] for r in rows)
            cells.append(f'{detected}/{len(rows)} seen; median {size(statistics.median(lost))}, worst {size(lost[-1])}')
        print(f'| {KIND_NAMES[kind]} | ' + ' | '.join(cells) + ' |')
    # The target for 12-bit block mode: median at most 64 KiB and worst at most 1 MiB, every kind.
    if '12' in opts.modes:
        worst_median = worst = 0
        for kind in opts.kinds:
            lost = sorted(r[0] for name in DATA for r in results.get((name, '12', kind), []))
            if lost:
                worst_median = max(worst_median, statistics.median(lost))
                worst = max(worst, lost[-1])
        met = worst_median <= 64 * 1024 and worst <= 1 << 20
        print(f'\n12-bit block mode over all data: largest median {size(worst_median)}, worst {size(worst)}: '
              f'target {"met" if met else "not met"}')


if __name__ == '__main__':
    sys.exit(main())
