#!/usr/bin/env python3
"""Checks the worked examples of docs/format.md against the built program, so the document cannot
drift from what morvek writes.

Each example sits between '<!-- example options="..." -->' and '<!-- end example -->' and has the
lines 'input' (hex bytes, 'aa..bb' for a run of values), 'codes' (decimal, 'a..b' for a run) and
either 'stream' (the whole output, hex) or 'size' and 'ends' (its length and its last bytes). The
codes are read back out of the program's output by the packing rules the document states, which
checks the document's description of groups and widths as well as its numbers.

Usage: format_examples_test.py MORVEK_BINARY FORMAT_MD
"""
import re
import subprocess
import sys


def expand_runs(tokens, base):
    values = []
    for token in tokens:
        if ".." in token:
            first, last = (int(part, base) for part in token.split(".."))
            values.extend(range(first, last + 1))
        else:
            values.append(int(token, base))
    return values


def parse_examples(text):
    examples = []
    pattern = re.compile(r'<!-- example options="([^"]*)" -->(.*?)<!-- end example -->', re.S)
    for match in pattern.finditer(text):
        fields = {}
        for line in match.group(2).splitlines():
            words = line.split()
            if words and words[0] in ("input", "codes", "stream", "size", "ends"):
                fields[words[0]] = words[1:]
        examples.append((match.group(1).split(), fields))
    return examples


def unpack_codes(data, maxbits, block_mode):
    """The code data read as the document describes: groups of eight codes of one width, a group
    ended early after a reset code or a width change, whole codes only."""
    ceiling = 1 << maxbits
    first_entry = 257 if block_mode else 256
    width, limit, entry = 9, 511, first_entry
    codes = []
    pos = 0
    while pos < len(data):
        group = data[pos:pos + width]
        pos += width
        bits = int.from_bytes(group, "little")
        offset = 0
        while offset + width <= 8 * len(group):
            code = (bits >> offset) & ((1 << width) - 1)
            offset += width
            codes.append(code)
            if block_mode and code == 256:
                width, limit, entry = 9, 511, 257
                break
            grows = entry > limit
            if entry < ceiling:
                entry += 1
            if grows:
                width += 1
                limit = ceiling if width == maxbits else (1 << width) - 1
                break
    return codes


def check(binary, options, fields):
    problems = []
    data = bytes(expand_runs(fields["input"], 16))
    run = subprocess.run([binary] + options, input=data, capture_output=True)
    out = run.stdout
    if "stream" in fields:
        expected = bytes(expand_runs(fields["stream"], 16))
        if out != expected:
            problems.append(f"stream {out.hex(' ')} is not {expected.hex(' ')}")
    else:
        size = int(fields["size"][0])
        tail = bytes(expand_runs(fields["ends"], 16))
        if len(out) != size:
            problems.append(f"stream is {len(out)} bytes, not {size}")
        if not out.endswith(tail):
            problems.append(f"stream ends {out[-len(tail):].hex(' ')}, not {tail.hex(' ')}")
    if out[:2] != b"\x1f\x9d" or len(out) < 3:
        problems.append("output has no header")
        return problems
    flags = out[2]
    codes = unpack_codes(out[3:], flags & 0x1F, bool(flags & 0x80))
    expected_codes = expand_runs(fields["codes"], 10)
    if codes != expected_codes:
        problems.append(f"stream holds codes {codes}, not {expected_codes}")
    back = subprocess.run([binary, "-d"], input=out, capture_output=True)
    if back.returncode != 0 or back.stdout != data:
        problems.append("stream does not expand back to the input")
    return problems


def main():
    binary, doc = sys.argv[1], sys.argv[2]
    with open(doc, encoding="utf-8") as f:
        examples = parse_examples(f.read())
    if not examples:
        print(f"no worked examples found in {doc}")
        return 1
    failed = 0
    for options, fields in examples:
        label = " ".join(fields["input"][:8]) + (f" with {' '.join(options)}" if options else "")
        problems = check(binary, options, fields)
        for problem in problems:
            print(f"example {label}: {problem}")
        failed += bool(problems)
        if not problems:
            print(f"example {label}: ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
