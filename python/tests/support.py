"""What the module's tests share: the built program (MORVEK_BINARY, which the test command sets),
and deterministic inputs of the kinds the benchmark corpus holds."""
import os
import random
import subprocess

BINARY = os.environ.get("MORVEK_BINARY", "")
if not os.access(BINARY, os.X_OK):
    raise RuntimeError("MORVEK_BINARY must name the built morvek program (see scripts/test.sh)")


def run_command(args, data):
    """The program's standard output and exit status for data on its standard input."""
    done = subprocess.run([BINARY, *args], input=data, capture_output=True, check=False)
    return done.stdout, done.returncode, done.stderr


def command_stream(data, bits=12, block_mode=True):
    """What `morvek -c` writes for data with these settings."""
    out, status, err = run_command(["-c", "-f", f"-b{bits}"] + ([] if block_mode else ["-C"]),
                                   data)
    assert status in (0, 2), err
    return out


def _text(size, rng):
    words = [bytes(rng.choice(b"etaoinshrdlucmfwyp") for _ in range(rng.randint(1, 9)))
             for _ in range(3000)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words) + (b"\n" if rng.random() < 0.1 else b" ")
    return bytes(out[:size])


def kinds(size=300_000):
    """Text, binary noise, zeros, and text and noise in turns (which makes the dictionary reset)."""
    rng = random.Random(7)
    text = _text(size, rng)
    noise = rng.randbytes(size)
    mixed = b"".join(text[i:i + 16384] + noise[i:i + 16384] for i in range(0, size // 2, 16384))
    return {"text": text, "random": noise, "zeros": bytes(size), "mixed": mixed}
