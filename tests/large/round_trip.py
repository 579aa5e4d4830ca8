"""Pipes more than 4 GiB of generated data through `morvek -v | morvek -d` and checks that the same
bytes come back, by running checksums on both ends: nothing is stored, on disk or in memory. The
compressed stream is relayed through this script to count it, so the statistics line and the exit
status can be checked against the counts.

The data alternates long runs of text with runs of noise, so that the dictionary fills, the ratio
falls and rises, and block mode resets the dictionary many times on the way.

Usage: round_trip.py MORVEK_BINARY [TOTAL_BYTES]
"""

import hashlib
import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import lzw_model  # noqa: E402
from compare_streams import text_like  # noqa: E402

CHUNK = 1 << 20
TEXT = text_like(CHUNK, 4096)
# Past 4 GiB by an odd amount, so that a count kept in 32 bits would hold only the remainder.
DEFAULT_TOTAL = (4 << 30) + 3 * CHUNK + 777


def feed(pipe, total, digest):
    """Writes total bytes, every eighth mebibyte noise, the rest text; hashes what it wrote."""
    left = total
    k = 0
    try:
        while left > 0:
            block = os.urandom(CHUNK) if k % 8 == 7 else TEXT
            block = block[:min(left, CHUNK)]
            digest.update(block)
            pipe.write(block)
            left -= len(block)
            k += 1
    finally:
        pipe.close()


def relay(source, sink, counted):
    """Copies the compressed stream from one program to the other and counts it."""
    try:
        while True:
            chunk = source.read(CHUNK)
            if not chunk:
                break
            if not counted:
                counted.append(bytes(chunk[:4]))
                counted.append(0)
            counted[1] += len(chunk)
            sink.write(chunk)
    finally:
        sink.close()


def main():
    binary = sys.argv[1]
    total = int(sys.argv[2]) if len(sys.argv) > 2 else DEFAULT_TOTAL
    compress = subprocess.Popen([binary, "-v"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
    expand = subprocess.Popen([binary, "-d"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    sent = hashlib.sha256()
    counted = []
    errors = {}
    threads = [
        threading.Thread(target=feed, args=(compress.stdin, total, sent)),
        threading.Thread(target=relay, args=(compress.stdout, expand.stdin, counted)),
        threading.Thread(target=lambda: errors.update(compress=compress.stderr.read())),
        threading.Thread(target=lambda: errors.update(expand=expand.stderr.read())),
    ]
    for t in threads:
        t.start()
    received = hashlib.sha256()
    received_bytes = 0
    while True:
        chunk = expand.stdout.read(CHUNK)
        if not chunk:
            break
        received.update(chunk)
        received_bytes += len(chunk)
    for t in threads:
        t.join()
    compress_status = compress.wait()
    expand_status = expand.wait()

    packed_bytes = counted[1] if counted else 0
    want_line = "Compression: " + lzw_model.show_percentage(total - packed_bytes, total) + "\n"
    # Filter mode writes the whole stream, larger or not.
    want_status = 0
    print("input %d bytes, compressed %d, expanded %d; statuses %d, %d; stderr %r, %r"
          % (total, packed_bytes, received_bytes, compress_status, expand_status,
             errors.get("compress"), errors.get("expand")))

    failures = []
    if received_bytes != total or received.digest() != sent.digest():
        failures.append("expanded data differs from the input")
    if not counted or counted[0][:3] != b"\x1f\x9d\x8c":
        failures.append("compressed stream does not start with the header")
    if errors.get("compress", b"").decode(errors="replace") != want_line:
        failures.append("statistics line, want %r" % want_line)
    if compress_status != want_status:
        failures.append("compression status %d, want %d" % (compress_status, want_status))
    if expand_status != 0 or errors.get("expand") != b"":
        failures.append("expansion did not end cleanly")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
