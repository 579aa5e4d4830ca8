#!/usr/bin/env python3
"""zlib (deflate in the zlib wrapper) as a filter from standard input to standard output, the
benchmark's zlib peer, through Python's own zlib module in 1 MiB pieces.

    python3 -S bench/zlib_filter.py c LEVEL < in > out     compress at LEVEL (0-9)
    python3 -S bench/zlib_filter.py d < in > out           expand

-S keeps the interpreter's start-up small."""
import sys
import zlib

PIECE = 1 << 20


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in ('c', 'd'):
        sys.exit(__doc__)
    read = sys.stdin.buffer.raw.read
    out = sys.stdout.buffer
    if sys.argv[1] == 'c':
        coder = zlib.compressobj(int(sys.argv[2]) if len(sys.argv) > 2 else 6)
        while block := read(PIECE):
            out.write(coder.compress(block))
    else:
        coder = zlib.decompressobj()
        while block := read(PIECE):
            while block:  # at most a piece of output per call, so memory stays bounded
                out.write(coder.decompress(block, PIECE))
                block = coder.unconsumed_tail
    out.write(coder.flush())
    if sys.argv[1] == 'd' and not coder.eof:
        sys.exit('zlib_filter: the stream ends early')
    out.flush()


if __name__ == '__main__':
    main()
