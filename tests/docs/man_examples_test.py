#!/usr/bin/env python3
"""Runs the commands of the manual's EXAMPLES section as a user would, and checks that each ends
with status 0 and that nothing was lost: every file of the user's is there as it was, or in a
compressed form that expands to it, and every compressed file an example made expands cleanly.

Each example (an .EX/.EE block) runs in a folder of its own holding the files the examples name
(NOTES.TXT, README.TXT in MS-DOS text, LOG, data, -notes, the folders src and notes, and
archive.tar of notes). A compressed name that an example reads before it names the file itself
(NOTES.TXZ for `morvek -dk NOTES.TXZ`) is made first by compressing that file in place. The
program's folder comes first on PATH, for morvek, unmorvek and zmorvek.

Also checks the -l entry's sample listing: its header and its NOTES.TXT line are what the program
prints for that file.

Usage: man_examples_test.py MORVEK_BINARY MAN_PAGE
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def unescape(line):
    line = re.sub(r"\\f[BIRP]", "", line)
    return line.replace("\\-", "-").replace("\\(aq", "'").replace("\\e", "\\").replace("\\&", "")


def example_blocks(page, section):
    body = page.split(f"\n.SH {section}\n", 1)[1].split("\n.SH ", 1)[0]
    return [[unescape(line) for line in block.strip("\n").splitlines()]
            for block in re.findall(r"^\.EX\n(.*?)^\.EE$", body, re.M | re.S)]


def make_files(folder):
    def write(name, data):
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    numbers = "".join(f"{n}\n" for n in range(1, 3001)).encode()
    write("NOTES.TXT", numbers)
    write("README.TXT", numbers.replace(b"\n", b"\r\n"))
    write("LOG", b"".join(b"line %d: %s\n" % (n, b"error" if n % 7 == 0 else b"fine")
                          for n in range(1, 2001)))
    write("data", bytes(range(256)) * 40)
    write("-notes", numbers[:5000])
    for name in ("main.c", "lib/util.c", "lib/deep/README"):
        write(os.path.join("src", name), numbers[:4000] + name.encode())
    for name in ("todo", "ideas/first"):
        write(os.path.join("notes", name), numbers[:3000] + name.encode())
    # The same bytes in every folder, so that it compares with the model's.
    subprocess.run(["tar", "--mtime=@0", "--owner=0", "--group=0", "--numeric-owner", "--sort=name",
                    "-cf", "archive.tar", "notes"], cwd=folder, check=True)


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def compressed_names(morvek, files, scratch):
    """Each file's name once compressed in place, as the program makes it."""
    names = {}
    for name, data in files.items():
        folder = tempfile.mkdtemp(dir=scratch)
        path = os.path.join(folder, os.path.basename(name))
        with open(path, "wb") as f:
            f.write(data)
        subprocess.run([morvek, "-f", "--", path], capture_output=True)
        made = [n for n in os.listdir(folder) if n != os.path.basename(name)]
        if len(made) == 1:
            names[os.path.join(os.path.dirname(name), made[0])] = name
    return names


def run_example(block, morvek, env, scratch, originals, compressed):
    problems = []
    folder = tempfile.mkdtemp(dir=scratch)
    make_files(folder)
    text = "\n".join(block)
    def first(name):
        found = re.search(r"(?<![\w.-])" + re.escape(name) + r"(?![\w.])", text)
        return found.start() if found else -1
    for packed, plain in compressed.items():
        at_packed, at_plain = first(packed), first(plain)
        if at_packed >= 0 and (at_plain < 0 or at_packed < at_plain):
            subprocess.run([morvek, "--", plain], cwd=folder, check=True, capture_output=True)
    before = set(snapshot(folder))
    for command in block:
        run = subprocess.run(["bash", "-c", command], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=120)
        if run.returncode != 0:
            problems.append(f"`{command}` ended with status {run.returncode}: {run.stderr[-500:]!r}")
    after = snapshot(folder)
    for name, data in originals.items():
        if after.get(name) == data:
            continue
        packed = next((p for p, plain in compressed.items() if plain == name and p in after), None)
        if packed is None:
            problems.append(f"{name} is not as it was, and no compressed form of it is there")
            continue
        back = subprocess.run([morvek, "-dc", "--", packed], cwd=folder, capture_output=True)
        if back.returncode != 0 or back.stdout != data:
            problems.append(f"{packed} does not expand to {name}")
    for name in sorted(set(after) - before - set(originals)):
        if name.endswith(("Z", "z")):
            back = subprocess.run([morvek, "-t", "--", name], cwd=folder, capture_output=True)
            if back.returncode != 0:
                problems.append(f"{name}, made by the example, does not test sound: {back.stderr!r}")
    return [f"example `{block[0]}` ...: {p}" for p in problems]


def check_listing(page, morvek, scratch):
    """The sample listing's header, and its NOTES.TXT line: that of an MS-DOS text of the numbers 1
    to 2000 compressed with -a."""
    shown = example_blocks(page, "OPTIONS")
    listing = next((b for b in shown if b and "compressed" in b[0] and "expanded" in b[0]), None)
    if listing is None:
        return ["the -l entry has no sample listing"]
    folder = tempfile.mkdtemp(dir=scratch)
    with open(os.path.join(folder, "NOTES.TXT"), "wb") as f:
        f.write("".join(f"{n}\r\n" for n in range(1, 2001)).encode())
    subprocess.run([morvek, "-a", "NOTES.TXT"], cwd=folder, capture_output=True)
    printed = subprocess.run([morvek, "-l", "NOTES.TXZ"], cwd=folder, capture_output=True, text=True)
    got = printed.stdout.splitlines()
    want = [listing[0]] + [line for line in listing[1:] if line.endswith(" NOTES.TXT")]
    if got != want:
        return [f"the sample listing shows {want}, the program prints {got}"]
    return []


def main():
    morvek, page_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    blocks = example_blocks(page, "EXAMPLES")
    if not blocks:
        print("no examples found")
        return 1
    scratch = tempfile.mkdtemp(prefix="man-examples-")
    try:
        env = dict(os.environ, PATH=os.path.dirname(morvek) + os.pathsep + os.environ.get("PATH", ""))
        for tool in ("unmorvek", "zmorvek"):
            if shutil.which(tool, path=os.path.dirname(morvek)) is None:
                print(f"{tool} is not beside {morvek}")
                return 1
        model = os.path.join(scratch, "model")
        os.makedirs(model)
        make_files(model)
        originals = snapshot(model)
        compressed = compressed_names(morvek, originals, scratch)
        problems = check_listing(page, morvek, scratch)
        for block in blocks:
            problems += run_example(block, morvek, env, scratch, originals, compressed)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for problem in problems:
        print(problem)
    print(f"{len(blocks)} examples run, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
