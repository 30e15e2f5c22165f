#!/usr/bin/env python3
"""What the real olmedit writes to its terminal, key by key, and its peak memory.

Runs olmedit in a pseudo-terminal of 80 x 25 with TERM=xterm-256color (or
the TERM given), in a
new directory holding a world of MAPS maps (1600 unless given). The last map
is a busy one, every cell in other colours than its neighbours, so that
opening it is the largest frame a map can make; the others are grass in a
border of water and rock, the look of a plain map. Each
step presses its keys and counts the bytes that come back until the terminal
has been quiet for a while, which is when olmedit waits for the next key.
At the end, before quitting, the peak resident memory (VmHWM) is read from
/proc. Where strace is installed the program runs under it, and each step
also counts the write calls to the terminal that its key caused.

    bench/terminal_output.py build/release/olmedit [MAPS [TERM]]

Without a TERM it measures xterm-256color, xterm-16color and xterm (8
colours) in turn, and ends with the busy map's frame at 8 colours as a
ratio to the same frame at 16, which carries the same information.
"""

import os
import pty
import re
import select
import shutil
import struct
import sys
import tempfile
import time

QUIET_SECONDS = 0.3  # no output for this long: the program waits for a key
STEP_TIMEOUT = 20.0  # a step that outputs for longer than this has gone wrong

RIGHT, LEFT, UP, DOWN = b"\x1b[C", b"\x1b[D", b"\x1b[A", b"\x1b[B"
MAP_RECORD_SIZE = 6779
WORLD_COLUMNS, WORLD_ROWS = 80, 20
MAP_COLUMNS, MAP_ROWS = 80, 20


def map_record(cell):
    """A MAP.DAT record whose cell (x, y) is cell(x, y): four bytes."""
    cells = b"".join(
        bytes(cell(x, y)) for x in range(1, MAP_COLUMNS + 1) for y in range(1, MAP_ROWS + 1)
    )
    rest = bytes(MAP_RECORD_SIZE - len(cells))  # free hotspots, empty texts, odds 0
    return cells + rest


def bordered(x, y):
    """Grass inside a border of water at the top and bottom, rock at the sides."""
    if y in (1, MAP_ROWS):
        return (9, 1, 219, 1)
    if x in (1, MAP_COLUMNS):
        return (0, 2, 239, 1)
    return (10, 2, 32, 0)


def busy(x, y):
    """A different colour pair from each neighbour, and a printable glyph."""
    foreground = (x + 3 * y) % 16
    background = (x + y) % 8
    if foreground == background:
        foreground = (foreground + 8) % 16
    glyph = 33 + (x * MAP_ROWS + y) % 94
    return (foreground, background, glyph, 0)


def write_world(directory, maps):
    """WORLD.DAT naming maps 1 to maps x-major, and MAP.DAT with them."""
    numbers = [0] * (WORLD_COLUMNS * WORLD_ROWS)
    for k in range(maps):
        numbers[k] = k + 1
    with open(os.path.join(directory, "WORLD.DAT"), "wb") as world:
        world.write(struct.pack("<%dh" % len(numbers), *numbers))
    plain = map_record(bordered)
    with open(os.path.join(directory, "MAP.DAT"), "wb") as records:
        for _ in range(maps - 1):
            records.write(plain)
        records.write(map_record(busy))


def place_of(number):
    """The world position of map number, as (x, y)."""
    return ((number - 1) // WORLD_ROWS + 1, (number - 1) % WORLD_ROWS + 1)


def keys_to(place):
    """Arrow keys that take the world cursor from (1, 1) to place, the short way round."""
    x, y = place
    keys = [RIGHT] * (x - 1) if x - 1 <= WORLD_COLUMNS // 2 else [LEFT] * (WORLD_COLUMNS - x + 1)
    keys += [DOWN] * (y - 1) if y - 1 <= WORLD_ROWS // 2 else [UP] * (WORLD_ROWS - y + 1)
    return keys


class Olmedit:
    """olmedit running in a pseudo-terminal of 80 x 25."""

    def __init__(self, program, directory, term, trace):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            # The child: standard input is the terminal's other end.
            import fcntl
            import termios

            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(directory)
            env = {"PATH": os.environ.get("PATH", ""), "TERM": term, "LC_ALL": "C.UTF-8"}
            command = [program]
            if trace:
                command = [shutil.which("strace"), "-qq", "-e", "trace=read,write", "-e",
                           "signal=none", "-o", trace, program]
            os.execve(command[0], command, env)
        self.output = b""

    def drain(self):
        """The bytes written until the terminal has been quiet for a while."""
        got = b""
        deadline = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], QUIET_SECONDS)
            if not ready:
                return got
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # the program has ended and closed its terminal
                return got
            if not chunk:
                return got
            got += chunk
        raise RuntimeError("olmedit did not go quiet")

    def press(self, *keys):
        """Sends each key once the program waits for it; returns the bytes
        that the last one made."""
        made = b""
        for key in keys:
            os.write(self.master, key)  # an escape sequence goes in one write
            made = self.drain()
        return made

    def memory(self):
        """VmHWM and VmRSS from /proc, in kB."""
        values = {}
        with open("/proc/%d/status" % self.pid) as status:
            for line in status:
                name, _, rest = line.partition(":")
                if name in ("VmHWM", "VmRSS"):
                    values[name] = int(rest.split()[0])
        return values

    def wait(self):
        _, status = os.waitpid(self.pid, 0)
        os.close(self.master)
        return os.waitstatus_to_exitcode(status)


def writes_per_key(trace):
    """From strace's log: the writes to the terminal before the first key
    read, then those after each key read."""
    counts = [0]
    with open(trace) as log:
        for line in log:
            if re.match(r"(\d+ +)?read\(0,", line):
                counts.append(0)
            elif re.match(r"(\d+ +)?write\(1,", line):
                counts[-1] += 1
    return counts


def expect(output, text, step):
    if text.encode() not in output:
        raise RuntimeError("%s: %r not in the output:\n%r" % (step, text, output[-400:]))


def measure(program, maps, term):
    """Runs the steps on TERM: each step's name, bytes and writes, and the memory."""
    directory = tempfile.mkdtemp(prefix="olmedit-terminal-")
    trace = os.path.join(directory, "strace.log") if shutil.which("strace") else None
    try:
        write_world(directory, maps)
        editor = Olmedit(program, directory, term, trace)
        figures = []
        keys_sent = [0]

        def step(name, key, marker=None):
            made = editor.drain() if key is None else editor.press(key)
            if marker:
                expect(made, marker, name)
            keys_sent[0] += key is not None
            figures.append((name, len(made), keys_sent[0]))  # writes after this key's read

        def press(*keys):
            editor.press(*keys)
            keys_sent[0] += len(keys)

        step("start-up and first frame (about screen)", None, "ESKARA")
        step("world screen", b" ", "Map Number")
        step("world cursor move", RIGHT)
        press(LEFT)
        if maps > 1:
            step("open the map editor on a plain map", b"\r", "for help")
            step("back to the world screen (q)", b"q", "to quit")
        press(*keys_to(place_of(maps)))
        step("open the map editor on the busy last map", b"\r", "for help")
        step("cursor move", RIGHT)
        step("one-cell edit (w, water)", b"w")
        step("help box open", b"?", "Help")
        step("help box close", b" ")
        press(b"q")
        memory = editor.memory()
        press(b"q")
        code = editor.wait()
        if code != 0:
            raise RuntimeError("olmedit ended with %d" % code)
        writes = writes_per_key(trace) if trace else None
    finally:
        shutil.rmtree(directory)
    rows = [(name, count, writes[key] if writes else "-") for name, count, key in figures]
    return rows, memory


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    maps = int(sys.argv[2]) if len(sys.argv) >= 3 else 1600
    terms = [sys.argv[3]] if len(sys.argv) == 4 else ["xterm-256color", "xterm-16color", "xterm"]
    busy = {}
    for term in terms:
        rows, memory = measure(program, maps, term)
        print("olmedit on TERM=%s, 80 x 25, a world of %d maps" % (term, maps))
        print()
        print("| step | bytes written | writes |")
        print("|---|---:|---:|")
        for name, count, writes in rows:
            print("| %s | %d | %s |" % (name, count, writes))
            if name.startswith("open the map editor on the busy"):
                busy[term] = count
        print()
        print("peak resident memory (VmHWM): %d kB; resident at the end (VmRSS): %d kB"
              % (memory["VmHWM"], memory["VmRSS"]))
        print()
    # The same frame needs the same information at 8 colours as at 16 (bold
    # stands for the bright half): 16 colours is its floor.
    if "xterm" in busy and "xterm-16color" in busy:
        print("busy map frame, 8 colours against 16: %.2f" % (busy["xterm"] / busy["xterm-16color"]))


if __name__ == "__main__":
    main()
