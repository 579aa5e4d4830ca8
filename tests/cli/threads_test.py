#!/usr/bin/env python3
"""-T 4 against -T 1 on the built program: for sound, cut and damaged streams at 9, 12 and 16 bits
(and without resets at 12),
-d, -t and -l from a named file and from a pipe, and -d of a file in place, must give the same
standard output, standard error, exit status and files.

    threads_test.py MORVEK_BINARY
"""
import os
import random
import subprocess
import sys
import tempfile


def text(n, seed):
    rng = random.Random(seed)
    words = [''.join(rng.choice('etaoinshrdlucmfw') for _ in range(rng.randrange(2, 10)))
             for _ in range(3000)]
    out, size = [], 0
    while size < n:
        line = ' '.join(rng.choice(words) for _ in range(rng.randrange(4, 14))) + '\n'
        out.append(line)
        size += len(line)
    return ''.join(out).encode()[:n]


def mixed(n, seed):
    # Text broken by random stretches: block mode resets often.
    rng = random.Random(seed)
    t = text(n, seed)
    out = bytearray()
    for at in range(0, n, 1 << 17):
        out += t[at:at + (1 << 16)] + rng.randbytes(1 << 16)
    return bytes(out[:n])


def run(binary, args, stdin_data=None, stdin_file=None, cwd=None):
    if stdin_file is not None:
        with open(stdin_file, 'rb') as f:
            p = subprocess.run([binary] + args, stdin=f, capture_output=True, cwd=cwd)
    else:
        p = subprocess.run([binary] + args, input=stdin_data or b'', capture_output=True, cwd=cwd)
    return p.stdout, p.stderr, p.returncode


def main():
    binary = os.path.abspath(sys.argv[1])
    failures = []
    checked = 0
    with tempfile.TemporaryDirectory() as scratch:
        for bits, mode, data in ((9, [], text(3_000_000, 1)), (12, [], mixed(6_000_000, 2)),
                                 (16, [], text(6_000_000, 3)), (12, ['-C'], text(4_000_000, 4))):
            stream, err, rc = run(binary, ['-c', '-b%d' % bits] + mode, data)
            assert rc == 0 and err == b'', (bits, err)
            rng = random.Random(bits)
            variants = [('sound', stream), ('cut', stream[:len(stream) * 2 // 3])]
            for k in range(3):
                damaged = bytearray(stream)
                for _ in range(k + 1):
                    damaged[rng.randrange(3, len(damaged))] ^= 1 << rng.randrange(8)
                variants.append(('damaged %d' % k, bytes(damaged)))
            for name, variant in variants:
                path = os.path.join(scratch, 'in.Z')
                with open(path, 'wb') as f:
                    f.write(variant)
                for args in (['-dc'], ['-t'], ['-l']):
                    for how in ('file', 'pipe'):
                        got = []
                        for threads in ('-T1', '-T4'):
                            if how == 'file':
                                got.append(run(binary, args + [threads, path]))
                            else:
                                got.append(run(binary, args + [threads], variant))
                        checked += 1
                        if got[0] != got[1]:
                            failures.append('%d bits %s %s %s %s' % (bits, mode, name, ' '.join(args), how))
                # In place: the output file, its absence, and the messages.
                results = []
                for threads in ('-T1', '-T4'):
                    folder = os.path.join(scratch, threads)
                    os.makedirs(folder, exist_ok=True)
                    with open(os.path.join(folder, 'f.Z'), 'wb') as f:
                        f.write(variant)
                    out, err, rc = run(binary, ['-d', threads, 'f.Z'], cwd=folder)
                    files = {}
                    for entry in sorted(os.listdir(folder)):
                        with open(os.path.join(folder, entry), 'rb') as f:
                            files[entry] = f.read()
                        os.remove(os.path.join(folder, entry))
                    results.append((out, err, rc, files))
                checked += 1
                if results[0] != results[1]:
                    failures.append('%d bits %s %s -d in place' % (bits, mode, name))
                if name == 'sound' and results[1][3].get('f') != data:
                    failures.append('%d bits: -T4 in place did not give the input back' % bits)
    for f in failures:
        print('FAIL: ' + f)
    print('%d comparisons, %d failures' % (checked, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
