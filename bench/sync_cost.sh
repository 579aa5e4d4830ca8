#!/usr/bin/env bash
# Cost per file of replacing many small files in one run, the syncing included: each binary
# compresses COUNT files of SIZE bytes of text in place with one command, then expands them again,
# in a folder on the disk the repository lives on (not /tmp, which may be held in memory). Prints
# the median wall time per file over RUNS runs; never part of the test suite.
#   bash bench/sync_cost.sh [BINARY...]     (default: build/morvek)
# Environment: COUNT (default 1000), SIZE (default 4096), RUNS (default 5), CPUS (cores to pin to,
# default the last one), WORK (folder for the files, default build-bench/sync).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
count=${COUNT:-1000}
size=${SIZE:-4096}
runs=${RUNS:-5}
cpus=${CPUS:-$(( $(nproc) - 1 ))}
work=${WORK:-$root/build-bench/sync}
[ $# -gt 0 ] || set -- "$root/build/morvek"

seed=$(mktemp)
trap 'rm -f "$seed"' EXIT
seq 1 "$size" | tr '\n' ' ' >"$seed"
truncate -s "$size" "$seed"

echo "| binary | files | bytes each | compress ms/file | expand ms/file |"
echo "|---|---|---|---|---|"
for binary in "$@"; do
    binary=$(realpath "$binary")
    pack=() unpack=()
    for run in $(seq 1 "$runs"); do
        rm -rf "$work" && mkdir -p "$work"
        for k in $(seq 1 "$count"); do cp "$seed" "$work/f$k"; done
        sync
        start=$(date +%s%N)
        (cd "$work" && taskset -c "$cpus" "$binary" -f f*)
        middle=$(date +%s%N)
        (cd "$work" && taskset -c "$cpus" "$binary" -d f*.Z)
        end=$(date +%s%N)
        pack+=($(( (middle - start) / count )))
        unpack+=($(( (end - middle) / count )))
    done
    median() { printf '%s\n' "$@" | sort -n | sed -n "$(( ($# + 1) / 2 ))p"; }
    printf '| %s | %d | %d | %.3f | %.3f |\n' "$binary" "$count" "$size" \
        "$(median "${pack[@]}")e-6" "$(median "${unpack[@]}")e-6"
done
rm -rf "$work"
