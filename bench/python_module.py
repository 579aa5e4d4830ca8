#!/usr/bin/env python3
"""The Python module's figures: morvek.decompress of a 5 MB stream against the command's
whole-process expansion of the same file, four threads expanding at once against one,
threads=0 against threads=1 on a stream ten times as large, and the process's resident memory
over 10,000 calls and 1,000 files opened and closed.

    python3 bench/python_module.py MORVEK_BINARY [RUNS]

Run with an interpreter that has the module installed (`pip install ./python`). The stream is
C and C++ headers from /usr/include, in byte-sorted path order, compressed at 12 bits until it
holds 5 MB; it is written to a temporary file, from which the command reads (standard output on
/dev/null). Times are medians of RUNS (default 9), the command's taken around its whole process
from this one."""
import io
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import morvek


def headers(limit):
    found = []
    for folder, _, files in os.walk("/usr/include"):
        found += [os.path.join(folder, name) for name in files if name.endswith((".h", ".hpp"))]
    data = bytearray()
    for path in sorted(found, key=os.fsencode):
        if not os.path.islink(path):
            with open(path, "rb") as f:
                data += f.read()
            if len(data) >= limit:
                break
    return bytes(data[:limit])


def five_mb_stream():
    size = 5_000_000
    text = headers(3 * size)
    stream = morvek.compress(text)
    while len(stream) > size:  # the cut keeps whole codes only by chance: cut the text instead
        text = text[:len(text) * size // len(stream)]
        stream = morvek.compress(text)
    return text, stream


def median_time(call, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times), min(times), max(times)


def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def main():
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    text, stream = five_mb_stream()
    print(f"stream {len(stream):,} B expanding to {len(text):,} B; python {sys.version.split()[0]}")
    assert morvek.decompress(stream) == text
    with tempfile.NamedTemporaryFile(suffix=".Z") as f:
        f.write(stream)
        f.flush()

        def command():
            with open(f.name, "rb") as source:
                subprocess.run([binary, "-d"], stdin=source, stdout=subprocess.DEVNULL, check=True)

        module = median_time(lambda: morvek.decompress(stream), runs)
        whole = median_time(command, runs)
    print(f"morvek.decompress  median {module[0] * 1000:.1f} ms (min {module[1] * 1000:.1f}, "
          f"max {module[2] * 1000:.1f})")
    print(f"morvek -d process  median {whole[0] * 1000:.1f} ms (min {whole[1] * 1000:.1f}, "
          f"max {whole[2] * 1000:.1f})")
    print(f"ratio module / command: {module[0] / whole[0]:.2f}")

    def threads(count):
        workers = [threading.Thread(target=morvek.decompress, args=(stream,)) for _ in range(count)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()

    one = median_time(lambda: threads(1), runs)[0]
    four = median_time(lambda: threads(4), runs)[0]
    print(f"threads: one {one * 1000:.1f} ms, four at once {four * 1000:.1f} ms, "
          f"ratio {four / one:.2f} (4.00 if they ran one after another)")

    # threads=: the same headers ten times over (about 40 MB of stream), on one thread and on
    # every core the process may run on, both ways.
    big = text * 10
    big_stream = morvek.compress(big)
    assert morvek.decompress(big_stream, threads=0) == big
    for name, call in (("decompress", lambda t: morvek.decompress(big_stream, threads=t)),
                       ("compress", lambda t: morvek.compress(big, threads=t))):
        alone = median_time(lambda: call(1), runs)[0]
        shared = median_time(lambda: call(0), runs)[0]
        print(f"{name} of {len(big):,} B: threads=1 {alone * 1000:.0f} ms, threads=0 "
              f"({len(os.sched_getaffinity(0))} cores) {shared * 1000:.0f} ms, "
              f"{alone / shared:.2f}x faster")

    small = text[:3000]
    small_stream = morvek.compress(small)

    def calls():
        morvek.decompress(small_stream)
        morvek.compress(small)

    def files():
        raw = io.BytesIO()
        with morvek.open(raw, "wb") as w:
            w.write(small)
        raw.seek(0)
        with morvek.open(raw) as r:
            r.read()

    for name, work, count in (("compress+decompress calls", calls, 10_000),
                              ("open/close cycles (write, read)", files, 1_000)):
        for _ in range(count // 10):
            work()
        readings = [resident()]
        for step in range(4):
            for _ in range(count // 4):
                work()
            readings.append(resident())
        print(f"{name} x{count}: resident KiB at each quarter " +
              " ".join(f"{r // 1024:,}" for r in readings) +
              f" (grown {(readings[-1] - readings[0]) // 1024:,} KiB)")


if __name__ == "__main__":
    main()
