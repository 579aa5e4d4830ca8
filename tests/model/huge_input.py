"""Pipes more than 4 GiB of text through `morvek -v` without storing it anywhere, counts what
comes back, and checks the statistics line and the exit status against the counts: byte counts
past 2^31 must not wrap, or a stream that shrank well would be reported as grown.

Usage: huge_input.py MORVEK_BINARY
"""

import os
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lzw_model  # noqa: E402
from compare_streams import text_like  # noqa: E402

BLOCK = text_like(1 << 20, 2024)
# Past 4 GiB by an odd amount, so that 32-bit counts would hold only the small remainder.
TOTAL = (4 << 30) + (1 << 20) + 12345
PREFIX = 1 << 18


def feed(pipe):
    left = TOTAL
    try:
        while left > 0:
            n = min(left, len(BLOCK))
            pipe.write(BLOCK[:n])
            left -= n
    except BrokenPipeError:
        pass
    finally:
        try:
            pipe.close()
        except BrokenPipeError:
            pass


def expected(input_tally, output_tally):
    line = "Compression: " + lzw_model.show_percentage(input_tally - output_tally, input_tally)
    return line + "\n", 2 if output_tally > input_tally else 0


def main():
    proc = subprocess.Popen([sys.argv[1], "-v"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    writer = threading.Thread(target=feed, args=(proc.stdin,))
    writer.start()
    err = []
    reader = threading.Thread(target=lambda: err.append(proc.stderr.read()))
    reader.start()
    head = bytearray()
    out_bytes = 0
    while True:
        chunk = proc.stdout.read(1 << 20)
        if not chunk:
            break
        if len(head) < 4096:
            head += chunk[:4096]
        out_bytes += len(chunk)
    writer.join()
    reader.join()
    status = proc.wait()
    got_err = err[0].decode(errors="replace")

    want_err, want_status = expected(TOTAL, out_bytes)
    # The same counts cut to 32 bits must give the other verdict, or this input proves nothing.
    wrapped_status = 2 if lzw_model.int32(out_bytes) > lzw_model.int32(TOTAL) else 0
    # The stream itself starts as the model's stream of the same first bytes does.
    model_head, _, _, _ = lzw_model.encode_stream(lzw_model.Run(), BLOCK[:PREFIX])

    print("input %d bytes, output %d bytes, stderr %r, status %d"
          % (TOTAL, out_bytes, got_err, status))
    failures = []
    if got_err != want_err:
        failures.append("stderr %r, want %r" % (got_err, want_err))
    if status != want_status:
        failures.append("status %d, want %d" % (status, want_status))
    if wrapped_status == want_status:
        failures.append("32-bit counts would give the same verdict; the input is too weak")
    if bytes(head[:1024]) != model_head[:1024]:
        failures.append("stream start differs from the model's")
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
