#!/usr/bin/env python3
"""Differential check of a tuned morvek against a baseline build: the same standard output,
standard error and exit status for compression and expansion of many inputs, valid and damaged.

    python3 bench/differential.py BASELINE TUNED [CORPUS_DIR] [--rounds N] [--stress DIR]
        [--jobs N] [--tuned-expand-args ARGS] [--bits LO-HI] [--readers]

--stress DIR adds every file of DIR (see bench/stress_inputs.py), compressed with all option
sets both through a pipe and with standard input read from the file itself.
Compressions where TUNED ends with status 0 and BASELINE with 2 (a larger result in filter mode)
are counted apart and compared on expansion all the same.
--tuned-expand-args gives TUNED's expansions more arguments (e.g. --recover): sound streams must
still expand the same. Differences on damaged variants are counted apart, and those where TUNED
only adds the report of a stream cut short (same output, status 1) apart again.
--bits LO-HI: the widths compressed with (default 9-12; 13-16 needs a baseline that writes them).
--readers: every variant is also read by both with -t and with -d --recover, which must agree.

Not part of the test suite: it needs a second binary built from an earlier commit."""
import argparse
import os
import random
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def run(binary, args, data):
    p = subprocess.run([binary] + args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.stdout, p.stderr, p.returncode


def run_from_file(binary, args, path):
    with open(path, 'rb') as f:
        p = subprocess.run([binary] + args, stdin=f, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.stdout, p.stderr, p.returncode


def generated_inputs(rng, corpus):
    yield 'empty', b''
    yield 'one', b'A'
    yield 'abab', b'ABABABA'
    yield 'nul-2', bytes(2)
    for n in (3839, 3840, 3841, 7681, 20000, 200_000, 1 << 20):
        yield f'nul-{n}', bytes(n)
    yield 'runs', b''.join(bytes([rng.randrange(256)]) * rng.randrange(1, 5000) for _ in range(400))
    for alphabet in (2, 3, 16, 256):
        for n in (1000, 50_000, 700_000):
            yield f'alpha{alphabet}-{n}', bytes(rng.randrange(alphabet) for _ in range(n))
    lines = b''.join(b'line %d of text\n' % rng.randrange(100) for _ in range(40_000))
    yield 'lines', lines
    yield 'crlf', lines.replace(b'\n', b'\r\n')
    if corpus:
        for name in ('text', 'binary', 'docs', 'random', 'zeros', 'mixed'):
            data = open(os.path.join(corpus, name), 'rb').read()
            yield f'{name}-whole', data
            for k in range(3):
                start = rng.randrange(len(data))
                yield f'{name}-slice{k}', data[start:start + rng.randrange(1, 3 << 20)]


def damaged(rng, stream, header_len):
    """Variants of a valid stream: flipped bytes, truncations, appended and spliced garbage."""
    body = len(stream) - header_len
    if body <= 0:
        yield stream + bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40)))
        return
    for _ in range(6):
        b = bytearray(stream)
        for _ in range(rng.choice((1, 1, 2, 5, 40))):
            b[header_len + rng.randrange(body)] = rng.randrange(256)
        yield bytes(b)
    for _ in range(3):
        yield stream[:header_len + rng.randrange(body)]
    yield stream + bytes([rng.randrange(256)])
    yield stream + bytes(rng.randrange(256) for _ in range(rng.randrange(2, 30)))
    cut = header_len + rng.randrange(body)
    yield stream[:cut] + bytes(rng.randrange(256) for _ in range(rng.randrange(1, 5000))) + stream[cut:]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('baseline')
    ap.add_argument('tuned')
    ap.add_argument('corpus', nargs='?')
    ap.add_argument('--rounds', type=int, default=1)
    ap.add_argument('--seed', type=int, default=6)
    ap.add_argument('--stress')
    ap.add_argument('--jobs', type=int, default=os.cpu_count())
    ap.add_argument('--tuned-expand-args', default='')
    ap.add_argument('--bits', default='9-12')
    ap.add_argument('--readers', action='store_true')
    args = ap.parse_args()
    low, high = (int(b) for b in args.bits.split('-'))
    tuned_extra = args.tuned_expand_args.split()
    rng = random.Random(args.seed)
    option_sets = []
    for bits in range(low, high + 1):
        for extra in ([], ['-C'], ['-n'], ['-a', '-v'], ['-C', '-n', '-v']):
            option_sets.append([f'-b{bits}'] + extra)
    jobs = []
    for _ in range(args.rounds):
        for name, data in generated_inputs(rng, args.corpus):
            opts = option_sets if len(data) < 300_000 else rng.sample(option_sets, 4)
            for o in opts:
                jobs.append((name, o, data, rng.randrange(1 << 30), None))
    if args.stress:
        for name in sorted(os.listdir(args.stress)):
            path = os.path.join(args.stress, name)
            data = open(path, 'rb').read()
            for o in option_sets:
                jobs.append((name, o, data, rng.randrange(1 << 30), None))
                jobs.append((name + '(file)', o, data, rng.randrange(1 << 30), path))

    def check(job):
        name, opts, data, seed, path = job
        local = random.Random(seed)
        failures = []
        if path:
            want = run_from_file(args.baseline, opts, path)
            got = run_from_file(args.tuned, opts, path)
        else:
            want = run(args.baseline, opts, data)
            got = run(args.tuned, opts, data)
        if want != got:
            # Filter mode now ends with status 0 once the whole output is written, larger or not:
            # counted apart, and the stream still compared on expansion.
            if not (want[:2] == got[:2] and want[2] == 2 and got[2] == 0):
                failures.append(f'compress {name} {opts}')
                return failures, 0, [0, 0, 0, 0]
            status_only = 1
        else:
            status_only = 0
        stream = want[0]
        expand_opts = ['-d'] + [o for o in opts if o.startswith('-b') or o in ('-n', '-C')]
        header_len = 0 if '-n' in opts and '-C' not in opts else 3
        count = 1
        damaged_counts = [0, 0, 0]  # damaged variants compared, differing, differing by a cut-short report only
        for k, variant in enumerate([stream] + list(damaged(local, stream, header_len))):
            count += 1
            want = run(args.baseline, expand_opts, variant)
            got = run(args.tuned, expand_opts + tuned_extra, variant)
            if k > 0:
                damaged_counts[0] += 1
            if args.readers:
                for reader in (['-t'], ['-d', '--recover']):
                    count += 1
                    reader_opts = reader + expand_opts[1:]
                    if run(args.baseline, reader_opts, variant) != run(args.tuned, reader_opts, variant):
                        failures.append(f'{" ".join(reader)} {name} {expand_opts[1:]} variant {k}')
            if want == got:
                continue
            if k == 0:
                failures.append(f'expand {name} {expand_opts} (sound stream)')
                continue
            damaged_counts[1] += 1
            if got[0] == want[0] and want[2] == 0 and got[2] == 1 and got[1] == want[1] + b'stdin: compressed data cut short\n':
                damaged_counts[2] += 1
            elif not tuned_extra:
                failures.append(f'expand {name} {expand_opts} variant of {len(variant)} bytes')
        back = run(args.tuned, expand_opts + tuned_extra, stream)
        if back[0] != data:
            failures.append(f'round trip {name} {opts}')
        return failures, count, damaged_counts + [status_only]

    failures, runs, totals = [], 0, [0, 0, 0, 0]
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for f, n, d in pool.map(check, jobs):
            failures += f
            runs += n
            totals = [a + b for a, b in zip(totals, d)]
    print(f'{len(jobs)} compressions, {runs} expansions compared, {len(failures)} differences')
    print(f'damaged variants: {totals[0]} compared, {totals[1]} expanded differently, '
          f'{totals[2]} of them only by the report of a stream cut short'
          + (' (not counted as differences)' if not tuned_extra else ' (differences on damaged variants not counted)'))
    print(f'compressions that differ only by status 0 for 2 (a larger result in filter mode): {totals[3]} (not counted)')
    for f in failures[:20]:
        print('  ' + f)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
