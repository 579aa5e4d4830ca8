#!/usr/bin/env bash
# Threads against one, paired: each comparison runs the two commands in turn, RUNS times each, on
# the same cores (taskset), and prints the medians of wall time and peak resident memory and the
# median of the pairs' time ratios (GNU time's figures).
#
#   bash bench/threads.sh MORVEK CORPUS_DIR [THREADS]
#
# CORPUS_DIR is bench/make_corpus.py's; the 200 MB input is its text ten times over. THREADS
# (default 14) is also the count of cores used: 1 to THREADS. RUNS sets the pairs (default 5).
set -euo pipefail
morvek=$(realpath "$1")
corpus=$(realpath "$2")
threads=${3:-14}
runs=${RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=1-$threads

for k in 1 2 3 4 5 6 7 8 9 10; do cat "$corpus/text"; done > "$work/text200"
"$morvek" -c "$work/text200" > "$work/text200.Z"
"$morvek" -C -c "$work/text200" > "$work/text200.C.Z"
"$morvek" -b16 -c "$work/text200" > "$work/text200.16.Z"

# One run: wall seconds and peak KiB of the command line given as a string.
once() {
    /usr/bin/time -f '%e %M' -o "$work/time" taskset -c "$cores" sh -c "$1" >/dev/null 2>&1
    cat "$work/time"
}

compare() {
    local label=$1 a=$2 b=$3
    local pairs=()
    for ((k = 0; k < runs; k++)); do
        pairs+=("$(once "$a") $(once "$b")")
    done
    printf '%s\n' "${pairs[@]}" | python3 -c '
import statistics, sys
rows = [list(map(float, line.split())) for line in sys.stdin]
med = lambda i: statistics.median(r[i] for r in rows)
ratio = statistics.median(r[2] / r[0] for r in rows if r[0] > 0)
print("%-34s %7.3f s %7.1f MiB | %7.3f s %7.1f MiB | %5.2fx" % (
    sys.argv[1], med(0), med(1) / 1024, med(2), med(3) / 1024, ratio))' "$label"
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "comparison                          -T $threads (wall, peak) | -T 1 or serial | speed-up"
m=$morvek
compare "-d to /dev/null" "$m -T$threads -dc $work/text200.Z" "$m -T1 -dc $work/text200.Z"
compare "-t" "$m -T$threads -t $work/text200.Z" "$m -T1 -t $work/text200.Z"
compare "-C stream, -d" "$m -T$threads -dc $work/text200.C.Z" "$m -T1 -dc $work/text200.C.Z"
compare "16-bit stream, -d" "$m -T$threads -dc $work/text200.16.Z" "$m -T1 -dc $work/text200.16.Z"
compare "-d into a file" "$m -T$threads -dc $work/text200.Z > $work/out" \
    "$m -T1 -dc $work/text200.Z > $work/out"
compare "no -T against -T 1, -d" "$m -dc $work/text200.Z" "$m -T1 -dc $work/text200.Z"
compare "compression against serial" "$m -T$threads -c $work/text200" "$m -c $work/text200"
for t in 1 3 "$threads"; do "$m" -T"$t" -c "$work/text200" > "$work/pieced.$t.Z"; done
cmp "$work/pieced.1.Z" "$work/pieced.3.Z" && cmp "$work/pieced.1.Z" "$work/pieced.$threads.Z" &&
    echo "pieced stream the same for -T 1, 3 and $threads"
"$m" -T1 -dc "$work/pieced.1.Z" | cmp - "$work/text200" && echo "pieced stream expanded exactly by -T 1"
echo "pieced / serial size: $(python3 -c "import os,sys; print('%.4f' % (os.path.getsize(sys.argv[1]) / os.path.getsize(sys.argv[2])))" \
    "$work/pieced.1.Z" "$work/text200.Z")"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
