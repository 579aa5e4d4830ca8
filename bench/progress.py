#!/usr/bin/env python3
"""Cost of the progress line: wall time of morvek -v with standard error on a file and on a
pseudo-terminal, for each binary given, compression and expansion, never part of the tests.

    python3 bench/progress.py [--cpu N] [--runs N] [--copies N] [--expand-copies N] CORPUS_TEXT BINARY...

Compression reads CORPUS_TEXT repeated --copies times, expansion the first binary's stream of it
repeated --expand-copies times: each long enough for the line to show for most of the run (it
appears after a second of work). Every run is
pinned with taskset, standard input from the file, standard output on /dev/null; the order of the
binaries rotates from run to run. Prints the median MB/s (slowest-fastest) per binary and case,
by wall time and by the process's CPU time (user + system), and the most carriage returns any run
wrote to standard error (each redraw of the line writes one; on a terminal a line end adds one)."""
import argparse
import os
import pty
import select
import statistics
import subprocess
import time


def timed(cmd, stdin_path, stderr_on_terminal):
    with open(stdin_path, "rb") as src, open(os.devnull, "wb") as sink:
        if stderr_on_terminal:
            master, slave = pty.openpty()
            start = time.perf_counter()
            proc = subprocess.Popen(cmd, stdin=src, stdout=sink, stderr=slave)
            os.close(slave)
            shown = b""
            while True:
                ready, _, _ = select.select([master], [], [])
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            _, _, usage = os.wait4(proc.pid, 0)
            proc.returncode = 0
            elapsed = time.perf_counter() - start
            os.close(master)
        else:
            with open(os.path.join(args.work, "stderr.txt"), "wb") as err:
                start = time.perf_counter()
                proc = subprocess.Popen(cmd, stdin=src, stdout=sink, stderr=err)
                _, _, usage = os.wait4(proc.pid, 0)
                proc.returncode = 0
                elapsed = time.perf_counter() - start
            with open(os.path.join(args.work, "stderr.txt"), "rb") as err:
                shown = err.read()
    return elapsed, usage.ru_utime + usage.ru_stime, shown


parser = argparse.ArgumentParser()
parser.add_argument("--cpu", default="11")
parser.add_argument("--runs", type=int, default=5)
parser.add_argument("--copies", type=int, default=50)
parser.add_argument("--expand-copies", type=int, default=150)
parser.add_argument("--work", default="build-bench")
parser.add_argument("text")
parser.add_argument("binaries", nargs="+")
args = parser.parse_args()

os.makedirs(args.work, exist_ok=True)
plain = os.path.join(args.work, "progress-input")
long_plain = os.path.join(args.work, "progress-long-input")
packed = os.path.join(args.work, "progress-long-input.Z")
with open(args.text, "rb") as f:
    data = f.read()
for path, copies in ((plain, args.copies), (long_plain, args.expand_copies)):
    with open(path, "wb") as f:
        for _ in range(copies):
            f.write(data)
with open(long_plain, "rb") as src, open(packed, "wb") as dst:
    subprocess.run([args.binaries[0]], stdin=src, stdout=dst, check=True)
sizes = {"compress": os.path.getsize(plain), "expand": os.path.getsize(long_plain)}
os.remove(long_plain)

cases = [("compress", [], plain), ("expand", ["-d"], packed)]
results = {}
for run in range(args.runs):
    order = args.binaries[run % len(args.binaries):] + args.binaries[:run % len(args.binaries)]
    for name, extra, path in cases:
        for on_terminal in (False, True):
            for binary in order:
                cmd = ["taskset", "-c", args.cpu, binary, "-v"] + extra
                elapsed, cpu, shown = timed(cmd, path, on_terminal)
                key = (name, on_terminal, binary)
                results.setdefault(key, []).append(sizes[name] / 1e6 / elapsed)
                results.setdefault(key + ("cpu",), []).append(sizes[name] / 1e6 / cpu)
                results.setdefault(key + ("lines",), []).append(shown.count(b"\r"))

print(f"input {sizes['compress']} bytes to compress, {sizes['expand']} expanded; MB/s of the uncompressed size, "
      f"median of {args.runs} (slowest-fastest), cpu {args.cpu}")
print("| direction | standard error | binary | MB/s (wall) | MB/s (CPU time) | carriage returns written |")
print("|---|---|---|---|---|---|")
for name, _, _ in cases:
    for on_terminal in (False, True):
        for binary in args.binaries:
            speeds = results[(name, on_terminal, binary)]
            cpu = results[(name, on_terminal, binary, "cpu")]
            lines = results[(name, on_terminal, binary, "lines")]
            print(f"| {name} | {'terminal' if on_terminal else 'file'} | {binary} | "
                  f"{statistics.median(speeds):.1f} ({min(speeds):.1f}-{max(speeds):.1f}) | "
                  f"{statistics.median(cpu):.1f} ({min(cpu):.1f}-{max(cpu):.1f}) | {max(lines)} |")
