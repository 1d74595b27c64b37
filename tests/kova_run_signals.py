#!/usr/bin/env python3
"""kova run and what can happen to it: an interrupt from the terminal goes to
the program and kova waits it out (status 130); a hangup or a termination sent
to kova alone is passed on to the program; SIGKILL to kova takes the program
with it. The program runs from memory: no file appears in TMPDIR while it
runs, and none is left after. Where the kernel has no memory files (made so
here with strace's fault injection, where strace is present), it is made
through a private directory's descriptor and runs from its own descriptor:
nothing in TMPDIR while it runs, leftovers of a gone run removed, and a
directory another user swaps in is refused (as root, with nobody).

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
exit7 = os.path.join(work, "exit7.kova")
with open(exit7, "w") as f:
    f.write("== code 0x09000000\nEntry:\n  bb 07 00 00 00\n  b8 01 00 00 00\n  cd 80\n")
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

# No memory files (strace's fault injection, where strace is present): the
# program is made through a private directory's descriptor and runs from
# its own, both removed before it starts, so nothing is in TMPDIR while it
# runs; leftovers of a run whose kova is gone are removed first.
strace = shutil.which("strace")
no_memfd = [strace, "-f", "-qq", "-o", "/dev/null", "-e", "inject=memfd_create:error=ENOSYS"] if strace else None
if strace:
    dead = subprocess.Popen(["true"])
    dead.wait()
    left = {"kova-run-%d-0123456789abcdef" % dead.pid: True,         # its kova gone: removed
            "kova-run-%d-0123456789abcdef" % os.getpid(): False,     # its kova alive: kept
            "kova-run-%d-0123456789abcdeg" % dead.pid: False}        # not a name kova makes: kept
    for name in left:
        os.mkdir(os.path.join(tmpdir, name), 0o700)
        open(os.path.join(tmpdir, name, "program"), "w").close()
    p, child = start(no_memfd + [kova, "run", source])
    # Under strace the program's own process comes later: wait for it (up
    # to 20 s, on a loaded machine).
    programs = []
    for _ in range(400 if child is not None else 0):
        programs = spinning_children(child)
        if programs:
            break
        time.sleep(0.05)
    check("without memory files, the program runs", programs != [])
    check("without memory files, nothing of this run in TMPDIR while it runs",
          sorted(os.listdir(tmpdir)) == sorted(n for n, gone_run in left.items() if not gone_run),
          os.listdir(tmpdir))
    # The terminal's interrupt, to kova and its program: strace, which only
    # watches here, is left out of it, since strace interrupted may end its
    # tracees before kova has cleaned up, which says nothing of kova.
    targets = [child] + programs if programs else []
    for pid in targets:
        try:
            os.kill(pid, signal.SIGINT)
        except OSError:
            pass
    if not targets:
        os.killpg(p.pid, signal.SIGINT)
    finish(p)
    for name in left:
        shutil.rmtree(os.path.join(tmpdir, name), ignore_errors=True)

    # Without execveat too, kova runs nothing rather than a path.
    r = subprocess.run([strace, "-f", "-qq", "-o", "/dev/null", "-e", "inject=memfd_create,execveat:error=ENOSYS",
                        kova, "run", exit7], env=dict(os.environ, TMPDIR=tmpdir), stderr=subprocess.PIPE)
    check("without execveat, kova run refuses", r.returncode == 127 and r.stderr.decode() ==
          "kova: cannot run the program: this kernel cannot start a program from a descriptor (execveat), "
          "and kova starts none by a path another user could reach\n", (r.returncode, r.stderr))
    check("without execveat, nothing is left in TMPDIR", os.listdir(tmpdir) == [], os.listdir(tmpdir))

# Another user who swaps the private directory, in a TMPDIR anyone may
# write without the sticky bit, while kova is between making it and
# opening it (held there by strace): kova refuses, and runs nothing of
# theirs. As root, with nobody as the other user.
if strace and os.getuid() == 0:
    os.chmod(work, 0o755)
    marker = os.path.join(work, "attacker-ran")
    attacker = os.path.join(work, "attacker")
    with open(attacker, "w") as f:
        f.write("#!/bin/sh\ntouch %s\n" % marker)
    os.chmod(attacker, 0o755)
    r = subprocess.Popen(no_memfd + ["-e", "inject=mkdirat:delay_exit=3000000", kova, "run", exit7],
                         env=dict(os.environ, TMPDIR=tmpdir), stderr=subprocess.PIPE)
    swapped = False
    for _ in range(400):
        made = [n for n in os.listdir(tmpdir) if n.startswith("kova-run-")]
        if made:
            ours = os.path.join(tmpdir, made[0])
            swap = ("mv %s %s.moved && mkdir -m 700 %s && cp %s %s/program" %
                    (ours, ours, ours, attacker, ours))
            swapped = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                      "sh", "-c", swap]).returncode == 0
            break
        time.sleep(0.01)
    _, err = r.communicate(timeout=30)
    check("the other user swapped the directory", swapped)
    check("a swapped directory is refused", r.returncode == 1 and err.decode().endswith(
        ": the private directory it made to run from was swapped for one not its own\n"), (r.returncode, err))
    check("nothing of the other user's is run", not os.path.exists(marker))
    check("the swapped-in directory is left as the other user made it",
          all(os.path.exists(os.path.join(tmpdir, n, "program")) for n in os.listdir(tmpdir)
              if not n.endswith(".moved")))

shutil.rmtree(work)
print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
