"""No reference or memory left behind: reference counts of what the calls are given, and the
process's resident memory over 10,000 calls and 1,000 files opened and closed, on the sound paths
and on the refusals."""
import gc
import io
import os
import sys
import unittest

import morvek

from support import kinds

DATA = kinds(3000)["mixed"]
STREAM = morvek.compress(DATA)
PAGE = os.sysconf("SC_PAGE_SIZE")


def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def refused(call, *args):
    try:
        call(*args)
    except (morvek.BadStreamError, EOFError, ValueError):
        return
    raise AssertionError("not refused")


def calls():
    """One of each kind of call, sound and refused."""
    assert morvek.decompress(morvek.compress(DATA, bits=16)) == DATA
    c = morvek.Compressor()
    c.compress(DATA)
    c.flush()
    d = morvek.Decompressor()
    d.decompress(STREAM, 100)
    d.decompress(b"")  # holds input the first call left
    d.flush()
    refused(morvek.decompress, b"not a stream")
    refused(morvek.decompress, STREAM[:-1])
    refused(morvek.compress, DATA, 20)
    abandoned = morvek.Decompressor()
    abandoned.decompress(STREAM[:1000], 10)  # dropped with input and output waiting


def files():
    raw = io.BytesIO()
    with morvek.open(raw, "wb") as f:
        f.write(DATA)
    raw.seek(0)
    with morvek.open(raw, "rt", encoding="latin-1") as f:
        f.read(100)
        f.seek(0)
        f.read()
    raw.seek(0)
    unfinished = morvek.open(raw)
    unfinished.read(10)
    unfinished.close()


class NoLeak(unittest.TestCase):
    def test_reference_counts_unchanged(self):
        data, stream = bytes(DATA), bytes(STREAM)
        before = sys.getrefcount(data), sys.getrefcount(stream)
        for _ in range(100):
            morvek.decompress(stream)
            morvek.compress(data)
            d = morvek.Decompressor()
            d.decompress(stream, 5)
            refused(morvek.decompress, stream[:-1])
        gc.collect()
        self.assertEqual((sys.getrefcount(data), sys.getrefcount(stream)), before)

    def test_memory_flat(self):
        for work, count in ((calls, 10_000), (files, 1_000)):
            with self.subTest(work=work.__name__):
                for _ in range(count // 10):  # allocators and caches settle first
                    work()
                gc.collect()
                start = resident()
                for _ in range(count):
                    work()
                gc.collect()
                grown = resident() - start
                self.assertLess(grown, 4 << 20, f"{grown} bytes more after {count} rounds")


if __name__ == "__main__":
    unittest.main()
