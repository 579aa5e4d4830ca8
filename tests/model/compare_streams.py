"""Runs morvek as a compressing filter on generated inputs and compares its standard output,
standard error and exit status byte for byte with the reference model in lzw_model.py.

Usage: compare_streams.py MORVEK_BINARY [--long]
The quick set covers small and medium inputs with many option sets; --long runs inputs of
several MB (past the 8 MiB point where the ratio watch changes form) with fewer option sets.
"""

import functools
import multiprocessing
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lzw_model  # noqa: E402

WORDS = (b"the of and to in is that for it as was with be by on not he this are or his from "
         b"at which but have an they you were her she there been one all we their has would "
         b"when if so no will more out up into do any your what some can only other time new "
         b"compression dictionary stream header buffer group width table probe ratio reset "
         b"0 1 2 3 42 1985 MS-DOS README.TXT C:\\BIN\\MORVEK.EXE ;; {} () [] -- == ++").split()


def text_like(n, seed):
    rng = random.Random(seed)
    weights = [1.0 / (k + 1) for k in range(len(WORDS))]
    out = bytearray()
    while len(out) < n:
        line = rng.choices(WORDS, weights, k=rng.randint(3, 14))
        out += b" ".join(line) + (b".\n" if rng.random() < 0.3 else b"\n")
    return bytes(out[:n])


def binary_like(n, seed):
    """Records of counters, small numbers and zero padding, with a few noisy fields."""
    rng = random.Random(seed)
    out = bytearray()
    k = 0
    while len(out) < n:
        out += k.to_bytes(4, "little")
        out += (rng.randint(0, 300)).to_bytes(2, "little")
        out += bytes(rng.choice((2, 6, 10)))
        out += rng.randbytes(rng.randint(0, 3))
        out += b"\xff\xfe" if k % 7 == 0 else b"\x00\x01"
        k += 3
    return bytes(out[:n])


def random_bytes(n, seed):
    return random.Random(seed).randbytes(n)


def mix(n, seed):
    """Blocks of text and of random bytes: the ratio falls at each random block, which makes the
    encoder reset its full dictionary."""
    rng = random.Random(seed)
    out = bytearray()
    part = 0
    while len(out) < n:
        if part % 2 == 0:
            out += text_like(rng.randint(20000, 200000), rng.getrandbits(32))
        else:
            out += random_bytes(rng.randint(5000, 60000), rng.getrandbits(32))
        part += 1
    return bytes(out[:n])


def nul_then_text(n, seed):
    """Long NUL runs between text: key 0 entries sit in the table among others."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += bytes(rng.randint(1, 3000))
        out += text_like(rng.randint(1, 3000), rng.getrandbits(32))
        out += rng.randbytes(rng.randint(0, 40))
    return bytes(out[:n])


def key0_mix(n, seed):
    """NUL pairs among pairs 16c c, whose entries take the NUL pair's first slot (0): the NUL
    pair's entry then lies elsewhere, where other keys' probes stop on it and overwrite it."""
    rng = random.Random(seed)
    out = bytearray(b"\x10\x01")
    while len(out) < n:
        t = rng.random()
        if t < 0.25:
            out += bytes(rng.randint(2, 6))
        elif t < 0.45:
            c = rng.randint(1, 15)
            out += bytes([c * 16, c])
        elif t < 0.75:
            out += rng.randbytes(rng.randint(1, 8))
        else:
            out += text_like(rng.randint(5, 60), rng.getrandbits(32))
    return bytes(out[:n])


def text_and_runs(n, seed):
    """Text with runs of zeros and of short patterns, most of them longer than the encoder's parse
    segments, so that parses started inside them never meet the true one."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += text_like(rng.randint(3000, 9000), rng.getrandbits(32))
        run = rng.randint(1100, 9000)
        out += bytes(run) if rng.random() < 0.5 else (b"xyz" * run)[:run]
    return bytes(out[:n])


def short_crlf_lines(n, seed):
    """Short CR LF lines with a stray CR now and then: with -a line ends count twice wherever the
    encoder's parse segments cut them."""
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += text_like(rng.randint(0, 14), rng.getrandbits(32)).replace(b"\n", b" ") + b"\r\n"
        if rng.random() < 0.05:
            out += b"\r"
    return bytes(out[:n])


# The pair 0x10 0x01 takes slot 0, so the NUL pair goes to slot 5002; the pair 0x15 0x9D first
# meets the slot of 0x05 0x9C, then probes to 5002, stops on key 0 and overwrites it; the next
# NUL pair no longer finds its entry.
KEY0_PROBE = b"\x10\x01\x00\x00\x05\x9c\x15\x9d\x00\x00\x00\x00\x10\x01\x00\x00"

QUICK_INPUTS = {
    "empty": lambda: b"",
    "one-byte": lambda: b"A",
    "one-nul": lambda: b"\x00",
    "ABABABA": lambda: b"ABABABA",
    "two-nuls": lambda: b"\x00\x00",
    "nul-run-5000": lambda: bytes(5000),
    "nul-run-70000": lambda: bytes(70000),
    "key0-probe": lambda: KEY0_PROBE * 3,
    # 256 distinct pairs: one code per byte, so 257 codes in all for the 257-byte input.
    "codes-256": lambda: bytes(range(256)),
    "codes-257": lambda: bytes(range(256)) + b"\x00",
    "codes-258": lambda: bytes(range(256)) + b"\x00\x02",
    "key0-mix-20k": lambda: key0_mix(20000, 8),
    "key0-mix-200k": lambda: key0_mix(200000, 9),
    "text-3k": lambda: text_like(3000, 1),
    "text-200k": lambda: text_like(200000, 2),
    "lf-heavy-50k": lambda: b"\n" + (b"a\n\n\nbc\n" * 8000),
    "binary-150k": lambda: binary_like(150000, 3),
    "random-1k": lambda: random_bytes(1000, 4),
    "random-120k": lambda: random_bytes(120000, 5),
    "nul-text-300k": lambda: nul_then_text(300000, 6),
    "mix-600k": lambda: mix(600000, 7),
    "text-runs-300k": lambda: text_and_runs(300000, 17),
    "crlf-lines-200k": lambda: short_crlf_lines(200000, 18),
}

LONG_INPUTS = {
    "text-16m": lambda: text_like(16 << 20, 11),
    "mix-12m": lambda: mix(12 << 20, 12),
    "nul-run-20m": lambda: bytes(20 << 20),
    "nul-text-9m": lambda: nul_then_text(9 << 20, 13),
    "key0-mix-4m": lambda: key0_mix(4 << 20, 16),
    "binary-6m": lambda: binary_like(6 << 20, 14),
    "random-3m": lambda: random_bytes(3 << 20, 15),
}

# Every input gets these: the widths, no block mode, no header, their mixes, statistics.
CORE_OPTIONS = [
    [], ["-v"], ["-b9", "-v"], ["-b10", "-v"], ["-b", "11", "-v"], ["-b12", "-v"],
    ["-C", "-v"], ["-Cvb9"], ["-C", "-b10"], ["-n", "-v"], ["-nvb9"], ["-n", "-C", "-v"],
    ["-a", "-v"], ["-b13", "-v"], ["-b", "14", "-C"], ["-b15", "-n"], ["-b16", "-v"], ["-Cb16", "-v"],
    ["-ab16", "-v"],
]
# Small inputs also get the rest of the option forms that touch a filter compression.
EXTRA_OPTIONS = [
    ["-c", "-v"], ["-vc"], ["-q"], ["-vq"], ["-qv", "-Cb11"], ["-V"], ["-Vv", "-b9"],
    ["-b", " +10", "-v"], ["-b65545", "-v"], ["-b32768", "-v"], ["-b", "-d", "-v"],
    ["-bv"], ["-b99", "-v"], ["-", "-v"], ["-fFN", "-v"], ["-aCn", "-v"], ["-nb11", "-a"],
]
LONG_OPTIONS = [["-v"], ["-b9", "-v"], ["-b11", "-v"], ["-C", "-v"], ["-Cnb10", "-v"],
                ["-a", "-b10", "-v"], ["-b16", "-v"]]


@functools.lru_cache(maxsize=2)
def input_data(table, name):
    return (LONG_INPUTS if table == "long" else QUICK_INPUTS)[name]()


def first_difference(a, b):
    for k in range(min(len(a), len(b))):
        if a[k] != b[k]:
            return k
    return min(len(a), len(b))


def run_case(case):
    binary, table, name, args = case
    data = input_data(table, name)
    proc = subprocess.run([binary] + args, input=data, capture_output=True)
    want_out, want_err, want_status, events = lzw_model.filter_run(args, data, with_events=True)
    problems = []
    if proc.stdout != want_out:
        problems.append("stdout differs at byte %d (got %d bytes, want %d)"
                        % (first_difference(proc.stdout, want_out), len(proc.stdout),
                           len(want_out)))
    if proc.stderr != want_err.encode():
        problems.append("stderr %r, want %r" % (proc.stderr[:300], want_err[:300]))
    if proc.returncode != want_status:
        problems.append("status %d, want %d" % (proc.returncode, want_status))
    return name, args, len(data), problems, events


def main():
    binary = sys.argv[1]
    long_run = "--long" in sys.argv[2:]
    cases = []
    if long_run:
        for name in LONG_INPUTS:
            cases += [(binary, "long", name, args) for args in LONG_OPTIONS]
    else:
        for name in QUICK_INPUTS:
            options = CORE_OPTIONS
            if name in ("empty", "one-byte", "ABABABA", "codes-257", "text-3k", "mix-600k"):
                options = CORE_OPTIONS + EXTRA_OPTIONS
            cases += [(binary, "quick", name, args) for args in options]
    # Cases of one input run next to each other, so each worker makes that input once.
    with multiprocessing.Pool(len(os.sched_getaffinity(0))) as pool:
        results = pool.map(run_case, cases, chunksize=1 if long_run else 4)

    failures = 0
    total_bytes = 0
    seen = {}
    for name, args, size, problems, events in results:
        total_bytes += size
        for key, count in events.items():
            seen[key] = seen.get(key, 0) + count
        widths = lzw_model.filter_settings(args)
        if widths and events["resets"]:
            seen["resets at %d bits" % widths["maxbits"]] = 1
        for p in problems:
            failures += 1
            print("FAIL %s %r: %s" % (name, args, p))
    print("%d cases, %d input bytes in all, %d failures" % (len(cases), total_bytes, failures))
    print("paths reached: %s" % ", ".join("%s %d" % kv for kv in sorted(seen.items())))

    # The inputs must keep reaching the paths that decide the bytes, or agreement means little.
    wanted = ["resets", "probe_stopped_on_key0", "key0_overwritten"]
    wanted += ["resets at %d bits" % b for b in (9, 10, 11, 12, 16)]
    # The long run's options hold one wide width alone.
    if not long_run:
        wanted.append("resets at 13 bits")
    if long_run:
        wanted.append("shifted_ratio")
    missing = [w for w in wanted if not seen.get(w)]
    if missing:
        print("inputs no longer reach: %s" % ", ".join(missing))
        failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
