#!/usr/bin/env python3
"""kova run and what can happen to it: an interrupt from the terminal goes to
the program and kova waits it out (status 130); a hangup or a termination sent
to kova alone is passed on to the program; SIGKILL to kova takes the program
with it. The program runs from memory: no file appears in TMPDIR while it
runs, and none is left after. Where the kernel has no memory files (made so
here with strace's fault injection, where strace is present), it runs from a
private directory that no other user can enter, removed afterwards.

Usage: kova_run_signals.py KOVA"""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

kova = sys.argv[1]
work = tempfile.mkdtemp()
# World-writable and without the sticky bit: anyone could swap a file here.
tmpdir = os.path.join(work, "tmp")
os.mkdir(tmpdir)
os.chmod(tmpdir, 0o777)
source = os.path.join(work, "spin.kova")
with open(source, "w") as f:
    f.write("== code 0x09000000\nEntry:\n  eb fe   # jumps to itself for ever\n")
passed = failed = 0


def check(name, ok, detail=""):
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print("FAIL", name, detail)


def own_group():
    # A process group of its own, as a shell gives a foreground job, with the
    # interrupt at its default: the terminal's Ctrl-C goes to the whole group.
    os.setpgid(0, 0)
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def spinning_children(pid):
    """The processes whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) == pid:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def gone(pid, within=20.0):
    end = time.time() + within
    while time.time() < end:
        try:
            with open("/proc/%d/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return True
        except OSError:
            return True
        time.sleep(0.05)
    return False


def start(command):
    p = subprocess.Popen(command, preexec_fn=own_group, env=dict(os.environ, TMPDIR=tmpdir))
    # Up to 20 s: a loaded machine may take a while to build and start it.
    for _ in range(400):
        children = spinning_children(p.pid)
        if children:
            return p, children[0]
        time.sleep(0.05)
    return p, None


def finish(p):
    try:
        return p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        return "a hang"


# The terminal's interrupt, to the whole group.
p, child = start([kova, "run", source])
check("the program starts", child is not None)
check("nothing in TMPDIR while it runs", os.listdir(tmpdir) == [], os.listdir(tmpdir))
os.killpg(p.pid, signal.SIGINT)
status = finish(p)
check("an interrupt ends the program and kova with 130", status == 130, status)

# A hangup or a termination sent to kova alone.
for sig, expected in ((signal.SIGTERM, 128 + 15), (signal.SIGHUP, 128 + 1)):
    p, child = start([kova, "run", source])
    os.kill(p.pid, sig)
    status = finish(p)
    check("%s to kova is passed on (status %d)" % (sig.name, expected), status == expected, status)
    check("%s leaves no program running" % sig.name, child is None or gone(child))

# SIGKILL to kova cannot be caught: the program goes with it all the same.
p, child = start([kova, "run", source])
os.kill(p.pid, signal.SIGKILL)
finish(p)
check("SIGKILL to kova ends the program", child is not None and gone(child))
check("SIGKILL to kova leaves nothing behind", os.listdir(tmpdir) == [], os.listdir(tmpdir))

# No memory files: a private directory, mode 0700, removed afterwards.
strace = shutil.which("strace")
if strace:
    p, child = start([strace, "-f", "-qq", "-o", "/dev/null", "-e", "inject=memfd_create:error=ENOSYS",
                      kova, "run", source])
    # Under strace the program's own process comes later: wait for the
    # directory to hold it (up to 20 s, on a loaded machine).
    for _ in range(400):
        made = os.listdir(tmpdir)
        if made and os.path.exists(os.path.join(tmpdir, made[0], "program")):
            break
        time.sleep(0.05)
    made = os.listdir(tmpdir)
    check("without memory files, one private directory", len(made) == 1 and made[0].startswith("kova-run-"), made)
    if made:
        mode = stat.S_IMODE(os.lstat(os.path.join(tmpdir, made[0])).st_mode)
        check("the private directory is mode 0700", mode == 0o700, oct(mode))
    # The terminal's interrupt, to kova and its program: strace, which only
    # watches here, is left out of it, since strace interrupted may end its
    # tracees before kova has cleaned up, which says nothing of kova.
    programs = []
    for _ in range(400 if child is not None else 0):
        programs = spinning_children(child)
        if programs:
            break
        time.sleep(0.05)
    targets = [child] + programs if programs else []
    for pid in targets:
        try:
            os.kill(pid, signal.SIGINT)
        except OSError:
            pass
    if not targets:
        os.killpg(p.pid, signal.SIGINT)
    finish(p)
    # strace may end before kova has removed the directory: give kova time
    # (up to 20 s: under a loaded machine's strace it can take seconds).
    for _ in range(400):
        if not os.listdir(tmpdir):
            break
        time.sleep(0.05)
    check("the private directory is removed", os.listdir(tmpdir) == [], os.listdir(tmpdir))

shutil.rmtree(work)
print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
