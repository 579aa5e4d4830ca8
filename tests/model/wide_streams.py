#!/usr/bin/env python3
"""Streams of 9 to 16 bits made by two writers apart from the program: encode_wide in lzw_model.py
and the C++ test writer (tests/support/wide_writer). Both must give the same bytes, morvek must
expand them back to the input (in filter mode, and headerless with -d -n -b), and at 13 to 16 bits
morvek's own compression must give those bytes too, with and without a header. Block-mode streams
of the mixed input must hold resets at every width.

Usage: wide_streams.py MORVEK_BINARY WIDE_WRITER [--long]
The quick set covers every width and mode on inputs from 0 bytes to about 1 MB; --long sends
tens of MB through the C++ writer and morvek at 13 to 16 bits, both ways.
"""

import hashlib
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lzw_model  # noqa: E402
from compare_streams import binary_like, mix, random_bytes, text_like  # noqa: E402


def runs(n, seed):
    """Long runs of one byte value, with a few odd bytes between them: long strings, few codes."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += bytes([rng.choice((0, 0x20, 0xFF))]) * rng.randint(1, 200000)
        out += rng.randbytes(rng.randint(0, 3))
    return bytes(out[:n])


KINDS = {"text": text_like, "binary": binary_like, "mixed": mix, "random": random_bytes, "runs": runs}


def writer_args(bits, block_mode, header=True):
    return ["-b", str(bits)] + ([] if block_mode else ["-C"]) + ([] if header else ["-n"])


def expand(binary, stream, args=("-d",)):
    run = subprocess.run([binary, *args], input=stream, capture_output=True)
    return run.stdout, run.stderr, run.returncode


def compress(binary, data, args):
    run = subprocess.run([binary, *args], input=data, capture_output=True)
    return run.stdout, run.stderr


def quick(binary, writer):
    problems = []
    cases = 0
    sizes = {"text": (0, 1, 2, 1000, 300000), "binary": (1, 5000, 300000), "mixed": (900000,),
             "random": (1, 3, 70000), "runs": (1, 100, 600000)}
    inputs = {(kind, n): KINDS[kind](n, n + 17) for kind in KINDS for n in sizes[kind]}
    for bits in range(9, 17):
        for block_mode in (True, False):
            for (kind, n), data in inputs.items():
                cases += 1
                label = f"{kind} {n} bytes, {bits} bits{'' if block_mode else ' -C'}"
                run = lzw_model.Run()
                stream = lzw_model.encode_wide(run, data, bits, block_mode)
                made = subprocess.run([writer] + writer_args(bits, block_mode), input=data,
                                      capture_output=True).stdout
                if made != stream:
                    problems.append(f"{label}: the two writers differ ({len(made)} and {len(stream)} bytes)")
                    continue
                if stream[:3] != bytes([0x1F, 0x9D, bits | (0x80 if block_mode else 0)]):
                    problems.append(f"{label}: header {stream[:3].hex()}")
                if kind == "mixed" and block_mode and run.events["resets"] == 0:
                    problems.append(f"{label}: no reset code in the stream")
                out, err, status = expand(binary, stream)
                if (out, err, status) != (data, b"", 0):
                    problems.append(f"{label}: expanded to {len(out)} bytes, status {status}, {err!r}")
                if bits >= 13:
                    for header in (True, False) if block_mode else (True,):
                        made, err = compress(binary, data, writer_args(bits, block_mode, header))
                        if made != (stream if header else stream[3:]) or err:
                            problems.append(f"{label}{'' if header else ' -n'}: morvek wrote {len(made)} bytes, "
                                            f"the writers {len(stream)}, {err!r}")
                if block_mode and n > 0 and kind in ("text", "mixed"):
                    out, err, status = expand(binary, stream[3:], ("-d", "-n", "-b", str(bits)))
                    if (out, err, status) != (data, b"", 0):
                        problems.append(f"{label}: headerless with -d -n -b {bits}: {len(out)} bytes, "
                                        f"status {status}, {err!r}")
    return cases, problems


def long_set(binary, writer):
    problems = []
    cases = 0
    big = {"text": text_like(24_000_000, 5), "mixed": mix(20_000_000, 6),
           "random": random_bytes(12_000_000, 7), "runs": runs(40_000_000, 8)}
    for bits in range(13, 17):
        for block_mode in (True, False):
            for kind, data in big.items():
                cases += 1
                label = f"{kind} {len(data)} bytes, {bits} bits{'' if block_mode else ' -C'}"
                stream = subprocess.run([writer] + writer_args(bits, block_mode), input=data,
                                        capture_output=True).stdout
                out, err, status = expand(binary, stream)
                if status != 0 or err or hashlib.sha256(out).digest() != hashlib.sha256(data).digest():
                    problems.append(f"{label}: expanded to {len(out)} bytes, status {status}, {err!r}")
                made, err = compress(binary, data, writer_args(bits, block_mode))
                if made != stream or err:
                    problems.append(f"{label}: morvek wrote {len(made)} bytes, the writer {len(stream)}, {err!r}")
    return cases, problems


def main():
    binary, writer = sys.argv[1], sys.argv[2]
    cases, problems = (long_set if "--long" in sys.argv[3:] else quick)(binary, writer)
    for problem in problems:
        print(problem)
    print(f"{cases} streams, {len(problems)} problems")
    return 1 if problems or cases == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
