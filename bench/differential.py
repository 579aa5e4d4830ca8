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
--trees: both also work on trees of named files in scratch folders (walks and named operands,
both directions, with -v, -f, -k, -N, -c, -l and -t), and the files left behind (names, bytes,
bits, modification times), standard output, standard error and status are compared. Trees marked
as collisions (two names with one output) are counted apart, and so are runs whose files come out
the same with other messages or status. --tuned-round-trip ARGS also walks each tree there and
back with TUNED alone (-rf, then -dr), with ARGS on both walks (e.g. --long-names), and the tree
must come back exactly.

Not part of the test suite: it needs a second binary built from an earlier commit."""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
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


def tree_state(root):
    """Every entry below root: a folder, a link, or a file's bits, modification time and bytes."""
    state = {}
    for folder, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            key = os.path.relpath(path, root)
            if os.path.islink(path):
                state[key] = ('link', os.readlink(path))
            elif os.path.isdir(path):
                state[key] = ('folder', st.st_mode & 0o7777)
            else:
                state[key] = ('file', st.st_mode & 0o7777, st.st_mtime_ns,
                              open(path, 'rb').read())
    return state


def make_trees(rng, baseline):
    """Trees of files to work on: (name, collision, {path: bytes}). Compressed trees are made
    from them by the baseline, so both builds expand the same files."""
    def text(n):
        return b''.join(b'%d words of text here\n' % rng.randrange(50) for _ in range(n))
    stream = run(baseline, [], text(300))[0]
    names = {
        'README': text(200), 'MAIN.C': text(100), 'DATA.TX': text(50), 'NOTES.TXT': text(400),
        'LETTER.TEXT': text(80), 'A.B.DOC': text(60), 'index.html': text(90),
        'apt.conf': text(70), '.bashrc': text(40), 'FOO.': text(30), 'JAZZ': text(20),
        'quiz': text(10), 'done.Z': stream, 'noise.bin': bytes(rng.randrange(256) for _ in range(3000)),
        'empty': b'', 'sub.d/x.tar': text(500), 'sub.d/deep/y': text(120),
        'sub.d/changelog.gz': b'\x1f\x8b\x08\x00not this format', 'sub.d/e.z': b'',
    }
    collide = {
        'x.html': text(100), 'x.htm': text(110), 'dot.bashrc': text(30),
        'dot.bash_logout': text(35), 'c/x.c.Z': run(baseline, [], text(40))[0],
        'c/x.cZ': run(baseline, [], text(45))[0],
    }
    return [('names', False, names), ('collide', True, collide)]


def write_tree(root, files):
    for path, data in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'wb') as f:
            f.write(data)
        # A time of its own for each file, to see that it is carried.
        os.utime(full, ns=(1_000_000_000 * 10**9 + len(path), 900_000_000 * 10**9 + len(data)))


def run_in(binary, args, cwd):
    p = subprocess.run([binary] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return p.stdout, p.stderr, p.returncode


def message_changes(old, new):
    """Each line that differs, by kind: a walk's line that now names the path, a file of another
    format now passed over, or any other change (which the caller shows)."""
    old_lines, new_lines = old.decode(errors='replace').splitlines(), new.decode(errors='replace').splitlines()
    changes = []
    for line in [l for l in new_lines if l not in old_lines]:
        path, _, rest = line.partition(': ')
        if rest == 'Restoring filename char.' and 'Restoring filename char.' in old_lines:
            changes.append(('path before "Restoring filename char."', line))
        elif rest.endswith('-- passed over') and f'{path}: not in compressed format' in old_lines:
            changes.append(('not in this format, passed over with -v', line))
        elif rest and f'{os.path.basename(path)}: {rest}' in old_lines:
            changes.append(('path in place of the base name', line))
        else:
            changes.append(('other line added', line))
    for line in [l for l in old_lines if l not in new_lines]:
        path, _, rest = line.partition(': ')
        if line + ' -- passed over' in new_lines:
            continue
        if rest == 'not in compressed format':
            changes.append(('not in this format, passed over in silence', line))
        elif not any(n.endswith(': ' + line) or n.endswith('/' + line) or n == line + ' -- passed over'
                     for n in new_lines):
            changes.append(('other line gone', line))
    return changes


def compare_trees(args, rng):
    """Both builds on copies of each tree; returns the runs, the differences, the runs that differ
    in messages or status only, and those on collision trees."""
    compress_sets = [['-r'], ['-rv'], ['-rf'], ['-rk'], ['-rvN'], ['-rv', '-b9'], ['-rc']]
    expand_sets = [['-dr'], ['-drv'], ['-drf'], ['-drk'], ['-trv'], ['-lr'], ['-drc']]
    runs, failures, message_only, collisions = 0, [], [], []
    # The runs change folder.
    args.baseline, args.tuned = os.path.abspath(args.baseline), os.path.abspath(args.tuned)
    with tempfile.TemporaryDirectory() as scratch:
        for name, collision, files in make_trees(rng, args.baseline):
            plain = os.path.join(scratch, name, 'plain')
            write_tree(os.path.join(plain, 't'), files)
            # The compressed tree, made by the baseline (-f: the larger results too).
            packed = os.path.join(scratch, name, 'packed')
            shutil.copytree(plain, packed, symlinks=True)
            run_in(args.baseline, ['-rf', 't'], packed)
            # Walks of t from its parent; named operands, in order, from within t.
            top = sorted(f for f in files if '/' not in f)
            jobs = [(plain, '', o + ['t']) for o in compress_sets] + \
                   [(packed, '', o + ['t']) for o in expand_sets] + \
                   [(plain, 't', [o] + top) for o in ('-v', '-f', '-c')] + \
                   [(packed, 't', [o] + [f + 'Z' for f in top]) for o in ('-dv', '-df')]
            for source, inside, opts in jobs:
                got = {}
                for label, binary in (('baseline', args.baseline), ('tuned', args.tuned)):
                    work = os.path.join(scratch, name, label)
                    shutil.copytree(source, work, symlinks=True)
                    result = run_in(binary, opts, os.path.join(work, inside))
                    got[label] = (result, tree_state(work))
                    shutil.rmtree(work)
                runs += 1
                (want, want_tree), (have, have_tree) = got['baseline'], got['tuned']
                if want == have and want_tree == have_tree:
                    continue
                what = f'{name} {" ".join(opts[:2])}{" ..." if len(opts) > 2 else ""}'
                if collision:
                    collisions.append(what)
                elif want_tree == have_tree and want[0] == have[0]:
                    message_only.append((what, want[1:], have[1:]))
                else:
                    failures.append(f'tree {what}')
            if args.tuned_round_trip:
                extra = args.tuned_round_trip.split()
                work = os.path.join(scratch, name, 'round')
                shutil.copytree(plain, work, symlinks=True)
                before = tree_state(os.path.join(work, 't'))
                # -f: the files that would grow are compressed too, so that all come back.
                run_in(args.tuned, ['-rf'] + extra + ['t'], work)
                run_in(args.tuned, ['-dr'] + extra + ['t'], work)
                runs += 1
                # The collisions' pairs are no pairs with whole names; every tree comes back.
                if tree_state(os.path.join(work, 't')) != before:
                    failures.append(f'round trip {name} {args.tuned_round_trip}')
                shutil.rmtree(work)
    return runs, failures, message_only, collisions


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
    ap.add_argument('--trees', action='store_true')
    ap.add_argument('--tuned-round-trip', default='')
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
    if args.trees:
        tree_runs, tree_failures, message_only, collisions = compare_trees(args, rng)
        print(f'trees: {tree_runs} runs compared, {len(tree_failures)} differences, '
              f'{len(collisions)} on collision trees (not counted), {len(message_only)} with the same '
              'files and other messages or status (not counted), their lines:')
        kinds = {}
        for what, want, have in message_only:
            for kind, line in message_changes(want[0], have[0]):
                kinds.setdefault(kind, [0, line, set()])
                kinds[kind][0] += 1
                kinds[kind][2].add(f'{want[1]}->{have[1]}')
        for kind, (count, line, statuses) in sorted(kinds.items()):
            print(f'  {count} {kind}, statuses {" ".join(sorted(statuses))}, e.g. {line}')
        print('  collision runs that differ: ' + ', '.join(collisions))
        failures += tree_failures
    for f in failures[:20]:
        print('  ' + f)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
