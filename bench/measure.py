#!/usr/bin/env python3
"""Timing harness behind bench/run.sh: runs morvek and its peers on the corpus, pinned to one CPU,
alternating the commands run after run, and prints Markdown tables of medians with their spread."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

FILES = ['text', 'binary', 'docs', 'random', 'zeros', 'mixed']


def tools(args):
    zp = ['python3', '-S', args.zlib_filter]
    return [
        ('morvek', [args.morvek] + args.morvek_args.split(), [args.morvek, '-d']),
        ('zstd -1', ['zstd', '-q', '-1', '--single-thread', '-c'], ['zstd', '-q', '-d', '-c']),
        ('lz4 -1', ['lz4', '-q', '-1', '-c'], ['lz4', '-q', '-d', '-c']),
        ('zlib 1', zp + ['c', '1'], zp + ['d']),
    ]


def wide_tool(args):
    """morvek expanding 16-bit streams, which it reads but does not write; the test writer makes
    them."""
    return ('morvek 16-bit', [args.widewriter, '-b', '16'], [args.morvek, '-d'])


def pinned(args, cmd):
    return ['taskset', '-c', str(args.cpu)] + cmd


def run_once(args, cmd, src, dst=os.devnull):
    with open(src, 'rb') as fin, open(dst, 'wb') as fout:
        start = time.perf_counter()
        subprocess.run(pinned(args, cmd), stdin=fin, stdout=fout, check=False)
        return time.perf_counter() - start


def peak_rss_kib(args, cmd, src):
    with tempfile.NamedTemporaryFile('r') as report, open(src, 'rb') as fin, \
            open(os.devnull, 'wb') as fout:
        subprocess.run(pinned(args, ['/usr/bin/time', '-f', '%M', '-o', report.name] + cmd),
                       stdin=fin, stdout=fout, check=False)
        return int(report.read().split()[-1])


def compressed_path(args, name, tool):
    return os.path.join(args.work, 'packed', f'{name}.{tool.replace(" ", "")}')


def prepare(args, names):
    os.makedirs(os.path.join(args.work, 'packed'), exist_ok=True)
    for name in names:
        src = os.path.join(args.corpus, name)
        for tool, comp, decomp in tools(args) + [wide_tool(args)]:
            dst = compressed_path(args, name, tool)
            with open(src, 'rb') as fin, open(dst, 'wb') as fout:
                subprocess.run(comp, stdin=fin, stdout=fout, check=False)
            back = subprocess.run(decomp, stdin=open(dst, 'rb'), stdout=subprocess.PIPE).stdout
            if back != open(src, 'rb').read():
                sys.exit(f'bench: {tool} does not give {name} back')


def spread(times, size):
    rates = sorted(size / t / 1e6 for t in times)
    med = statistics.median(rates)
    return med, rates[0], rates[-1]


def fmt(stat):
    med, lo, hi = stat
    return f'{med:.0f} ({lo:.0f}-{hi:.0f})'


def speed(args):
    names = FILES
    prepare(args, names)
    ts = tools(args)
    wide = wide_tool(args)
    times = {}
    for r in range(args.runs):
        # Each run starts the rotation at another command, so no command always runs first.
        order = ts[r % len(ts):] + ts[:r % len(ts)]
        for name in names:
            src = os.path.join(args.corpus, name)
            for k, (tool, comp, decomp) in enumerate(order):
                times.setdefault((name, tool, 'c'), []).append(run_once(args, comp, src))
                times.setdefault((name, tool, 'd'), []).append(
                    run_once(args, decomp, compressed_path(args, name, tool)))
                if k == r % len(order):
                    times.setdefault((name, wide[0], 'd'), []).append(
                        run_once(args, wide[2], compressed_path(args, name, wide[0])))
    rss = {}
    for name in names:
        for tool, comp, decomp in ts:
            rss[(name, tool, 'c')] = peak_rss_kib(args, comp, os.path.join(args.corpus, name))
            rss[(name, tool, 'd')] = peak_rss_kib(args, decomp, compressed_path(args, name, tool))
        rss[(name, wide[0], 'd')] = peak_rss_kib(args, wide[2], compressed_path(args, name, wide[0]))

    shown = f' (morvek {args.morvek_args})' if args.morvek_args else ''
    print(f'MB/s = input bytes / wall seconds; median of {args.runs} runs (slowest-fastest), '
          f'pinned to CPU {args.cpu}{shown}\n')
    for direction, title in (('c', 'Compression'), ('d', 'Expansion')):
        print(f'### {title}\n')
        head = '| file | ' + ' | '.join(t[0] for t in ts) + ' | ' + \
            ' | '.join(f'morvek / {t[0]}' for t in ts[1:]) + ' |'
        print(head)
        print('|' + '---|' * (1 + 2 * len(ts) - 1))
        for name in names:
            size = os.path.getsize(os.path.join(args.corpus, name))
            stats = {t[0]: spread(times[(name, t[0], direction)], size) for t in ts}
            ratios = [stats['morvek'][0] / stats[t[0]][0] for t in ts[1:]]
            print(f'| {name} | ' + ' | '.join(fmt(stats[t[0]]) for t in ts) + ' | ' +
                  ' | '.join(f'{x:.2f}' for x in ratios) + ' |')
        print()
    print('### Expansion of 16-bit streams (made by the test writer)\n')
    print('| file | 16-bit stream | morvek 16-bit | morvek 12-bit | zstd -1 | 16-bit / 12-bit | 16-bit / zstd -1 | peak RSS 16-bit, MiB |')
    print('|' + '---|' * 8)
    for name in names:
        size = os.path.getsize(os.path.join(args.corpus, name))
        packed = os.path.getsize(compressed_path(args, name, wide[0]))
        w = spread(times[(name, wide[0], 'd')], size)
        m = spread(times[(name, 'morvek', 'd')], size)
        z = spread(times[(name, 'zstd -1', 'd')], size)
        print(f'| {name} | {packed} ({100 * packed / size:.1f}%) | {fmt(w)} | {fmt(m)} | {fmt(z)} | '
              f'{w[0] / m[0]:.2f} | {w[0] / z[0]:.2f} | {rss[(name, wide[0], "d")] / 1024:.2f} |')
    print()
    print('### Compressed size (percent of input)\n')
    print('| file | input | ' + ' | '.join(t[0] for t in ts) + ' |')
    print('|' + '---|' * (2 + len(ts)))
    for name in names:
        size = os.path.getsize(os.path.join(args.corpus, name))
        cells = []
        for t in ts:
            packed = os.path.getsize(compressed_path(args, name, t[0]))
            cells.append(f'{packed} ({100 * packed / size:.1f}%)')
        print(f'| {name} | {size} | ' + ' | '.join(cells) + ' |')
    print('\n### Peak RSS, MiB (smallest-largest over the files)\n')
    print('| direction | ' + ' | '.join(t[0] for t in ts) + ' |')
    print('|' + '---|' * (1 + len(ts)))
    for direction, title in (('c', 'compress'), ('d', 'expand')):
        cells = []
        for t in ts:
            vals = [rss[(n, t[0], direction)] / 1024 for n in names]
            cells.append(f'{min(vals):.2f}-{max(vals):.2f}')
        print(f'| {title} | ' + ' | '.join(cells) + ' |')


def callgrind_total(out_file):
    for line in open(out_file):
        if line.startswith('totals:') or line.startswith('summary:'):
            return int(line.split()[1])
    raise RuntimeError(f'no totals in {out_file}')


def instructions(args):
    binaries = args.binaries or [args.morvek]
    base = os.path.join(args.work, 'instructions')
    os.makedirs(base, exist_ok=True)
    extra = args.morvek_args.split()
    shown = f' (compressed with {args.morvek_args})' if extra else ''
    print(f'Instructions per input byte (callgrind, whole process) on the first 2 MB{shown}\n')
    print('| input | direction | ' + ' | '.join(binaries) + ' |')
    print('|' + '---|' * (2 + len(binaries)))
    rows = {}
    for name in args.inputs.split(','):
        src = os.path.join(base, f'{name}-2MB')
        with open(os.path.join(args.corpus, name), 'rb') as fin, open(src, 'wb') as fout:
            fout.write(fin.read(2_000_000))
        for k, binary in enumerate(binaries):
            packed = f'{src}.{k}.Z'
            with open(src, 'rb') as fin, open(packed, 'wb') as fout:
                subprocess.run([binary, *extra], stdin=fin, stdout=fout, check=False)
            for direction, cmd, inp in (('compress', [binary, *extra], src), ('expand', [binary, '-d'], packed)):
                out_file = os.path.join(base, f'callgrind.{name}.{direction}.{k}')
                with open(inp, 'rb') as fin, open(os.devnull, 'wb') as fout:
                    subprocess.run(['valgrind', '--tool=callgrind', f'--callgrind-out-file={out_file}',
                                    *cmd], stdin=fin, stdout=fout, stderr=subprocess.DEVNULL, check=False)
                rows.setdefault((name, direction), []).append(callgrind_total(out_file) / 2_000_000)
    for (name, direction), vals in rows.items():
        print(f'| {name} | {direction} | ' + ' | '.join(f'{v:.2f}' for v in vals) + ' |')
    print(f'\nProfiles: {base}/callgrind.* (callgrind_annotate FILE)')


def scaling(args):
    base = os.path.join(args.work, 'scaling')
    os.makedirs(base, exist_ok=True)
    text = open(os.path.join(args.corpus, 'text'), 'rb').read()
    print(f'morvek on text repeated to size; MB/s median of runs (slowest-fastest), pinned to CPU {args.cpu}\n')
    print('| input | runs | compress MB/s | expand MB/s | peak RSS compress / expand, MiB | expand 16-bit MB/s | peak RSS 16-bit, MiB |')
    print('|---|---|---|---|---|---|---|')
    for mb in (1, 10, 100, 1000):
        src = os.path.join(base, f'text-{mb}MB')
        size = mb * 1_000_000
        if not os.path.exists(src) or os.path.getsize(src) != size:
            with open(src, 'wb') as fout:
                left = size
                while left:
                    piece = text[:left]
                    fout.write(piece)
                    left -= len(piece)
        packed = src + '.Z'
        wide = src + '.16.Z'
        with open(src, 'rb') as fin, open(packed, 'wb') as fout:
            subprocess.run([args.morvek], stdin=fin, stdout=fout, check=False)
        with open(src, 'rb') as fin, open(wide, 'wb') as fout:
            subprocess.run([args.widewriter, '-b', '16'], stdin=fin, stdout=fout, check=False)
        runs = args.runs if mb < 1000 else max(3, args.runs // 2)
        tc, td, tw = [], [], []
        for _ in range(runs):
            tc.append(run_once(args, [args.morvek], src))
            td.append(run_once(args, [args.morvek, '-d'], packed))
            tw.append(run_once(args, [args.morvek, '-d'], wide))
        rc = peak_rss_kib(args, [args.morvek], src) / 1024
        rd = peak_rss_kib(args, [args.morvek, '-d'], packed) / 1024
        rw = peak_rss_kib(args, [args.morvek, '-d'], wide) / 1024
        print(f'| {mb} MB | {runs} | {fmt(spread(tc, size))} | {fmt(spread(td, size))} | {rc:.2f} / {rd:.2f} | '
              f'{fmt(spread(tw, size))} | {rw:.2f} |')
        os.remove(packed)
        os.remove(wide)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('mode', choices=['speed', 'instructions', 'scaling'])
    ap.add_argument('binaries', nargs='*')
    ap.add_argument('--morvek', required=True)
    ap.add_argument('--morvek-args', default='')
    ap.add_argument('--inputs', default='text,random',
                    help='corpus files for instructions, comma-separated')
    ap.add_argument('--corpus', required=True)
    ap.add_argument('--zlib-filter', required=True)
    ap.add_argument('--widewriter', required=True)
    ap.add_argument('--work', required=True)
    ap.add_argument('--runs', type=int, default=7)
    ap.add_argument('--cpu', type=int, default=0)
    args = ap.parse_args()
    {'speed': speed, 'instructions': instructions, 'scaling': scaling}[args.mode](args)


if __name__ == '__main__':
    main()
