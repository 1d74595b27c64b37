#!/usr/bin/env python3
"""The README's examples, run: every ```console block is a transcript of commands
("$ COMMAND" lines) each followed by the output it prints (standard output and
standard error together, in order), which must be exactly what the command
prints today. A command may go on over lines ending in a backslash, or carry a
here-document ("<<'EOF'" ... "EOF"), whose lines are its input, not its
output. A line "..." in an expected output stands for any lines, none
included. A command of a standard tool that is not installed (gdb, objdump,
addr2line, readelf, nm) is skipped, and so is gdb where it may not trace. The transcripts run one after another in one scratch directory that
holds a copy of examples/, with the programs of BIN first on PATH.

Usage: readme_examples.py README BIN SOURCE_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

readme, bin_dir, source_dir = sys.argv[1], sys.argv[2], sys.argv[3]


def transcripts(text):
    """(line number, [(command, expected lines, line number)]) for each console block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].strip() != "```console":
            i += 1
            continue
        start = i + 1
        i += 1
        steps = []
        while i < len(lines) and lines[i].strip() != "```":
            line = lines[i]
            if line.startswith("$ "):
                command = [line[2:]]
                at = i + 1
                while command[-1].endswith("\\") and i + 1 < len(lines):
                    i += 1
                    command.append(lines[i])
                m = re.search(r"<<-?\s*'?(\w+)'?", command[0])
                if m:
                    end = m.group(1)
                    while i + 1 < len(lines) and lines[i + 1] != end:
                        i += 1
                        command.append(lines[i])
                    i += 1
                    command.append(end)
                steps.append(["\n".join(command), [], at])
            elif steps:
                steps[-1][1].append(line)
            i += 1
        yield start, steps
        i += 1


def matches(expected, actual):
    """Whether the actual lines are the expected ones, "..." standing for any run of lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    return bool(actual) and actual[0] == expected[0] and matches(expected[1:], actual[1:])


work = tempfile.mkdtemp()
shutil.copytree(os.path.join(source_dir, "examples"), os.path.join(work, "examples"))
env = dict(os.environ, PATH=os.path.abspath(bin_dir) + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C")
# The standard tools a command may begin with; where one is not installed,
# its commands are skipped, not failed.
optional_tools = {"gdb", "objdump", "addr2line", "readelf", "nm"}
passed = failed = skipped = 0
with open(readme) as f:
    text = f.read()
for block_line, steps in transcripts(text):
    for command, expected, at in steps:
        tool = command.split()[0] if command.split() else ""
        if tool in optional_tools and shutil.which(tool) is None:
            skipped += 1
            continue
        r = subprocess.run(["bash", "-c", command], cwd=work, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, errors="replace", timeout=60)
        if tool == "gdb" and "ptrace" in r.stdout:
            skipped += 1  # a debugger may not trace here (a container's rule)
            continue
        actual = r.stdout.split("\n")
        if actual and actual[-1] == "":
            actual.pop()
        while expected and expected[-1] == "":
            expected.pop()
        if matches(expected, actual):
            passed += 1
            continue
        failed += 1
        print("FAIL README line %d: $ %s" % (at, command.split("\n")[0]))
        print("  expected:")
        for line in expected:
            print("    |" + line)
        print("  printed:")
        for line in actual:
            print("    |" + line)
shutil.rmtree(work)
if passed + failed == 0:
    print("no console blocks in", readme)
    sys.exit(1)
print("%d passed, %d failed, %d skipped" % (passed, failed, skipped))
sys.exit(1 if failed else 0)
