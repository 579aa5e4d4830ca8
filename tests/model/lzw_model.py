"""Reference model of morvek's compressing filter run, written apart from the C++ sources.

It packs codes into groups, follows the width schedule, runs the 5003-slot hash table with its
probe rule, the ratio watch and the statistics line, and gives back what one run of the program
in filter mode writes: standard output, standard error and the exit status. Counts are Python
ints, which agree with 32-bit signed arithmetic for every count below 2^31; divisions truncate
toward zero as C does. encode_wide writes the streams of 13 to 16 bits that morvek reads but does
not write, for the expansion tests.
"""

import os

SLOT_COUNT = 5003
BYTE_SHIFT = 4
CHECK_INTERVAL = 10000
LOW_MASK = [(1 << r) - 1 for r in range(9)]
HIGH_MASK = [(0xFF << r) & 0xFF for r in range(9)]

# The help text after an error: the first part of the --help text the tests keep in one file.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support',
                       'help_text.txt'), encoding='ascii') as _help:
    _HELP = _help.read()
USAGE = _HELP[:_HELP.index("        file decreases in size.\n") + len("        file decreases in size.\n")]
VERSION = ("$Header: morvek,v 4.0 85/07/30 12:50:00 ozz Release $\n"
           "Options: MSDOS, BITS = 12\n")
CONFLICT = "Cannot use -n and -C flags together; ignoring -n flag\n"


def c_div(a, b):
    """Signed division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def c_mod(a, b):
    return a - b * c_div(a, b)


def int16(x):
    return ((x + 0x8000) & 0xFFFF) - 0x8000


def int32(x):
    return ((x + 0x80000000) & 0xFFFFFFFF) - 0x80000000


class Run:
    """State that lives for a whole run: the code writer's buffer outlives each stream."""

    def __init__(self):
        # 12 bytes hold a group of morvek's widest codes; the wide writer below uses all 16.
        self.group_buffer = bytearray(16)
        self.hash_keys = [-1] * SLOT_COUNT
        self.hash_codes = [0] * SLOT_COUNT
        self.run_status = 0
        # Counts of rare paths taken, so a caller can see that its inputs reach them.
        self.events = {"probe_stopped_on_key0": 0, "key0_overwritten": 0, "resets": 0,
                       "shifted_ratio": 0, "ratio_saturated": 0}


class Stream:
    """Code writer and encoder state for one stream."""

    def __init__(self, maxbits, block_mode):
        self.out = bytearray()
        self.maxbits = maxbits
        self.block_mode = block_mode
        self.code_ceiling = 1 << maxbits
        self.bit_offset = 0
        self.output_tally = 3
        self.reset_pending = 0
        self.code_width = 9
        self.width_limit = 511
        self.next_code = 257 if block_mode else 256


def write_code(run, s, code):
    g = run.group_buffer
    if code < 0:
        n = (s.bit_offset + 7) // 8
        if s.bit_offset > 0:
            s.out += g[:n]
        s.output_tally += n
        s.bit_offset = 0
        return
    width = s.code_width
    b, r = s.bit_offset >> 3, s.bit_offset & 7
    g[b] = (g[b] & LOW_MASK[r]) | ((code << r) & HIGH_MASK[r])
    remaining = width - (8 - r)
    value = code >> (8 - r)
    b += 1
    if remaining >= 8:
        g[b] = value & 0xFF
        value >>= 8
        remaining -= 8
        b += 1
    if remaining > 0:
        g[b] = value & 0xFF
    s.bit_offset += width
    if s.bit_offset == 8 * width:
        s.output_tally += width
        s.out += g[:width]
        s.bit_offset = 0
    if s.next_code > s.width_limit or s.reset_pending > 0:
        if s.bit_offset > 0:
            s.out += g[:width]
            s.output_tally += width
        s.bit_offset = 0
        if s.reset_pending:
            s.code_width = 9
            s.width_limit = 511
            s.reset_pending = 0
        else:
            s.code_width += 1
            s.width_limit = (s.code_ceiling if s.code_width == s.maxbits
                             else (1 << s.code_width) - 1)


def show_percentage(num, den):
    if num > 214748 or num < -214748:
        q = c_div(num, c_div(den, 10000))
    else:
        q = c_div(10000 * num, den)
    text = ""
    if q < 0:
        text = "-"
        q = -q
    return text + "%d.%02d%%" % (int16(c_div(q, 100)), int16(c_mod(q, 100)))


def ratio(input_tally, output_tally, run=None):
    """The ratio the dictionary watch compares."""
    if input_tally > 0x007FFFFF:
        if run:
            run.events["shifted_ratio"] += 1
        r = output_tally >> 8
        if r == 0:
            if run:
                run.events["ratio_saturated"] += 1
            return 0x7FFFFFFF
        return c_div(input_tally, r)
    return c_div(input_tally * 256, output_tally)


def encode_stream(run, data, maxbits=12, block_mode=True, no_header=False,
                  convert_lines=False, ext_char=0, statistics=True):
    """Compresses data as one stream. Returns (stream bytes, statistics text, input_tally,
    output_tally); the statistics text is empty unless statistics is asked for."""
    s = Stream(maxbits, block_mode)
    if not no_header:
        s.out += bytes([0x1F, 0x9D, maxbits | (0x80 if block_mode else 0)
                        | (0x20 if ext_char else 0)])
        if ext_char:
            s.out.append(ext_char)
    keys, codes = run.hash_keys, run.hash_codes
    events = run.events
    input_tally = 1
    best_ratio = 0
    next_check = CHECK_INTERVAL
    match = data[0] if data else -1
    for i in range(SLOT_COUNT):
        keys[i] = -1
    ceiling = s.code_ceiling
    for c in memoryview(data)[1:]:
        input_tally += 2 if (c == 0x0A and convert_lines) else 1
        key = (c << maxbits) + match
        i = (c << BYTE_SHIFT) ^ match
        k = keys[i]
        if k == key:
            match = codes[i]
            continue
        if k >= 0:
            step = SLOT_COUNT - i if i else 1
            while True:
                i -= step
                if i < 0:
                    i += SLOT_COUNT
                k = keys[i]
                if k == key or k <= 0:
                    break
            if k == key:
                match = codes[i]
                continue
            if k == 0:
                events["probe_stopped_on_key0"] += 1
        write_code(run, s, match)
        match = c
        if s.next_code < ceiling:
            if keys[i] == 0 and key != 0:
                events["key0_overwritten"] += 1
            codes[i] = s.next_code
            s.next_code += 1
            keys[i] = key
        elif input_tally >= next_check and block_mode:
            next_check = input_tally + CHECK_INTERVAL
            r = ratio(input_tally, s.output_tally, run)
            if r > best_ratio:
                best_ratio = r
            else:
                events["resets"] += 1
                best_ratio = 0
                for j in range(SLOT_COUNT):
                    keys[j] = -1
                s.next_code = 257
                s.reset_pending = 1
                write_code(run, s, 256)
    write_code(run, s, match)
    write_code(run, s, -1)
    stats = ""
    if statistics:
        stats = "Compression: " + show_percentage(input_tally - s.output_tally, input_tally)
    if s.output_tally > input_tally:
        run.run_status = 2
    return bytes(s.out), stats, input_tally, s.output_tally


def encode_wide(run, data, maxbits=16, block_mode=True, no_header=False, convert_lines=False, ext_char=0):
    """A stream at any width from 9 to 16, as morvek writes it at 13 to 16 bits: the same code
    writer, width schedule, ratio watch and reset code as encode_stream, with a plain dictionary
    of (prefix code, byte) pairs and a greedy longest match in place of the hash table. Returns
    the stream bytes; run.events["resets"] counts the reset codes written, run.tallies holds the
    input and output tallies and run.run_status is 2 when the output came out larger."""
    s = Stream(maxbits, block_mode)
    if not no_header:
        s.out += bytes([0x1F, 0x9D, maxbits | (0x80 if block_mode else 0) | (0x20 if ext_char else 0)])
        if ext_char:
            s.out.append(ext_char)
    run.tallies = (1, 3)
    if not data:
        run.run_status = 2
        return bytes(s.out)
    strings = {}
    input_tally = 1
    best_ratio = 0
    next_check = CHECK_INTERVAL
    match = data[0]
    ceiling = s.code_ceiling
    for c in memoryview(data)[1:]:
        input_tally += 2 if (c == 0x0A and convert_lines) else 1
        key = (match << 8) | c
        code = strings.get(key)
        if code is not None:
            match = code
            continue
        write_code(run, s, match)
        match = c
        if s.next_code < ceiling:
            strings[key] = s.next_code
            s.next_code += 1
        elif input_tally >= next_check and block_mode:
            next_check = input_tally + CHECK_INTERVAL
            r = ratio(input_tally, s.output_tally)
            if r > best_ratio:
                best_ratio = r
            else:
                run.events["resets"] += 1
                best_ratio = 0
                strings.clear()
                s.next_code = 257
                s.reset_pending = 1
                write_code(run, s, 256)
    write_code(run, s, match)
    write_code(run, s, -1)
    run.tallies = (input_tally, s.output_tally)
    if s.output_tally > input_tally:
        run.run_status = 2
    return bytes(s.out)


def parse_maxbits(text):
    """Leading blanks, one sign, digits accumulated in 32 bits, low 16 bits taken as signed."""
    i = 0
    while i < len(text) and text[i] in " \t":
        i += 1
    negative = False
    if i < len(text) and text[i] in "+-":
        negative = text[i] == "-"
        i += 1
    value = 0
    while i < len(text) and text[i] in "0123456789":
        value = int32(value * 10 + ord(text[i]) - ord("0"))
        i += 1
    return int16(-value if negative else value)


def filter_settings(args):
    """Walks the options as the program does. Returns a dict of settings, or for a run that ends
    while parsing the dict holds only "error" (the standard error text); None when the run would
    not be a compressing filter (expansion or file operands), which this model does not cover."""
    st = {"err": "", "expand": False, "to_stdout": False, "no_header": False,
          "convert_lines": False, "silent": True, "maxbits": 12, "block_mode": True}
    k = 0
    while k < len(args):
        arg = args[k]
        k += 1
        if not arg.startswith("-"):
            return None
        j = 1
        while j < len(arg):
            letter = arg[j]
            j += 1
            if letter == "b":
                if j < len(arg):
                    st["maxbits"] = parse_maxbits(arg[j:])
                elif k < len(args):
                    st["maxbits"] = parse_maxbits(args[k])
                    k += 1
                else:
                    return {"error": st["err"] + "Missing maxbits\n" + USAGE}
                break
            elif letter == "a":
                st["convert_lines"] = True
            elif letter == "c":
                st["to_stdout"] = True
            elif letter == "C":
                st["block_mode"] = False
            elif letter == "d":
                st["expand"] = True
            elif letter in "fFN":
                pass  # they matter only for named files
            elif letter == "n":
                st["no_header"] = True
            elif letter == "q":
                st["silent"] = True
            elif letter == "v":
                st["silent"] = False
            elif letter == "V":
                st["err"] += VERSION
            else:
                return {"error": st["err"] + "Unknown flag: '%s'; " % letter + USAGE}
    if st["expand"]:
        return None
    if not st["block_mode"] and st["no_header"]:
        st["err"] += CONFLICT
        st["no_header"] = False
    st["maxbits"] = min(max(st["maxbits"], 9), 16)
    return st


def filter_run(args, data, with_events=False):
    """One run of the program named morvek with these arguments and no file operands, on
    standard input data. Returns (stdout, stderr, status), with the run's path counts added when
    with_events is set; None for a run this model does not cover."""
    st = filter_settings(args)
    if st is None:
        return None
    run = Run()
    if "error" in st:
        result = (b"", st["error"], 1)
    elif st["maxbits"] > 12:
        out = encode_wide(run, data, st["maxbits"], st["block_mode"], st["no_header"], st["convert_lines"])
        input_tally, output_tally = run.tallies
        stats = "" if st["to_stdout"] or st["silent"] else \
            "Compression: " + show_percentage(input_tally - output_tally, input_tally)
        err = st["err"] + stats + ("" if st["silent"] else "\n")
        # As at 12 bits: the whole stream is written, larger or not, so status 0.
        result = (out, err, 0)
    else:
        out, stats, _, _ = encode_stream(run, data, st["maxbits"], st["block_mode"],
                                         st["no_header"], st["convert_lines"],
                                         statistics=not (st["to_stdout"] or st["silent"]))
        err = st["err"] + stats + ("" if st["silent"] else "\n")
        # The whole stream is written, larger or not: nothing was left in place, so status 0.
        result = (out, err, 0)
    return result + (run.events,) if with_events else result


if __name__ == "__main__":
    import sys
    out, err, status = filter_run(sys.argv[1:], sys.stdin.buffer.read())
    sys.stdout.buffer.write(out)
    sys.stderr.write(err)
    sys.exit(status)
