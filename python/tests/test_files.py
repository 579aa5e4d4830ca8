"""morvek.open and MorvekFile: every mode, names of every kind and file objects, the reading calls
checked against the same bytes in memory, tar archives read through it, and errors on the way."""
import csv
import gc
import io
import os
import pathlib
import random
import shutil
import tarfile
import tempfile
import threading
import unittest

import morvek

from support import command_stream, kinds, run_command

DATA = kinds(200_000)


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def path(self, name="f.Z"):
        return os.path.join(self.folder, name)


class Modes(Folder):
    def test_written_files_are_the_commands_streams(self):
        data = DATA["mixed"]
        for mode in ("w", "wb", "x", "xb", "a", "ab"):
            for name_kind in (str, os.fsencode, pathlib.Path):
                with self.subTest(mode=mode, name=name_kind.__name__):
                    path = self.path(f"{mode}.Z")
                    with morvek.open(name_kind(path), mode, bits=14) as f:
                        self.assertEqual(f.write(data[:1000]), 1000)
                        f.write(memoryview(data)[1000:])
                        self.assertEqual(f.tell(), len(data))
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), command_stream(data, bits=14))
                    with morvek.open(name_kind(path)) as f:
                        self.assertEqual(f.read(), data)
                    os.unlink(path)

    def test_append_makes_one_stream_of_old_and_new(self):
        path = self.path()
        first, second = DATA["text"][:50_000], DATA["random"][:50_000]
        with morvek.open(path, "wb") as f:
            f.write(first)
        os.chmod(path, 0o4640)
        os.symlink("f.Z", self.path("link"))
        with morvek.open(self.path("link"), "ab") as f:
            self.assertEqual(f.tell(), len(first))
            f.write(second)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), command_stream(first + second))
        self.assertEqual(os.stat(path).st_mode & 0o7777, 0o640)  # never set-user
        self.assertEqual(sorted(os.listdir(self.folder)), ["f.Z", "link"])
        self.assertTrue(os.path.islink(self.path("link")))
        # Through a file object that holds data a second stream would be read as part of the
        # first; the refused file, once collected, writes nothing.
        with open(path, "rb") as f:
            before = f.read()
        with open(path, "ab") as raw:
            self.assertRaises(ValueError, morvek.open, raw, "ab")
            gc.collect()
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_exclusive_mode_keeps_an_existing_file(self):
        path = self.path()
        with open(path, "wb") as f:
            f.write(b"kept")
        self.assertRaises(FileExistsError, morvek.open, path, "xb")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"kept")

    def test_text_modes(self):
        path = self.path()
        text = "Grüße\nline two\n" * 1000
        for mode in ("wt", "xt", "at"):
            with self.subTest(mode=mode):
                if os.path.exists(path):
                    os.unlink(path)
                with morvek.open(path, mode, encoding="latin-1", newline="\r\n") as f:
                    f.write(text)
                with morvek.open(path) as f:
                    self.assertEqual(f.read(), text.replace("\n", "\r\n").encode("latin-1"))
                with morvek.open(path, "rt", encoding="latin-1") as f:
                    self.assertEqual(f.readline(), "Grüße\n")
                    self.assertEqual(f.read(), text[len("Grüße\n"):])
        with morvek.open(path, "rt", encoding="ascii", errors="replace") as f:
            self.assertEqual(f.read(10), "Gr\ufffd\ufffde\nline")

    def test_refused_modes_and_arguments(self):
        path = self.path()
        cases = [
            (lambda: morvek.open(path, "r+b"), ValueError),
            (lambda: morvek.open(path, "rbt"), ValueError),
            (lambda: morvek.open(path, "rb", encoding="utf-8"), ValueError),
            (lambda: morvek.open(path, "wb", newline="\n"), ValueError),
            (lambda: morvek.open(path, "wb", bits=17), ValueError),
            (lambda: morvek.open(42), TypeError),
        ]
        for call, exception in cases:
            with self.subTest(exception=exception):
                self.assertRaises(exception, call)
        self.assertFalse(os.path.exists(path), "a refused open made the file")


class Reading(Folder):
    def test_reading_calls_agree_with_the_bytes_in_memory(self):
        # A random walk of reads and seeks on the compressed file and on the plain bytes.
        data = DATA["text"]
        rng = random.Random(3)
        stream = command_stream(data, bits=16)
        with morvek.open(io.BytesIO(stream)) as f, io.BytesIO(data) as plain:
            self.assertTrue(f.readable() and f.seekable() and not f.writable())
            for step in range(400):
                call = rng.choice(["read", "read1", "readinto", "readline", "peek", "seek",
                                   "seek_cur", "seek_end", "next"])
                n = rng.choice([0, 1, 7, 1000, 70_000, -1])
                with self.subTest(step=step, call=call, n=n):
                    if call == "read":
                        self.assertEqual(f.read(n), plain.read(n))
                    elif call == "read1":
                        got = f.read1(n)
                        self.assertEqual(got, plain.read(len(got)))
                        if n != 0 and plain.tell() < len(data):
                            self.assertTrue(got)
                    elif call == "readinto":
                        room = bytearray(max(n, 0))
                        got = f.readinto(room)
                        self.assertEqual(bytes(room[:got]), plain.read(max(n, 0)))
                    elif call == "readline":
                        self.assertEqual(f.readline(n), plain.readline(n))
                    elif call == "peek":
                        ahead = f.peek(n)
                        self.assertEqual(ahead, data[plain.tell():plain.tell() + len(ahead)])
                    elif call == "next":
                        self.assertEqual(next(f, b""), next(plain, b""))
                    else:
                        offset = rng.randrange(len(data) + 10)
                        if call == "seek":
                            self.assertEqual(f.seek(offset), plain.seek(offset))
                        elif call == "seek_cur":
                            back = -min(offset, plain.tell())
                            self.assertEqual(f.seek(back, io.SEEK_CUR), plain.seek(back, io.SEEK_CUR))
                        else:
                            back = -min(offset, len(data))
                            self.assertEqual(f.seek(back, io.SEEK_END), plain.seek(back, io.SEEK_END))
                    self.assertEqual(f.tell(), plain.tell())
        self.assertTrue(f.closed)

    def test_lines_and_copying(self):
        data = DATA["text"][:100_000]
        path = self.path()
        with open(path, "wb") as f:
            f.write(command_stream(data))
        with morvek.open(path) as f:
            self.assertEqual(list(f), data.splitlines(keepends=True))
        with morvek.open(path) as f, io.BytesIO() as out:
            shutil.copyfileobj(f, out)
            self.assertEqual(out.getvalue(), data)
        with morvek.open(path, "rt", encoding="ascii", newline="") as f:
            rows = list(csv.reader(f, delimiter=" "))
        self.assertEqual(rows, list(csv.reader(io.StringIO(data.decode()), delimiter=" ")))
        with open(path, "rb") as raw:
            with morvek.MorvekFile(raw) as f:
                self.assertEqual(f.fileno(), raw.fileno())
                self.assertEqual(f.read(), data)
            self.assertFalse(raw.closed)  # the caller's file object is the caller's to close

    def test_a_pipe_reads_forward_only(self):
        data = DATA["mixed"]
        read_end, write_end = os.pipe()
        stream = command_stream(data)

        def write():
            with os.fdopen(write_end, "wb") as w:
                w.write(stream)

        writer = threading.Thread(target=write)
        writer.start()
        with os.fdopen(read_end, "rb") as r, morvek.open(r) as f:
            self.assertEqual(f.read(1000), data[:1000])
            f.seek(5000)
            self.assertEqual(f.read(10), data[5000:5010])
            self.assertEqual(f.read(150_000), data[5010:155_010])
            self.assertRaises(io.UnsupportedOperation, f.seek, 0)  # before what is buffered
            self.assertEqual(f.read(), data[155_010:])
        writer.join()

    def test_tar_archives_stream_and_random_access(self):
        members = {f"dir/{name}": data[:30_000 + i] for i, (name, data) in enumerate(DATA.items())}
        archive = io.BytesIO()
        with tarfile.open(fileobj=archive, mode="w") as tar:
            for name, data in members.items():
                info = tarfile.TarInfo(name)
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
        path = self.path("a.tar.Z")
        with open(path, "wb") as f:
            f.write(command_stream(archive.getvalue()))
        with morvek.open(path) as f, tarfile.open(fileobj=f, mode="r|") as tar:
            got = {m.name: tar.extractfile(m).read() for m in tar}
        self.assertEqual(got, members)
        with morvek.open(path) as f, tarfile.open(fileobj=f, mode="r:") as tar:
            # Members read out of order: seeks back and forth in the expanded data.
            for name in reversed(list(members)):
                self.assertEqual(tar.extractfile(name).read(), members[name])

    def test_errors_while_reading(self):
        data = DATA["text"][:50_000]
        stream = command_stream(data)
        cut = stream[:-1]
        self.assertEqual(run_command(["-d"], cut)[1], 1)  # the command calls it cut short too
        cases = [
            (cut, EOFError, len(data) - 1000),
            (stream[:400] + b"\xff" * 40 + stream[440:], morvek.BadStreamError, 0),
            (b"not a stream", morvek.BadStreamError, 0),
        ]
        for raw, exception, sound in cases:
            with self.subTest(exception=exception.__name__):
                with morvek.open(io.BytesIO(raw)) as f:
                    self.assertEqual(f.read(sound), data[:sound])
                    self.assertRaises(exception, f.read)

    def test_calls_out_of_place(self):
        path = self.path()
        with morvek.open(path, "wb") as f:
            self.assertRaises(io.UnsupportedOperation, f.read)
            self.assertRaises(io.UnsupportedOperation, f.seek, 0)
        with morvek.open(path) as f:
            self.assertRaises(io.UnsupportedOperation, f.write, b"x")
        for call in (f.read, f.tell, lambda: f.write(b""), f.readable):
            self.assertRaises(ValueError, call)
        f.close()  # a second close does nothing


if __name__ == "__main__":
    unittest.main()
