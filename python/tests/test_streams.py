"""compress/decompress and the Compressor and Decompressor objects: the command's streams byte for
byte, input and output in pieces of every size, and the exceptions for streams that are not
sound."""
import random
import threading
import unittest

import morvek

from support import command_stream, kinds, run_command

DATA = kinds()


class CommandStreams(unittest.TestCase):
    def test_compress_is_the_commands_stream_and_expands_back(self):
        for name, data in DATA.items():
            for bits in range(9, 17):
                for block_mode in (True, False):
                    with self.subTest(kind=name, bits=bits, block_mode=block_mode):
                        stream = morvek.compress(data, bits=bits, block_mode=block_mode)
                        self.assertEqual(stream, command_stream(data, bits, block_mode))
                        self.assertEqual(morvek.decompress(stream), data)

    def test_small_inputs(self):
        # No code at all, one code, and a first group cut by the end.
        for data in (b"", b"a", b"ab", b"abcabcabc"):
            with self.subTest(data=data):
                stream = morvek.compress(data)
                self.assertEqual(stream, command_stream(data))
                self.assertEqual(morvek.decompress(stream), data)

    def test_any_buffer_is_taken(self):
        data = DATA["text"][:5000]
        stream = morvek.compress(memoryview(bytearray(data)))
        self.assertEqual(morvek.decompress(bytearray(stream)), data)


# Piece sizes for input and bounds on output: a byte, sizes that cut groups and headers anywhere,
# and whole buffers.
PIECES = [1, 2, 3, 7, 64, 4095, 65536, 1 << 20]


def expand_in_pieces(stream, piece, max_length):
    d = morvek.Decompressor()
    out = []
    for at in range(0, len(stream), piece):
        out.append(d.decompress(stream[at:at + piece], max_length))
        while not d.needs_input:
            out.append(d.decompress(b"", max_length))
    while not d.eof:
        out.append(d.flush(max_length))
    return out


class Pieces(unittest.TestCase):
    def test_compressor_in_pieces_gives_the_one_call_stream(self):
        data = DATA["mixed"][:40_000]
        for bits in (9, 12, 16):
            expected = morvek.compress(data, bits=bits)
            for piece in PIECES:
                with self.subTest(bits=bits, piece=piece):
                    c = morvek.Compressor(bits=bits)
                    parts = [c.compress(data[at:at + piece]) for at in range(0, len(data), piece)]
                    self.assertEqual(b"".join(parts) + c.flush(), expected)

    def test_decompressor_in_pieces_within_max_length(self):
        data = DATA["mixed"][:40_000]
        stream = morvek.compress(data, bits=16)
        for piece in PIECES:
            for max_length in (-1, 1, 5, 4096):
                with self.subTest(piece=piece, max_length=max_length):
                    out = expand_in_pieces(stream, piece, max_length)
                    self.assertEqual(b"".join(out), data)
                    if max_length >= 0:
                        self.assertLessEqual(max(map(len, out)), max_length)

    def test_max_length_holds_output_back_until_asked(self):
        stream = morvek.compress(DATA["zeros"])
        d = morvek.Decompressor()
        self.assertEqual(d.decompress(stream, 0), b"")
        self.assertFalse(d.needs_input)
        self.assertEqual(d.decompress(b"", 10), bytes(10))
        self.assertFalse(d.needs_input)
        rest = d.decompress(b"")
        self.assertTrue(d.needs_input)
        self.assertFalse(d.eof)
        rest += d.flush()  # the last codes wait until the input is known to end
        self.assertTrue(d.eof)
        self.assertEqual(10 + len(rest), len(DATA["zeros"]))
        self.assertEqual(d.unused_data, b"")
        self.assertEqual(d.flush(), b"")
        with self.assertRaises(EOFError):
            d.decompress(b"x")

    def test_no_data_at_all_is_an_empty_stream(self):
        self.assertEqual(morvek.decompress(b""), b"")
        d = morvek.Decompressor()
        self.assertEqual(d.flush(), b"")
        self.assertTrue(d.eof)


def header(flags):
    return b"\x1f\x9d" + bytes([flags])


class Errors(unittest.TestCase):
    def test_refused_streams(self):
        stream = morvek.compress(DATA["text"][:20_000])
        damaged = stream[:300] + b"\xff" * 40 + stream[340:]
        # data, exception, stream offset (for BadStreamError), words in the message
        cases = [
            (b"hello", morvek.BadStreamError, 0, "not in compressed format"),
            (b"\x1f\x8b\x08", morvek.BadStreamError, 0, "not in compressed format"),
            (header(0x91) + b"abc", morvek.BadStreamError, 2, "17 bits"),
            (header(0x8c) + b"\xff\xff\xff", morvek.BadStreamError, 3, "damaged"),
            # As the command reads them: a lone first magic byte, and a missing flags byte read as
            # all bits set.
            (b"\x1f", morvek.BadStreamError, 0, "not in compressed format"),
            (b"\x1f\x9d", morvek.BadStreamError, 2, "31 bits"),
        ]
        for data, exception, offset, words in cases:
            for way in ("decompress", "Decompressor"):
                with self.subTest(data=data[:8], way=way):
                    with self.assertRaises(exception) as caught:
                        if way == "decompress":
                            morvek.decompress(data)
                        else:
                            d = morvek.Decompressor()
                            d.decompress(data)
                            d.flush()
                    self.assertIn(words, str(caught.exception))
                    if offset is not None:
                        self.assertEqual(caught.exception.offset, offset)
                        self.assertIn(f"byte {offset}", str(caught.exception))
        with self.assertRaises(morvek.BadStreamError) as caught:
            morvek.decompress(damaged)
        self.assertIsInstance(caught.exception, OSError)
        self.assertTrue(3 <= caught.exception.offset <= 340, caught.exception.offset)

    def test_cut_short_as_the_command_tells_it(self):
        # Each cut through the header and first codes and near the end of streams of several
        # widths: the module raises EOFError exactly where `morvek -d` says "cut short" (most cuts
        # near the end; not one that leaves a shape a writer can make), BadStreamError exactly
        # where it refuses the stream, and otherwise the command's bytes.
        data = DATA["text"][:50_000]
        seen = set()
        for bits in (9, 12, 16):
            stream = morvek.compress(data, bits=bits)
            cuts = list(range(1, 12)) + list(range(len(stream) - 40, len(stream) + 1))
            for cut in cuts:
                with self.subTest(bits=bits, cut=cut):
                    out, status, err = run_command(["-d"], stream[:cut])
                    command_says = ("cut short" if b"cut short" in err else
                                    "refused" if status == 1 else "whole")
                    module_says = "whole"
                    try:
                        self.assertEqual(morvek.decompress(stream[:cut]), out)
                    except EOFError as e:
                        module_says = "cut short"
                        self.assertIn(f"after byte {cut - 1}", str(e))
                    except morvek.BadStreamError:
                        module_says = "refused"
                    self.assertEqual(module_says, command_says, err)
                    seen.add(module_says)
        self.assertEqual(seen, {"cut short", "refused", "whole"})

    def test_bad_arguments(self):
        cases = [
            (lambda: morvek.compress("text"), TypeError),
            (lambda: morvek.decompress(None), TypeError),
            (lambda: morvek.compress(b"", bits=8), ValueError),
            (lambda: morvek.compress(b"", bits=17), ValueError),
            (lambda: morvek.Compressor(bits=0), ValueError),
            (lambda: morvek.Decompressor(1), TypeError),
            (lambda: morvek.Decompressor().decompress(b"", "x"), TypeError),
        ]
        for call, exception in cases:
            with self.subTest(exception=exception):
                self.assertRaises(exception, call)
        c = morvek.Compressor()
        c.flush()
        self.assertRaises(ValueError, c.compress, b"more")
        self.assertRaises(ValueError, c.flush)
        d = morvek.Decompressor()
        d.decompress(morvek.compress(b"abc")[:4])  # the first code cut through
        self.assertRaises(EOFError, d.flush)


class Threads(unittest.TestCase):
    def test_threads_at_once(self):
        # Each thread codes with contexts of its own while the others code.
        inputs = list(DATA.values())
        streams = [morvek.compress(data, bits=13) for data in inputs]
        results = {}

        def work(i):
            for _ in range(3):
                results[i] = (morvek.decompress(streams[i]) == inputs[i]
                              and morvek.compress(inputs[i], bits=13) == streams[i])

        threads = [threading.Thread(target=work, args=(i,)) for i in range(len(inputs))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, {i: True for i in range(len(inputs))})


def outcome(call):
    """What a call gives: its bytes, or its exception's type, message and offset."""
    try:
        return call()
    except (EOFError, morvek.BadStreamError) as e:
        return (type(e), str(e), getattr(e, "offset", None))


class OnThreads(unittest.TestCase):
    # A few megabytes: many chunks at every width, so that the work is shared.
    LARGE = DATA["mixed"] * 6 + DATA["text"] * 8

    def test_expansion_on_threads_is_the_one_thread_result(self):
        seen = set()
        for bits in (9, 12, 16):
            for block_mode in (True, False):
                stream = morvek.compress(self.LARGE, bits=bits, block_mode=block_mode)
                middle = len(stream) // 2
                variants = {
                    "sound": stream,
                    "cut": stream[:len(stream) - 3],
                    "damaged": stream[:middle] + b"\xff" * 8 + stream[middle + 8:],
                }
                for name, v in variants.items():
                    want = outcome(lambda: morvek.decompress(v, threads=1))
                    seen.add(want[0] if isinstance(want, tuple) else bytes)
                    for threads in (0, 3, None):
                        with self.subTest(bits=bits, block_mode=block_mode, variant=name,
                                          threads=threads):
                            got = outcome(lambda: morvek.decompress(v, threads=threads))
                            self.assertTrue(got == want, (got[:3], want[:3]))
        self.assertEqual(seen, {bytes, EOFError, morvek.BadStreamError})

    def test_large_streams_expand_on_threads_by_default_with_the_same_bytes(self):
        noise = random.Random(3).randbytes(17 << 20)
        stream = morvek.compress(noise)
        self.assertGreaterEqual(len(stream), 16 << 20)
        self.assertTrue(morvek.decompress(stream) == noise)

    def test_pieced_compression_is_the_commands_and_the_same_for_every_count(self):
        for bits in (9, 12, 16):
            with self.subTest(bits=bits):
                pieced = morvek.compress(self.LARGE, bits=bits, threads=3)
                self.assertEqual(pieced, run_command(["-c", f"-b{bits}", "-T", "2"],
                                                     self.LARGE)[0])
                self.assertEqual(morvek.compress(self.LARGE, bits=bits, threads=0), pieced)
                self.assertNotEqual(morvek.compress(self.LARGE, bits=bits), pieced)
                self.assertTrue(morvek.decompress(pieced, threads=1) == self.LARGE)
        # Without block mode there are no pieces: the one-thread stream.
        self.assertEqual(morvek.compress(self.LARGE, block_mode=False, threads=4),
                         command_stream(self.LARGE, 12, False))

    def test_bad_thread_counts(self):
        for value, exception in ((-1, ValueError), (1 << 40, ValueError), (1 << 70, OverflowError), ("2", TypeError),
                                 (1.5, TypeError)):
            for call in (lambda: morvek.decompress(b"", threads=value),
                         lambda: morvek.compress(b"", threads=value)):
                with self.subTest(value=value):
                    self.assertRaises(exception, call)


if __name__ == "__main__":
    unittest.main()
