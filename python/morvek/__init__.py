"""Reading and writing morvek's compressed streams (.Z files, beginning 0x1F 0x9D).

The interface is that of the standard library's gzip, bz2 and lzma modules:

    compress(data, bits=12, block_mode=True, threads=1)
                                              one stream, as `morvek -c` writes it (-T with threads)
    decompress(data, threads=None)            one whole stream back (on every core from 16 MiB)
    Compressor, Decompressor                  the same in parts
    open(file, mode="rb", ...)                a MorvekFile, or a text stream for modes "rt" "wt" ...
    MorvekFile                                an io.BufferedIOBase over a compressed file
    BadStreamError                            an OSError: not a stream, or a damaged one

A stream has no end marker and no check value: it ends where its bytes end. So a Decompressor
is told the end by flush(), and a stream cut short is recognised by the shape of its last codes
(raising EOFError), which a cut exactly at the end of a group of codes keeps. The coding runs with
the interpreter lock released, so threads expand or compress at once.
"""
import builtins
import io
import os
import tempfile

from ._morvek import MAX_BITS, BadStreamError, Compressor, Decompressor, compress, decompress

__all__ = ["BadStreamError", "Compressor", "Decompressor", "MorvekFile", "compress",
           "decompress", "open", "MAX_BITS"]

# Compressed bytes read from the file at a time, and the buffer of expanded bytes.
_READ_SIZE = 128 * 1024
_BUFFER_SIZE = 128 * 1024


class _Expansion(io.RawIOBase):
    """The expanded bytes of a compressed file object, read in order. Seeking back reads the
    stream again from its start, as gzip does."""

    def __init__(self, fp):
        self._fp = fp
        self._start = fp.tell() if _seekable(fp) else None
        self._size = -1  # known once the end was reached
        self._begin()

    def _begin(self):
        self._decompressor = Decompressor()
        self._input_ended = False
        self._eof = False
        self._pos = 0

    def readable(self):
        return True

    def seekable(self):
        # As gzip's: forward always, by reading on; back only when the file below can seek.
        return True

    def readinto(self, b):
        with memoryview(b) as view, view.cast("B") as byte_view:
            data = self.read(len(byte_view))
            byte_view[:len(data)] = data
        return len(data)

    def read(self, size=-1):
        if size < 0:
            return self.readall()
        return self._expand(size) if size else b""

    def readall(self):
        chunks = []
        while True:
            data = self._expand(-1)
            if not data:
                return b"".join(chunks)
            chunks.append(data)

    def _expand(self, size):
        """Expanded bytes, at most size of them unless size is -1; b"" at the end."""
        if self._eof:
            return b""
        d = self._decompressor
        while True:
            if d.eof:
                self._eof = True
                self._size = self._pos
                return b""
            if self._input_ended:
                data = d.flush(size)
            elif size < 0 and d.needs_input:
                # Everything to the end: the rest of the file given at once, and expanded into
                # one buffer by flush(), which a join would otherwise copy.
                raw = self._fp.read()
                self._input_ended = True
                d.decompress(raw, 0)
                continue
            elif d.needs_input:
                raw = self._fp.read(_READ_SIZE)
                if not raw:
                    self._input_ended = True
                    continue
                data = d.decompress(raw, size)
            else:
                data = d.decompress(b"", size)
            if data:
                self._pos += len(data)
                return data

    def tell(self):
        return self._pos

    def seek(self, offset, whence=io.SEEK_SET):
        if whence == io.SEEK_CUR:
            offset += self._pos
        elif whence == io.SEEK_END:
            if self._size < 0:
                while self.read(_BUFFER_SIZE):
                    pass
            offset += self._size
        elif whence != io.SEEK_SET:
            raise ValueError(f"Invalid value for whence: {whence}")
        if offset < self._pos:
            if self._start is None:
                raise io.UnsupportedOperation("cannot seek back: the compressed file cannot seek")
            self._fp.seek(self._start)
            self._begin()
        skip = offset - self._pos
        while skip > 0:
            data = self.read(min(_BUFFER_SIZE, skip))
            if not data:
                break
            skip -= len(data)
        return self._pos


def _seekable(fp):
    try:
        return fp.seekable()
    except AttributeError:
        return False


_READ, _WRITE = 1, 2


class MorvekFile(io.BufferedIOBase):
    """A compressed file as a binary file object.

    MorvekFile(filename, mode="r", *, bits=12, block_mode=True)

    filename is a str, bytes or os.PathLike name, or a file object to read or write the compressed
    bytes through. mode is "r"/"rb" (read), "w"/"wb" (write, replacing the file), "x"/"xb"
    (write a file that must not exist) or "a"/"ab" (append). Written streams are those of
    compress() with bits and block_mode. Reading seeks forward and back (back by reading the
    stream again from its start); writing does not seek.

    A stream has no end marker, so two streams one after the other read as one damaged stream.
    Appending to a file that holds a stream therefore writes the whole file anew, as one stream
    of its old content and the new, into a temporary file that replaces it on close(); appending
    through a file object is only possible at its start.
    """

    def __init__(self, filename, mode="r", *, bits=12, block_mode=True):
        # Closed until it is set up whole, so that close() on a refused file writes nothing.
        self._mode = None
        self._fp = None
        self._closefp = False
        self._replace = None  # (temporary name, final name) for an append that writes anew
        if mode in ("", "r", "rb"):
            wanted = _READ
            mode = "rb"
        elif mode in ("w", "wb", "x", "xb", "a", "ab"):
            wanted = _WRITE
            mode = mode[0] + "b"
            self._compressor = Compressor(bits, block_mode)  # settings refused before any file
            self._pos = 0
        else:
            raise ValueError(f"Invalid mode: {mode!r}")

        try:
            if isinstance(filename, (str, bytes, os.PathLike)):
                self.name = os.fspath(filename)
                if mode == "ab" and _holds_data(filename):
                    self._fp = self._begin_rewrite(filename)
                else:
                    self._fp = builtins.open(filename, mode)
                self._closefp = True
            elif hasattr(filename, "read") or hasattr(filename, "write"):
                self._fp = filename
                if hasattr(filename, "name"):
                    self.name = filename.name
                if mode == "ab" and _seekable(filename) and filename.tell() != 0:
                    self._fp = None
                    raise ValueError("cannot append a stream through a file object that holds "
                                     "data: a second stream would read as part of the first; "
                                     "give the file's name")
            else:
                raise TypeError("filename must be a str, bytes, file or PathLike object")

            if wanted == _READ:
                self._buffer = io.BufferedReader(_Expansion(self._fp), buffer_size=_BUFFER_SIZE)
        except BaseException:
            if self._closefp:
                self._fp.close()
            raise
        self._mode = wanted

    def _begin_rewrite(self, filename):
        # The file a symbolic link leads to is the one replaced, and the link stays.
        filename = os.path.realpath(filename)
        handle, temporary = tempfile.mkstemp(dir=os.path.dirname(filename), prefix=".morvek-")
        fp = os.fdopen(handle, "wb")
        try:
            # The owner and the permission bits carry over, as far as this process may give
            # them; set-user and set-group bits never, so that no one gains a right.
            status = os.stat(filename)
            try:
                os.fchown(handle, status.st_uid, status.st_gid)
            except PermissionError:
                pass
            os.fchmod(handle, status.st_mode & 0o777)
            with MorvekFile(filename, "rb") as old:
                while True:
                    data = old.read(_BUFFER_SIZE)
                    if not data:
                        break
                    fp.write(self._compressor.compress(data))
                    self._pos += len(data)
        except BaseException:
            fp.close()
            os.unlink(temporary)
            raise
        self._replace = (temporary, filename)
        return fp

    @property
    def mode(self):
        return "rb" if self._mode == _READ else "wb"

    @property
    def closed(self):
        return self._mode is None

    def close(self):
        if self._mode is None:
            return
        try:
            if self._mode == _READ:
                self._buffer.close()
            else:
                self._fp.write(self._compressor.flush())
                self._compressor = None
                if self._replace is not None:
                    self._fp.flush()
                    os.fsync(self._fp.fileno())
        finally:
            try:
                if self._closefp:
                    self._fp.close()
                if self._replace is not None:
                    os.replace(*self._replace)
                    self._replace = None
            finally:
                if self._replace is not None:
                    os.unlink(self._replace[0])
                self._fp = None
                self._closefp = False
                self._mode = None
                self._buffer = None

    def _check(self, wanted):
        if self._mode is None:
            raise ValueError("I/O operation on closed file")
        if self._mode != wanted:
            raise io.UnsupportedOperation("File not open for " +
                                          ("reading" if wanted == _READ else "writing"))

    def fileno(self):
        self._check(self._mode or _READ)
        return self._fp.fileno()

    def seekable(self):
        return self.readable() and self._buffer.seekable()

    def readable(self):
        if self._mode is None:
            raise ValueError("I/O operation on closed file")
        return self._mode == _READ

    def writable(self):
        if self._mode is None:
            raise ValueError("I/O operation on closed file")
        return self._mode == _WRITE

    def peek(self, n=0):
        """Bytes that read() would give next, without taking them (at least one unless at the
        end)."""
        self._check(_READ)
        return self._buffer.peek(n)

    def read(self, size=-1):
        """Up to size expanded bytes (all to the end when size is negative); b"" at the end."""
        self._check(_READ)
        return self._buffer.read(size)

    def read1(self, size=-1):
        """Up to size bytes with at most one read of the file below."""
        self._check(_READ)
        if size < 0:
            size = _BUFFER_SIZE
        return self._buffer.read1(size)

    def readinto(self, b):
        self._check(_READ)
        return self._buffer.readinto(b)

    def readinto1(self, b):
        self._check(_READ)
        return self._buffer.readinto1(b)

    def readline(self, size=-1):
        self._check(_READ)
        return self._buffer.readline(size)

    def readlines(self, size=-1):
        self._check(_READ)
        return self._buffer.readlines(size)

    def write(self, data):
        """Compress data into the file; returns the number of bytes taken (all of them)."""
        self._check(_WRITE)
        if isinstance(data, (bytes, bytearray)):
            length = len(data)
        else:
            data = memoryview(data)
            length = data.nbytes
        self._fp.write(self._compressor.compress(data))
        self._pos += length
        return length

    def writelines(self, seq):
        for data in seq:
            self.write(data)

    def seek(self, offset, whence=io.SEEK_SET):
        """Move to an offset of the expanded data (reading only) by expanding up to it. Seeking
        back reads the stream again from its start, which needs a compressed file that seeks."""
        self._check(_READ)
        return self._buffer.seek(offset, whence)

    def tell(self):
        """The offset in the expanded data."""
        if self._mode is None:
            raise ValueError("I/O operation on closed file")
        return self._buffer.tell() if self._mode == _READ else self._pos


def _holds_data(filename):
    try:
        return os.stat(filename).st_size != 0
    except FileNotFoundError:
        return False


def open(filename, mode="rb", bits=12, block_mode=True, encoding=None, errors=None,
         newline=None):
    """Open a compressed file in binary or text mode, as gzip.open does.

    filename is a name (str, bytes, os.PathLike) or a file object. mode is "r", "rb", "w", "wb",
    "x", "xb", "a" or "ab" for a MorvekFile, or "rt", "wt", "xt", "at" for an io.TextIOWrapper over
    one with encoding, errors and newline (which binary modes refuse).
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"Invalid mode: {mode!r}")
    else:
        if encoding is not None:
            raise ValueError("Argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("Argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("Argument 'newline' not supported in binary mode")
    binary = MorvekFile(filename, mode.replace("t", ""), bits=bits, block_mode=block_mode)
    if "t" in mode:
        encoding = io.text_encoding(encoding)
        return io.TextIOWrapper(binary, encoding, errors, newline)
    return binary
