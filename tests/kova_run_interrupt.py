#!/usr/bin/env python3
"""kova run and an interrupt from the terminal: the program gets it, kova
waits it out, exits 130 (128 + SIGINT) and leaves no temporary file behind.

Usage: kova_run_interrupt.py KOVA"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

kova = sys.argv[1]
work = tempfile.mkdtemp()
source = os.path.join(work, "spin.kova")
with open(source, "w") as f:
    f.write("== code 0x09000000\nEntry:\n  eb fe   # jumps to itself for ever\n")


def start():
    # A process group of its own, as a shell gives a foreground job, with the
    # interrupt at its default: the terminal's Ctrl-C goes to the whole group.
    os.setpgid(0, 0)
    signal.signal(signal.SIGINT, signal.SIG_DFL)


env = dict(os.environ, TMPDIR=work)
p = subprocess.Popen([kova, "run", source], preexec_fn=start, env=env)
time.sleep(0.3)
os.killpg(p.pid, signal.SIGINT)
try:
    status = p.wait(timeout=10)
except subprocess.TimeoutExpired:
    os.killpg(p.pid, signal.SIGKILL)
    status = "a hang"
left = [f for f in os.listdir(work) if f.startswith("kova-run-")]
failed = 0
if status != 130:
    print("FAIL status: expected 130, got", status)
    failed += 1
if left:
    print("FAIL left behind:", left)
    failed += 1
shutil.rmtree(work)
print("%d passed, %d failed" % (2 - failed, failed))
sys.exit(1 if failed else 0)
