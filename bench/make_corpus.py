#!/usr/bin/env python3
"""Builds the benchmark corpus, deterministically and without the network, from files any Debian
machine with a compiler has, plus generated data.

    python3 bench/make_corpus.py DIR

Writes into DIR:
  text    20,000,000 B  C and C++ headers under /usr/include, in byte-sorted path order, joined
  binary  20,000,000 B  ELF files from /usr/bin, then /usr/lib/x86_64-linux-gnu, likewise
  docs    10,000,000 B  plain-text files (no NUL, valid UTF-8, nothing compressed) from
                        /usr/share/common-licenses, then /usr/share/doc, likewise
  random  10,000,000 B  random.seed(1); random.randbytes(10_000_000)
  zeros   50,000,000 B  NUL bytes
  mixed   10,485,760 B  80 x (the next 64 KiB of text, then the next 64 KiB of random): forces
                        dictionary resets
  MANIFEST              every source file taken (path, size, bytes taken, sha256) and how each
                        generated file was made
and prints each file's size and sha256.

random, zeros and mixed's random half depend only on CPython 3.9 or later. text, binary and docs
depend on the packages installed: installing, removing or upgrading one can change them, and the
MANIFEST shows which file moved. Symbolic links are skipped, and so is a file byte-identical to
one already taken (hard links, Debian's repeated copyright files), so nothing is joined twice.
Compressed files are recognised by name and first bytes and never opened for decoding."""
import hashlib
import os
import random
import sys

manifest = []


def walk(top):
    """Every regular file under top that is not a symbolic link, sorted by its path's bytes."""
    found = []
    for folder, _, files in os.walk(top):  # os.walk does not follow links to folders
        for name in files:
            path = os.path.join(folder, name)
            if not os.path.islink(path) and os.path.isfile(path):
                found.append(path)
    found.sort(key=os.fsencode)
    return found


def join_files(out, name, paths, limit, accept):
    """Joins the accepted files in order until exactly `limit` bytes, skipping exact repeats."""
    joined = bytearray()
    seen = set()
    for path in paths:
        if len(joined) >= limit:
            break
        try:
            with open(path, 'rb') as source:
                data = source.read()
        except OSError:
            continue
        if not accept(path, data):
            continue
        digest = hashlib.sha256(data).hexdigest()
        if digest in seen:
            continue
        seen.add(digest)
        take = min(len(data), limit - len(joined))
        joined += data[:take]
        manifest.append((name, path, len(data), take, digest))
    if len(joined) != limit:
        sys.exit(f'{name}: only {len(joined)} bytes found, {limit} needed')
    write(out, name, joined)
    return bytes(joined)


def write(out, name, data):
    with open(os.path.join(out, name), 'wb') as target:
        target.write(data)


HEADER_SUFFIXES = ('.h', '.hh', '.hpp', '.hxx', '.h++', '.tcc')


def is_header(path, data):
    # libstdc++'s headers without a suffix (<vector>, <map>, ...) count too.
    return path.endswith(HEADER_SUFFIXES) or (
        path.startswith('/usr/include/c++/') and '.' not in os.path.basename(path))


def is_elf(path, data):
    return data[:4] == b'\x7fELF'


PACKED_SUFFIXES = ('.gz', '.z', '.bz2', '.xz', '.lz', '.lzma', '.zst', '.lz4', '.zip', '.tgz',
                   '.jar', '.png', '.gif', '.jpg', '.jpeg', '.ico', '.pdf', '.woff', '.woff2',
                   '.ttf', '.otf')
PACKED_STARTS = (b'\x1f', b'BZh', b'\xfd7zXZ', b'\x28\xb5\x2f\xfd', b'\x04\x22\x4d\x18',
                 b'PK\x03\x04', b'\x89PNG', b'GIF8', b'\xff\xd8', b'%PDF', b'\x7fELF')


def is_plain_text(path, data):
    if not data or path.lower().endswith(PACKED_SUFFIXES) or data.startswith(PACKED_STARTS):
        return False
    if b'\0' in data:
        return False
    try:
        text = data.decode('utf-8')
    except UnicodeDecodeError:
        return False
    controls = sum(1 for c in text if ord(c) < 32 and c not in '\t\n\r\f\v')
    return controls * 100 <= len(text)  # at most 1% control characters


def generated(out, name, data, how):
    write(out, name, data)
    manifest.append((name, f'generated: {how}', len(data), len(data),
                     hashlib.sha256(data).hexdigest()))


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_corpus.py DIR')
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    text = join_files(out, 'text', walk('/usr/include'), 20_000_000, is_header)
    join_files(out, 'binary', walk('/usr/bin') + walk('/usr/lib/x86_64-linux-gnu'), 20_000_000,
               is_elf)
    join_files(out, 'docs', walk('/usr/share/common-licenses') + walk('/usr/share/doc'),
               10_000_000, is_plain_text)

    random.seed(1)
    noise = random.randbytes(10_000_000)
    generated(out, 'random', noise, 'random.seed(1); random.randbytes(10_000_000)')
    generated(out, 'zeros', bytes(50_000_000), '50,000,000 NUL bytes')
    piece = 65536
    mixed = b''.join(text[i * piece:(i + 1) * piece] + noise[i * piece:(i + 1) * piece]
                     for i in range(80))
    generated(out, 'mixed', mixed, '80 x (64 KiB of text, 64 KiB of random), in order')

    with open(os.path.join(out, 'MANIFEST'), 'w') as listing:
        listing.write('# corpus_file\tsource\tsource_size\tbytes_taken\tsource_sha256\n')
        for row in manifest:
            listing.write('\t'.join(str(x) for x in row) + '\n')

    for name in ('text', 'binary', 'docs', 'random', 'zeros', 'mixed'):
        path = os.path.join(out, name)
        digest = hashlib.sha256()
        with open(path, 'rb') as data:
            for block in iter(lambda: data.read(1 << 20), b''):
                digest.update(block)
        print(f'{os.path.getsize(path):>10}  {digest.hexdigest()}  {name}')


if __name__ == '__main__':
    main()
