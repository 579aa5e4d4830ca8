#!/usr/bin/env python3
"""Checks the worked examples of docs/format.md against the built program, so the document cannot
drift from what morvek writes.

Each example sits between '<!-- example options="..." -->' and '<!-- end example -->' and has the
lines 'input' (hex bytes, 'aa..bb' for a run of values), 'codes' (decimal, 'a..b' for a run) and
either 'stream' (the whole output, hex) or 'size' and 'ends' (its length and its last bytes); a
token ending in '*n' stands for n copies of itself. The codes are read back out of the program's
output by the packing rules the document states, which checks the document's description of
groups and widths as well as its numbers.

An example opened with '<!-- example expand options="..." -->' is a stream the program reads but
does not write: its 'header' (hex) and 'codes' are packed by the document's rules into the stream,
which must match 'size' and 'ends', and the program run with the options on that stream must give
'output' (hex).

Usage: format_examples_test.py MORVEK_BINARY FORMAT_MD
"""
import re
import subprocess
import sys


def expand_runs(tokens, base):
    values = []
    for token in tokens:
        token, _, times = token.partition("*")
        if ".." in token:
            first, last = (int(part, base) for part in token.split(".."))
            values.extend(list(range(first, last + 1)) * int(times or 1))
        else:
            values.extend([int(token, base)] * int(times or 1))
    return values


def parse_examples(text):
    examples = []
    pattern = re.compile(r'<!-- example (expand )?options="([^"]*)" -->(.*?)<!-- end example -->', re.S)
    for match in pattern.finditer(text):
        fields = {"expand": bool(match.group(1))}
        for line in match.group(3).splitlines():
            words = line.split()
            if words and words[0] in ("input", "codes", "stream", "size", "ends", "header", "output"):
                fields[words[0]] = words[1:]
        examples.append((match.group(2).split(), fields))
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


def pack_codes(codes, maxbits, block_mode):
    """Codes packed as the document describes: groups of eight codes of one width, least
    significant bit first; a group ended early by a reset code or a width change is written whole
    (padded here with zeros), the last group only as far as it holds code bits."""
    ceiling = 1 << maxbits
    width, limit, entry = 9, 511, 257 if block_mode else 256
    out = bytearray()
    bits = value = 0

    def end_group(whole):
        nonlocal bits, value
        size = width if whole else (bits + 7) // 8
        out.extend(value.to_bytes(size, "little"))
        bits = value = 0

    for code in codes:
        value |= code << bits
        bits += width
        if bits == 8 * width:
            end_group(True)
        if block_mode and code == 256:
            if bits:
                end_group(True)
            width, limit, entry = 9, 511, 257
            continue
        grows = entry > limit
        if entry < ceiling:
            entry += 1
        if grows:
            if bits:
                end_group(True)
            width += 1
            limit = ceiling if width == maxbits else (1 << width) - 1
    if bits:
        end_group(False)
    return bytes(out)


def check_size_and_end(out, fields, problems):
    size = int(fields["size"][0])
    tail = bytes(expand_runs(fields["ends"], 16))
    if len(out) != size:
        problems.append(f"stream is {len(out)} bytes, not {size}")
    if not out.endswith(tail):
        problems.append(f"stream ends {out[-len(tail):].hex(' ')}, not {tail.hex(' ')}")


def check_expand(binary, options, fields):
    problems = []
    header = bytes(expand_runs(fields["header"], 16))
    flags = header[2]
    codes = expand_runs(fields["codes"], 10)
    stream = header + pack_codes(codes, flags & 0x1F, bool(flags & 0x80))
    check_size_and_end(stream, fields, problems)
    if unpack_codes(stream[3:], flags & 0x1F, bool(flags & 0x80)) != codes:
        problems.append("the packed stream does not read back as the codes")
    want = bytes(expand_runs(fields["output"], 16))
    run = subprocess.run([binary] + options, input=stream, capture_output=True)
    if run.returncode != 0 or run.stderr:
        problems.append(f"expansion ended with status {run.returncode}: {run.stderr!r}")
    if run.stdout != want:
        problems.append(f"expanded to {len(run.stdout)} bytes ending {run.stdout[-8:].hex(' ')}, "
                        f"not {len(want)} ending {want[-8:].hex(' ')}")
    return problems


def check(binary, options, fields):
    if fields["expand"]:
        return check_expand(binary, options, fields)
    problems = []
    data = bytes(expand_runs(fields["input"], 16))
    run = subprocess.run([binary] + options, input=data, capture_output=True)
    out = run.stdout
    if "stream" in fields:
        expected = bytes(expand_runs(fields["stream"], 16))
        if out != expected:
            problems.append(f"stream {out.hex(' ')} is not {expected.hex(' ')}")
    else:
        check_size_and_end(out, fields, problems)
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
        first = fields["codes" if fields["expand"] else "input"][:8]
        label = " ".join(first) + (f" with {' '.join(options)}" if options else "")
        problems = check(binary, options, fields)
        for problem in problems:
            print(f"example {label}: {problem}")
        failed += bool(problems)
        if not problems:
            print(f"example {label}: ok")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
