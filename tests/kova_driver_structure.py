#!/usr/bin/env python3
"""The driver's shape, read from what was built: a build's state lives in its
record (driver/build.h), so the driver's object files define no writable
global but those listed here, each with why it is one; and no two of its
rooms (driver/NAME.h with driver/NAME.cpp) include each other's headers,
directly or round a loop. A new global, or a loop, fails with its name.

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
    ("temporaries.cpp.o", "kova::Temporaries"): "the temporary files a signal handler removes",
    ("system.cpp.o", "kova::Running_child"): "the program kova run started, which a signal handler passes signals to",
    ("system.cpp.o", "kova::Found_file_size_action"):
        "SIGXFSZ's action as kova found it, given back to the program kova run starts",
    ("reports.cpp.o", "kova::Message"):
        "the process's report to descriptor 2, which every fatal path appends to (a fatal path has no build to "
        "reach); or, while write_report_message runs, its caller's stream",
    ("reports.cpp.o", "kova::Message_storage"): "the bytes of that report",
    # Large fixed buffers are static objects, not stack frames.
    ("debug_info.cpp.o", "kova::build_directory::directory"): "getcwd's path",
    ("disasm.cpp.o", "kova::disassemble::m"): "the image kova disasm reads, its tables",
    ("disasm.cpp.o", "guard variable for kova::disassemble::m"): "the same",
    ("disasm.cpp.o", "kova::disassemble::p"): "kova disasm's labels",
    ("index.cpp.o", "kova::index_document::message_storage"):
        "a report's message as kova index writes it, one at a time; its document's record points at it",
    ("kova.cpp.o", "kova::build_command::output"): "the output's path, named after the source",
    ("kova.cpp.o", "kova::run::name"): "the program's name, as kova build would name it",
    ("library.cpp.o", "kova::library_folder::installed"): "the installed libraries' path",
    ("output_files.cpp.o", "kova::identity_of::directory"): "a path's folder",
    ("output_files.cpp.o", "kova::remove_stale_temporaries::directory"): "a path's folder",
    ("output_files.cpp.o", "kova::remove_stale_temporaries::prefix"): "a temporary file's name, up to its mark",
    ("system.cpp.o", "kova::each_directory_entry::records"): "getdents64's buffer",
    ("system.cpp.o", "kova::run_image::file"): "the path of the file kova run runs from, where it needs one",
    ("test_runner.cpp.o", "kova::run_one::address"): "a test's address, as its argument",
    ("test_runner.cpp.o", "kova::run_one::name"): "a test's name, as its argument",
    ("test_runner.cpp.o", "kova::run_one::pending"): "a test's records not yet read whole",
    ("test_runner.cpp.o", "kova::run_tests::entry"): "the runner's entry's path",
    ("test_runner.cpp.o", "kova::run_tests::out_storage"): "what kova test says, buffered; its run's record points at it",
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
    for obj, symbol in writable_globals(object_dir):
        if (obj, symbol) in ALLOWED:
            continue
        print("%s: a writable global, %s: a build's state goes in its record (driver/build.h)" % (obj, symbol))
        failures += 1
    for loop in include_loops(source_dir):
        print("driver rooms that use each other: %s" % " -> ".join(loop))
        failures += 1
    print("%d objects read, %d failures" % (len(objects), failures))
    sys.exit(1 if failures else 0)


main()
