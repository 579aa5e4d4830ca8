#!/usr/bin/env bash
# Benchmark of morvek against its peers; never part of the test suite.
#   bash bench/run.sh            speed table: MB/s both directions, ratios to peers, sizes, peak RSS,
#                                and expansion of 16-bit streams made by the test writer
#   bash bench/run.sh instructions [BINARY]
#                                instructions per byte (callgrind) on the first 2 MB of text and random
#   bash bench/run.sh scaling    MB/s and peak RSS against input size, 1 MB to 1 GB of text (12 and
#                                16 bits)
# Environment: RUNS (timed runs per command, default 7), CPU (core to pin to, default the last one),
# MORVEK (binary to measure instead of the Release build), MORVEK_ARGS (options for its
# compression, e.g. -C; expansion reads them from the header), INPUTS (corpus files for
# instructions, comma-separated, default text,random).
# The corpus is made once, by bench/make_corpus.py, into build-bench/corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$root/build-bench
mode=${1:-speed}

# What the measurements need besides the build; the corpus and the zlib peer come with bench/.
case $mode in
    speed) tools="taskset zstd lz4 /usr/bin/time" ;;
    instructions) tools="valgrind" ;;
    scaling) tools="taskset /usr/bin/time" ;;
    *) tools="" ;;
esac
for tool in $tools; do
    command -v "$tool" >/dev/null || {
        echo "bench: $tool is missing (Debian: apt-get install util-linux zstd lz4 time valgrind)" >&2
        exit 2
    }
done

if [ -z "${MORVEK:-}" ]; then
    cmake -S "$root" -B "$work/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEK_TESTS=OFF >/dev/null
    cmake --build "$work/release" >/dev/null
    MORVEK=$work/release/morvek
fi
# The test writer of 16-bit streams (on the corpus the bytes morvek -b 16 writes, and there for a
# MORVEK from before 16-bit compression too), built on its own: it is test code and never part of
# the program.
mkdir -p "$work"
if [ ! -x "$work/wide_writer" ] || [ "$root/tests/support/wide_writer.cpp" -nt "$work/wide_writer" ]; then
    g++ -std=c++20 -O2 -I "$root" -o "$work/wide_writer" \
        "$root/tests/support/wide_writer.cpp" "$root/tests/support/wide_writer_main.cpp"
fi
if [ ! -f "$work/corpus/MANIFEST" ]; then
    python3 "$root/bench/make_corpus.py" "$work/corpus"
fi

exec python3 "$root/bench/measure.py" "$mode" "${@:2}" --morvek "$MORVEK" --corpus "$work/corpus" \
    --zlib-filter "$root/bench/zlib_filter.py" --widewriter "$work/wide_writer" --work "$work" --runs "${RUNS:-7}" \
    "--morvek-args=${MORVEK_ARGS:-}" "--inputs=${INPUTS:-text,random}" \
    --cpu "${CPU:-$(( $(nproc) - 1 ))}"
