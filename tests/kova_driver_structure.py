#!/usr/bin/env python3
"""The driver's shape, read from what was built: a build's state lives in its
record (driver/build.h), so the driver's object files define no writable
global but those listed here, each with why it is one, and each listed one
is still there (a table that outlives its globals would let a new one of
the same name in); and no two of its rooms (driver/NAME.h with
driver/NAME.cpp) include each other's headers, directly or round a loop. A
new global, a stale row, or a loop fails with its name.

Usage: kova_driver_structure.py OBJECT_DIR SOURCE_DIR   (skips without nm)"""
import glob
import os
import re
import shutil
import subprocess
import sys

# (object file, global): why it is a writable global. A global is named
# without "(anonymous namespace)" and a function's parameters, so a static
# in a function reads "kova::function::name".
ALLOWED = {
    ("temporaries.cpp.o", "kova::Way_out"):
        "the record of the temporary files a signal handler removes (and of the report every fatal path says, "
        "which has no build to reach); the record itself lives in program_main's frame",
    ("system.cpp.o", "kova::Running_child"): "the program kova run started, which a signal handler passes signals to",
}


def short_name(symbol):
    """symbol without "(anonymous namespace)::" and a function's parameters."""
    name = symbol.replace("(anonymous namespace)::", "")
    while True:
        shorter = re.sub(r"\([^()]*\)", "", name)
        if shorter == name:
            return name.replace(" const::", "::")
        name = shorter


def writable_globals(object_dir):
    """(object, symbol) for each writable global; a compiler's parts of one
    (name.0, name.1) count as the one."""
    found = []
    for obj in sorted(glob.glob(os.path.join(object_dir, "*.o"))):
        out = subprocess.run(["nm", "--defined-only", obj], capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] in "bBdD":
                found.append((os.path.basename(obj), re.sub(r"\.\d+$", "", parts[2])))
    names = subprocess.run(["c++filt"], input="\n".join(s for _, s in found), capture_output=True, text=True,
                           check=True).stdout.splitlines()
    return sorted(set((obj, short_name(name)) for (obj, _), name in zip(found, names)))


def include_loops(source_dir):
    graph = {}
    for path in glob.glob(os.path.join(source_dir, "driver", "*.h")) + glob.glob(
            os.path.join(source_dir, "driver", "*.cpp")):
        room = os.path.basename(path).rsplit(".", 1)[0]
        uses = graph.setdefault(room, set())
        for m in re.finditer(r'#include "driver/(\w+)\.h"', open(path).read()):
            if m.group(1) != room:
                uses.add(m.group(1))
    loops = []
    state = {}

    def walk(room, trail):
        state[room] = "open"
        for used in sorted(graph.get(room, ())):
            if state.get(used) == "open":
                loops.append(trail[trail.index(used):] + [used])
            elif used not in state:
                walk(used, trail + [used])
        state[room] = "done"

    for room in sorted(graph):
        if room not in state:
            walk(room, [room])
    return loops


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    object_dir, source_dir = sys.argv[1], sys.argv[2]
    if shutil.which("nm") is None or shutil.which("c++filt") is None:
        print("nm or c++filt is absent: skipped")
        sys.exit(77)
    objects = glob.glob(os.path.join(object_dir, "*.o"))
    if not objects:
        sys.exit("no object files in %s" % object_dir)
    failures = 0
    defined = writable_globals(object_dir)
    for obj, symbol in defined:
        if (obj, symbol) in ALLOWED:
            continue
        print("%s: a writable global, %s: a build's state goes in its record (driver/build.h)" % (obj, symbol))
        failures += 1
    for obj, symbol in sorted(ALLOWED):
        if (obj, symbol) not in defined and os.path.exists(os.path.join(object_dir, obj)):
            print("%s: %s is allowed but no longer defined: take it off the table" % (obj, symbol))
            failures += 1
    for loop in include_loops(source_dir):
        print("driver rooms that use each other: %s" % " -> ".join(loop))
        failures += 1
    print("%d objects read, %d failures" % (len(objects), failures))
    sys.exit(1 if failures else 0)


main()
