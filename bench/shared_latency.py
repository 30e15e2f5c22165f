#!/usr/bin/env python3
"""How soon one author's change shows on another's terminal, and what an
editor costs while it waits with others in the world.

Runs two real olmedit in pseudo-terminals of 80 x 25, as the login names ann
and bob, in a new directory holding a world of MAPS maps (1600 unless
given), both in the map editor on map 1. ann paints one cell, water and
grass in turn, KEYS times (200 unless given). For each key it times, from
the key written to ann's terminal:

- ann's own frame: the change is made durable before the screen shows it,
  so this is the commit's own time, the floor the other editor stands on;
- bob's frame: the change read from the journal and drawn, with no key
  typed in bob's terminal.

Then both wait, no key pressed, for IDLE seconds (5 unless given), and the
CPU time each used meanwhile is read from /proc: an editor that polled
would show it.

    bench/shared_latency.py build/dev/olmedit [MAPS [KEYS [IDLE]]]
"""

import fcntl
import os
import pty
import select
import shutil
import statistics
import struct
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import terminal_output  # noqa: E402  (its world and pseudo-terminal helpers)

QUIET = 0.05  # no output for this long: the frame is out


class Editor:
    def __init__(self, program, directory, user):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(directory)
            env = {"PATH": os.environ.get("PATH", ""), "TERM": "xterm-256color",
                   "LC_ALL": "C.UTF-8", "USER": user}
            os.execve(program, [program], env)

    def drain(self, quiet=0.3):
        out = b""
        while True:
            ready, _, _ = select.select([self.fd], [], [], quiet)
            if not ready:
                return out
            try:
                out += os.read(self.fd, 65536)
            except OSError:  # the editor has ended
                return out

    def press(self, key):
        os.write(self.fd, key)
        return self.drain()

    def cpu_seconds(self):
        with open(f"/proc/{self.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def first_output(editors, start):
    """The time from start to each editor's first output byte, then their frames drained."""
    seen = {}
    pending = {editor.fd: editor for editor in editors}
    deadline = start + 10
    while pending and time.monotonic() < deadline:
        ready, _, _ = select.select(list(pending), [], [], 0.5)
        now = time.monotonic()
        for fd in ready:
            os.read(fd, 65536)
            seen[pending.pop(fd)] = now - start
    for editor in editors:
        editor.drain(QUIET)
    return [seen.get(editor) for editor in editors]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def main():
    if not 2 <= len(sys.argv) <= 5:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    maps = int(sys.argv[2]) if len(sys.argv) >= 3 else 1600
    keys = int(sys.argv[3]) if len(sys.argv) >= 4 else 200
    idle = float(sys.argv[4]) if len(sys.argv) >= 5 else 5.0
    directory = tempfile.mkdtemp(prefix="olmedit-shared-")
    try:
        terminal_output.write_world(directory, maps)
        ann = Editor(program, directory, "ann")
        bob = Editor(program, directory, "bob")
        for editor in (ann, bob):
            editor.drain()
            editor.press(b" ")
            editor.press(b"\r")
        ann.press(terminal_output.DOWN)  # off the border's water, onto grass
        ann.press(terminal_output.RIGHT)
        own, other = [], []
        for k in range(keys):
            start = time.monotonic()
            os.write(ann.fd, b"w" if k % 2 == 0 else b"g")
            ann_time, bob_time = first_output([ann, bob], start)
            if ann_time is None or bob_time is None:
                sys.exit("a frame never came")
            own.append(ann_time)
            other.append(bob_time)
        before = [editor.cpu_seconds() for editor in (ann, bob)]
        time.sleep(idle)
        after = [editor.cpu_seconds() for editor in (ann, bob)]
        print(f"two editors on map 1 of a world of {maps} maps, {keys} keys in ann's terminal")
        print()
        print("| from ann's key to | median | p99 |")
        print("|---|---:|---:|")
        print(f"| ann's own frame (the commit) | {statistics.median(own) * 1000:.1f} ms "
              f"| {percentile(own, 0.99) * 1000:.1f} ms |")
        print(f"| bob's frame | {statistics.median(other) * 1000:.1f} ms "
              f"| {percentile(other, 0.99) * 1000:.1f} ms |")
        lag = [b - a for a, b in zip(own, other)]
        print(f"| bob's frame after ann's | {statistics.median(lag) * 1000:.1f} ms "
              f"| {percentile(lag, 0.99) * 1000:.1f} ms |")
        print()
        for name, used_before, used_after in zip(("ann", "bob"), before, after):
            print(f"{name} idle: {(used_after - used_before) / idle * 1000:.2f} ms of CPU a second")
        for editor in (ann, bob):
            editor.press(b"q")
            editor.press(b"q")
            os.waitpid(editor.pid, 0)
    finally:
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
