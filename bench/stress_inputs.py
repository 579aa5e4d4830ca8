#!/usr/bin/env python3
"""Inputs that stress the encoder's frozen-dictionary phase, written into a folder for
bench/differential.py (--stress) to compare two builds on.

    python3 bench/stress_inputs.py DIR

- fill-b{10,12}-{C|block}{d}: the dictionary becomes full d bytes after the first 128 KiB input
  buffer's edge (d from -2 to 2), for read sizes of a whole buffer (standard input from a file).
- runs-*: runs of one byte and of short patterns longer than a parse segment, among text.
- nomeet-*: rounds of text and rounds of zeros in turn, so the chains started inside a run of
  zeros never meet the true parse.
- crlf-*: short CR LF lines, for -a, whose pairs fall across segment edges.
- resets-*: text and noise in turn, so block mode resets at its first possible checks.
- runlen-*: runs of a few bytes (0 most often) among text, of lengths one byte either side of
  8, 16, 64, 2048 (a round) and 32 KiB (a slice), beginning and ending inside codes.
- longrun-*: 7.4 MB of zeros, which fill a -C dictionary with run strings of 0 up to 3840 bytes,
  then runs of zeros one byte either side of multiples of that among text.
- lfruns-*: text, then runs of line feeds among text, for -a (each counts twice in the ratio
  checks, which fall inside the runs).
- key0runs-*: the string whose first slot in the fixed table is 0 first, then short runs of zeros
  among other bytes, so that key 0 keeps losing its slot and coming back.

The fill positions are found by simulating the dictionary exactly as the encoder fills it (the
5003-slot table with its probe, key 0 included), which takes a few seconds."""
import os
import random
import sys

SLOT_COUNT = 5003
BUFFER = 1 << 17


def fill_position(data, maxbits, block_mode):
    """Index of the byte at which the dictionary becomes full, or None."""
    keys = [-1] * SLOT_COUNT
    next_code = 257 if block_mode else 256
    ceiling = 1 << maxbits
    match = data[0]
    for pos in range(1, len(data)):
        c = data[pos]
        key = (c << maxbits) + match
        i = (c << 4) ^ match
        k = keys[i]
        if k == key:
            match = codes[i]
            continue
        if k >= 0:
            step = SLOT_COUNT - i if i else 1
            while True:
                i -= step
                if i < 0:
                    i += SLOT_COUNT
                k = keys[i]
                if k == key or k <= 0:
                    break
            if k == key:
                match = codes[i]
                continue
        match = c
        codes[i] = next_code
        keys[i] = key
        next_code += 1
        if next_code == ceiling:
            return pos
    return None


codes = [0] * SLOT_COUNT


def text(rng, n):
    words = b"the of and to in is that for it as was with be by on frozen table chain segment".split()
    out = bytearray()
    while len(out) < n:
        out += b" ".join(rng.choice(words) for _ in range(rng.randint(2, 12))) + b"\n"
    return bytes(out[:n])


def calibrated_fill(maxbits, block_mode, target, rng_seed):
    """A run of zeros, then noise: the zeros' length is searched so that the fill lands on target."""
    noise = random.Random(rng_seed).randbytes(40000)
    lo, hi = 0, target
    while lo < hi:
        z = (lo + hi) // 2
        at = fill_position(bytes(z) + noise, maxbits, block_mode)
        if at < target:
            lo = z + 1
        else:
            hi = z
    for z in sorted(range(max(0, lo - 12), lo + 12), key=lambda z: abs(z - lo)):
        data = bytes(z) + noise
        at = fill_position(data, maxbits, block_mode)
        if at == target:
            return data, at
    return data, at


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(14)
    files = {}
    for maxbits in (10, 12):
        for block_mode in (False, True):
            for d in (-2, -1, 0, 1, 2):
                data, at = calibrated_fill(maxbits, block_mode, BUFFER + d, 100 + d)
                if at == BUFFER + d:
                    files[f'fill-b{maxbits}-{"block" if block_mode else "C"}{d:+d}'] = data + text(rng, 30000)
    runs = bytearray()
    while len(runs) < 600_000:
        runs += text(rng, rng.randint(100, 6000))
        kind = rng.randrange(3)
        n = rng.randint(1000, 20000)
        if kind == 0:
            runs += bytes([rng.randrange(256)]) * n
        elif kind == 1:
            runs += (b'abc' * n)[:n]
        else:
            runs += (bytes(rng.randrange(256) for _ in range(rng.randint(2, 9))) * n)[:n]
    files['runs-600k'] = bytes(runs)
    nomeet = bytearray()
    while len(nomeet) < 600_000:
        nomeet += text(rng, rng.randint(4000, 9000))
        nomeet += bytes(rng.randint(4000, 9000))
    files['nomeet-600k'] = bytes(nomeet)
    crlf = bytearray()
    while len(crlf) < 400_000:
        crlf += text(rng, rng.randint(0, 12)).replace(b'\n', b'') + b'\r\n'
        if rng.random() < 0.05:
            crlf += b'\r'
    files['crlf-400k'] = bytes(crlf)
    resets = bytearray()
    while len(resets) < 600_000:
        resets += text(rng, rng.randint(10000, 40000))
        resets += rng.randbytes(rng.randint(2000, 30000))
    files['resets-600k'] = bytes(resets)
    rng = random.Random(25)

    def runs_among_text(n, lengths, run_bytes, text_max):
        out = bytearray()
        while len(out) < n:
            if text_max:
                out += text(rng, rng.randint(1, text_max))
            out += bytes([rng.choice(run_bytes)]) * max(1, rng.choice(lengths) + rng.randint(-1, 1))
        return bytes(out)

    files['runlen-900k'] = runs_among_text(900_000, (8, 16, 64, 2048, 32768), (0, 0, 0xFF, 0x20), 300)
    files['longrun-8m'] = bytes(7_400_000) + runs_among_text(600_000, (3840, 7680, 11520), (0,), 200)
    files['lfruns-700k'] = text(rng, 60000) + runs_among_text(640_000, (9, 2048, 20000), (0x0A,), 2000)
    key0 = bytearray(b'\x10\x01\x20\x02')
    while len(key0) < 300_000:
        c = rng.randint(1, 15)
        if rng.randrange(3) == 0:
            key0 += bytes([c * 16, c])
        key0 += bytes(rng.randint(1, 40)) + bytes([rng.randrange(256)])
    files['key0runs-300k'] = bytes(key0)
    for name, data in files.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)
        print(f'{name}: {len(data)} bytes')


if __name__ == '__main__':
    main()
