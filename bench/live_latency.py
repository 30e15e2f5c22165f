#!/usr/bin/env python3
"""How soon one author's change shows on another's terminal, and what an idle editor costs.

Runs two real olmedit, each in a pseudo-terminal of 80 x 25, in one new
directory holding a world of MAPS maps (1600 unless given), both in the map
editor of the last map. Then, again and again, one key (w and g in turn)
goes to the first; the clock runs from the key's write until the first
byte of output comes back on each terminal: on the first's, its own change
made durable and drawn (the commit's own time, the floor of the other), on
the second's, the same change shown with no key typed there. Between keys
both terminals are left to go quiet. Last, both sit idle for a while and
the CPU time each uses is read from /proc.

    bench/live_latency.py build/dev/olmedit [MAPS [KEYS]]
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
import terminal_output as terminal  # noqa: E402

IDLE_SECONDS = 10.0
QUIET = 0.15  # seconds with no output: the editor is waiting again


class Editor(terminal.Olmedit):
    def __init__(self, program, directory, author):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(directory)
            env = {"PATH": os.environ.get("PATH", ""), "TERM": "xterm-256color",
                   "LC_ALL": "C.UTF-8", "USER": author}
            os.execve(program, [program], env)
        self.output = b""

    def first_byte(self, deadline):
        """The time the next byte comes, or None by deadline."""
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], deadline - time.monotonic())
            if ready:
                now = time.monotonic()
                os.read(self.master, 65536)
                return now
        return None

    def quiet(self):
        while select.select([self.master], [], [], QUIET)[0]:
            if not os.read(self.master, 65536):
                return

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def open_last_map(editor, maps):
    editor.drain()
    editor.press(b" ", *terminal.keys_to(terminal.place_of(maps)))
    terminal.expect(editor.press(b"\r"), "for help", "open the last map")


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    maps = int(sys.argv[2]) if len(sys.argv) >= 3 else 1600
    keys = int(sys.argv[3]) if len(sys.argv) == 4 else 200
    directory = tempfile.mkdtemp(prefix="olmedit-live-")
    try:
        terminal.write_world(directory, maps)
        first = Editor(program, directory, "first")
        second = Editor(program, directory, "second")
        open_last_map(first, maps)
        open_last_map(second, maps)
        own, shown, missed = [], [], 0
        for k in range(keys):
            start = time.monotonic()
            os.write(first.master, b"wg"[k % 2:k % 2 + 1])
            own_at = first.first_byte(start + 5)
            shown_at = second.first_byte(start + 5)
            if own_at is None or shown_at is None:
                missed += 1
            else:
                own.append((own_at - start) * 1000)
                shown.append((shown_at - start) * 1000)
            first.quiet()
            second.quiet()
        before = (first.cpu_seconds(), second.cpu_seconds())
        time.sleep(IDLE_SECONDS)
        after = (first.cpu_seconds(), second.cpu_seconds())
        for editor in (first, second):
            editor.press(b"q", b"q")
            editor.wait()
    finally:
        shutil.rmtree(directory)
    print("two editors on the last of %d maps, %d keys to the first (%s)" %
          (maps, keys, os.uname().release))
    print()
    print("| | median | p99 |")
    print("|---|---:|---:|")
    print("| key to the first editor's own frame (its commit) | %.2f ms | %.2f ms |" %
          (statistics.median(own), percentile(own, 0.99)))
    print("| key to the change on the second's terminal | %.2f ms | %.2f ms |" %
          (statistics.median(shown), percentile(shown, 0.99)))
    print("| the second's after the first's | %.2f ms | %.2f ms |" %
          (statistics.median(s - o for s, o in zip(shown, own)),
           percentile([s - o for s, o in zip(shown, own)], 0.99)))
    print()
    if missed:
        print("keys whose change did not show within 5 s: %d" % missed)
    for name, used_before, used_after in zip(("first", "second"), before, after):
        print("idle CPU of the %s editor: %.4f s a second over %.0f s" %
              (name, (used_after - used_before) / IDLE_SECONDS, IDLE_SECONDS))


if __name__ == "__main__":
    main()
