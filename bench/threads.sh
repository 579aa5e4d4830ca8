#!/usr/bin/env bash
# Threads against one, paired: each comparison runs its two commands in turn, RUNS times each, on
# the same cores (taskset), and prints the medians of wall time and peak resident memory and the
# median of the pairs' time ratios. Wall time is taken around each process with a precise clock
# (the runs take tens of milliseconds); peak memory in one more run of each under GNU time, as a
# process forked from Python would count Python's pages as its own.
#
#   bash bench/threads.sh MORVEK CORPUS_DIR [THREADS [CORES]]
#
# CORPUS_DIR is bench/make_corpus.py's; the 200 MB input is its text ten times over. THREADS
# (default 14) is the -T of the threaded side; CORES (a taskset list, default 1 to THREADS) the
# cores both sides run on. RUNS sets the pairs (default 9). An output file is removed before each
# run, outside the timing, so that no run pays for freeing the one before.
set -euo pipefail
morvek=$(realpath "$1")
corpus=$(realpath "$2")
threads=${3:-14}
cores=${4:-1-$threads}
runs=${RUNS:-9}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for k in 1 2 3 4 5 6 7 8 9 10; do cat "$corpus/text"; done > "$work/text200"
"$morvek" -c "$work/text200" > "$work/text200.Z"
"$morvek" -C -c "$work/text200" > "$work/text200.C.Z"
"$morvek" -b16 -c "$work/text200" > "$work/text200.16.Z"

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$morvek" "$work" "$threads" "$cores" "$runs" <<'EOF'
import os, statistics, subprocess, sys, time

morvek, work, threads, cores, runs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
text, Z, CZ, WZ = (os.path.join(work, n) for n in ("text200", "text200.Z", "text200.C.Z", "text200.16.Z"))
out = os.path.join(work, "out")
T = "-T" + threads


def once(args, to_file, prefix=()):
    """Wall seconds of one run, its output to /dev/null or a fresh file."""
    if to_file and os.path.exists(out):
        os.unlink(out)
    with open(out if to_file else os.devnull, "wb") as sink:
        start = time.perf_counter()
        done = subprocess.run(list(prefix) + ["taskset", "-c", cores, morvek] + args, stdout=sink,
                              stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed: morvek %s" % " ".join(args))
    return wall


def peak(args, to_file):
    """Peak resident MiB of one run."""
    kept = os.path.join(work, "peak")
    once(args, to_file, ["/usr/bin/time", "-f", "%M", "-o", kept])
    with open(kept) as f:
        return int(f.read().split()[-1]) / 1024


def compare(label, a, b, to_file=False):
    pairs = [(once(a, to_file), once(b, to_file)) for _ in range(runs)]
    ratio = statistics.median(p[1] / p[0] for p in pairs)
    print("%-30s %7.4f s %6.1f MiB | %7.4f s %6.1f MiB | %5.2fx" %
          (label, statistics.median(p[0] for p in pairs), peak(a, to_file),
           statistics.median(p[1] for p in pairs), peak(b, to_file), ratio), flush=True)


print("cores %s, %d pairs; comparison        %s (wall, peak) | -T1 or serial | speed-up" %
      (cores, runs, T))
compare("-d to /dev/null", [T, "-dc", Z], ["-T1", "-dc", Z])
compare("-t", [T, "-t", Z], ["-T1", "-t", Z])
compare("-C stream, -d", [T, "-dc", CZ], ["-T1", "-dc", CZ])
compare("16-bit stream, -d", [T, "-dc", WZ], ["-T1", "-dc", WZ])
compare("-d into a file", [T, "-dc", Z], ["-T1", "-dc", Z], to_file=True)
compare("no -T against -T1, -d", ["-dc", Z], ["-T1", "-dc", Z])
compare("compression against serial", [T, "-c", text], ["-c", text])
EOF
m=$morvek
for t in 1 3 "$threads"; do "$m" -T"$t" -c "$work/text200" > "$work/pieced.$t.Z"; done
cmp "$work/pieced.1.Z" "$work/pieced.3.Z" && cmp "$work/pieced.1.Z" "$work/pieced.$threads.Z" &&
    echo "pieced stream the same for -T 1, 3 and $threads"
"$m" -T1 -dc "$work/pieced.1.Z" | cmp - "$work/text200" && echo "pieced stream expanded exactly by -T 1"
echo "pieced / serial size: $(python3 -c "import os,sys; print('%.4f' % (os.path.getsize(sys.argv[1]) / os.path.getsize(sys.argv[2])))" \
    "$work/pieced.1.Z" "$work/text200.Z")"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
