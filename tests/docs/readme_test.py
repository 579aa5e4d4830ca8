#!/usr/bin/env python3
"""Follows README.md as a new user would, from a fresh copy of the sources: runs its commands, and
checks its examples and its option table against what the installed program does.

- The sources are copied as a clone has them (the files git tracks, or the whole tree outside a
  checkout) into a scratch folder, and HOME points into it, so "$HOME/.local" is scratch too.
- Every indented command block outside the example sessions runs there, in order, in one shell
  that stops at the first failure, except the test command itself (this test is part of it).
  `dpkg -i FILES` would install into the machine: the test checks that FILES were made instead.
- Every example session ("$ command" lines, each followed by the lines it prints) runs in one
  scratch folder with the installed program first on PATH, the lines compared with what the
  command printed on standard output and error. A question's answer shown in an example is typed
  on standard error, where morvek reads it. A file named `notes` stands for the reader's own
  file, which the README assumes in its tar and library examples, and `site` for a tree of
  its own.
- Every option letter in the help text has a row in the Options table, and `man morvek` finds the
  page installed.

Usage: readme_test.py SOURCE_DIR
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile

QUESTION = "(y or n)? "


def code_blocks(text):
    """The indented blocks of a Markdown text, each as its list of lines without the indent."""
    blocks, current, previous_blank = [], None, True
    for line in text.splitlines():
        if line.startswith("    ") and (current is not None or previous_blank):
            if current is None:
                current = []
                blocks.append(current)
            current.append(line[4:])
        elif line.strip() or current is None:
            current = None
        previous_blank = not line.strip()
    return blocks


def fresh_copy(source, target):
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z"], capture_output=True)
    if listed.returncode == 0 and listed.stdout:
        for name in listed.stdout.decode().split("\0"):
            if name and os.path.lexists(os.path.join(source, name)):
                os.makedirs(os.path.dirname(os.path.join(target, name)), exist_ok=True)
                shutil.copy2(os.path.join(source, name), os.path.join(target, name), follow_symlinks=False)
    else:
        shutil.copytree(source, target, dirs_exist_ok=True, symlinks=True,
                        ignore=shutil.ignore_patterns("build*", ".git"))


def run_commands(blocks, clone, env, env_file):
    """Runs the command blocks in one shell; returns the problems and the environment they left."""
    script = ["set -e -o pipefail"]
    for block in blocks:
        if any(line.startswith("$ ") for line in block) or any("scripts/test.sh" in l for l in block):
            continue
        for line in block:
            line = re.sub(r"^(sudo )?dpkg -i ", "ls -d ", line)
            script.append(line)
    script.append(f"env -0 > {env_file}")
    run = subprocess.run(["bash", "-c", "\n".join(script)], cwd=clone, env=env,
                         capture_output=True, text=True)
    if run.returncode != 0:
        return [f"the README's commands failed (status {run.returncode}):\n" + "\n".join(script[1:-1])
                + f"\n--- output:\n{run.stdout[-3000:]}{run.stderr[-3000:]}"], env
    with open(env_file, "rb") as f:
        pairs = [item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item]
    return [], {key.decode(): value.decode() for key, value in pairs}


def run_session(lines, folder, env):
    """Runs the "$ " lines of one example session; returns the problems found."""
    problems = []
    steps = []
    for line in lines:
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
    for command, shown in steps:
        answer = next((l.split(QUESTION, 1)[1] for l in shown if QUESTION in l), None)
        ours, theirs = socket.socketpair()
        if answer is not None:
            ours.sendall(answer.encode() + b"\n")
        ours.shutdown(socket.SHUT_WR)  # a question the README does not answer reads its end
        child = subprocess.Popen(["bash", "-c", command], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                 stdout=theirs, stderr=theirs)
        theirs.close()
        printed = b""
        try:
            while chunk := ours.recv(65536):
                printed += chunk
        except ConnectionResetError:
            pass  # the command ended without reading all of the answer
        ours.close()
        status = child.wait(timeout=300)
        text = printed.decode(errors="replace")
        if answer is not None:
            # The terminal would have echoed the answer after the question.
            text = text.replace(QUESTION, QUESTION + answer + "\n", 1)
        got = text.splitlines()
        if got != shown:
            problems.append(f"$ {command}\n  README shows: {shown}\n  morvek printed: {got}"
                            f" (status {status})")
    return problems


def option_rows(text):
    """The first cells of the table under "## Options", up to the first line that is not a row."""
    section = text.split("\n## Options\n", 1)[1]
    rows, started = [], False
    for line in section.splitlines():
        if line.startswith("|"):
            started = True
            rows.append(line.split("|")[1].strip())
        elif started:
            break
    return rows


def check_options(text, morvek, env):
    help_text = subprocess.run([morvek, "--help"], capture_output=True, text=True, env=env).stdout
    letters = re.findall(r"^-([A-Za-z]):", help_text, re.M)
    if not letters:
        return ["no option letters found in the help text"]
    cells = " ".join(option_rows(text)).replace(",", " ").split()
    return [f"option -{letter} has no row in the README's Options table"
            for letter in letters if f"-{letter}" not in cells]


def check_manual(home, env):
    """"man morvek" once installed: with the README's MANPATH it finds the page installed."""
    if not shutil.which("man"):
        if os.environ.get("CI") == "true":
            return ["man is not installed, so the README's `man morvek` cannot be checked"]
        print("not checked: man is not installed")
        return []
    found = subprocess.run(["man", "-w", "morvek"], capture_output=True, text=True, env=env).stdout
    if not found.startswith(home):
        return [f"with the README's MANPATH, man finds {found.strip() or 'no page'}, not the one installed"]
    return []


def main():
    source = os.path.abspath(sys.argv[1])
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        text = f.read()
    blocks = code_blocks(text)
    scratch = tempfile.mkdtemp(prefix="readme-test-")
    try:
        clone, home, folder = (os.path.join(scratch, name) for name in ("clone", "home", "examples"))
        os.makedirs(home)
        os.makedirs(folder)
        fresh_copy(source, clone)
        for place in (clone, folder):
            with open(os.path.join(place, "notes"), "w") as f:
                f.write("a file of the reader's own\n" * 200)
        # The tree the README walks with --long-names: long and dotted names.
        os.makedirs(os.path.join(folder, "site", "css"))
        for name in ("index.html", "css/main.style.css", "README"):
            with open(os.path.join(folder, "site", name), "w") as f:
                f.write(f"<p>{name}</p>\n" * 100)
        env = dict(os.environ, HOME=home)
        env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", os.environ.get("JOBS", "2"))
        problems, env = run_commands(blocks, clone, env, os.path.join(scratch, "environment"))
        if not problems:
            # The program the README installed, found as its commands left PATH.
            morvek = shutil.which("morvek", path=env.get("PATH"))
            if not morvek or not morvek.startswith(home):
                problems.append(f"after the README's commands, morvek on PATH is {morvek}, not the one installed")
            for block in blocks:
                if any(line.startswith("$ ") for line in block):
                    problems += run_session(block, folder, env)
            problems += check_options(text, morvek or "morvek", env)
            problems += check_manual(home, env)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for problem in problems:
        print(problem)
    print(f"{len(blocks)} blocks read, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
