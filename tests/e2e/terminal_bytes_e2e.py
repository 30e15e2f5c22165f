#!/usr/bin/env python3
"""End-to-end tests of the bytes olmedit sends its terminal, read straight
from a pseudo-terminal of 80 x 25: one write per frame, and the cursor
shapes of terminals whose terminfo entries do not list them.

Usage: terminal_bytes_e2e.py PATH_TO_OLMEDIT [unittest arguments]
"""

import fcntl
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

OLMEDIT = ""  # set from the command line
QUIET_SECONDS = 0.3  # no output for this long: olmedit waits for a key
TIMEOUT = 10.0
RIGHT = b"\x1b[C"
DOWN = b"\x1b[B"
GRASS_MAP = bytes([10, 2, 32, 0]) * 1600 + bytes(6779 - 6400)


class Terminal:
    """olmedit in a new pseudo-terminal, in directory, with extra environment."""

    def __init__(self, directory, term, command=(), environment=None):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(directory)
            env = {"PATH": os.environ.get("PATH", ""), "TERM": term, "LC_ALL": "C.UTF-8",
                   **(environment or {})}
            program = [*command, OLMEDIT]
            os.execve(shutil.which(program[0]), program, env)

    def drain(self):
        """The bytes written until the terminal has been quiet for a while."""
        got = b""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], QUIET_SECONDS)
            if not ready:
                return got
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # olmedit has ended and closed its terminal
                return got
            if not chunk:
                return got
            got += chunk
        raise AssertionError("olmedit did not go quiet")

    def press(self, key):
        os.write(self.master, key)
        return self.drain()

    def wait(self):
        _, status = os.waitpid(self.pid, 0)
        os.close(self.master)
        return os.waitstatus_to_exitcode(status)


class TerminalBytes(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="olmedit-bytes-")
        self.addCleanup(shutil.rmtree, self.directory)
        world = bytearray(3200)
        world[0:2] = (1).to_bytes(2, "little")
        with open(os.path.join(self.directory, "WORLD.DAT"), "wb") as out:
            out.write(world)
        with open(os.path.join(self.directory, "MAP.DAT"), "wb") as out:
            out.write(GRASS_MAP)

    def run_to_map_editor(self, term, **options):
        terminal = Terminal(self.directory, term, **options)
        terminal.drain()
        terminal.press(b" ")
        opened = terminal.press(b"\r")
        self.assertIn(b"for help", opened)
        return terminal

    def quit(self, terminal):
        terminal.press(b"q")
        at_exit = terminal.press(b"q")
        self.assertEqual(terminal.wait(), 0)
        return at_exit

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_a_cursor_move_is_one_write_of_under_100_bytes(self):
        # tmux's entry has no repeat: a row's unchanged cells would go out one by one.
        for term in ("xterm-256color", "tmux-256color"):
            with self.subTest(term=term):
                trace = os.path.join(self.directory, f"strace-{term}.log")
                # LeakSanitizer cannot run under a tracer.
                terminal = self.run_to_map_editor(
                    term, command=("strace", "-qq", "-e", "trace=read,write",
                                   "-e", "signal=none", "-o", trace),
                    environment={"ASAN_OPTIONS": "detect_leaks=0"})
                moves = [terminal.press(RIGHT), terminal.press(DOWN)]
                self.quit(terminal)
                for moved in moves:
                    self.assertLess(len(moved), 100, moved)
                    self.assertNotIn(b"\x1b[m", moved, "no attribute reset at the end of a frame")
                with open(trace) as log:
                    calls = [line for line in log if re.match(r"(read\(0|write\(1),", line)]
                keys = [at for at, call in enumerate(calls) if call.startswith("read(0,")]
                # The fourth and fifth keys read are the moves: the writes up to the next read.
                for key in (2, 3):
                    writes = calls[keys[key] + 1:keys[key + 1]]
                    self.assertEqual(len(writes), 1, writes)

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_a_key_typed_alone_looks_for_keys_typed_ahead_once(self):
        trace = os.path.join(self.directory, "strace-polls.log")
        terminal = self.run_to_map_editor(
            "xterm-256color", command=("strace", "-qq", "-e", "trace=read,poll",
                                       "-e", "signal=none", "-o", trace),
            environment={"ASAN_OPTIONS": "detect_leaks=0"})
        terminal.press(RIGHT)
        terminal.press(DOWN)
        terminal.press(RIGHT + DOWN + RIGHT)  # typed ahead, in one read
        self.quit(terminal)
        with open(trace) as log:
            calls = [line for line in log if re.match(r"(read\(0|poll\()", line)]
        keys = [at for at, call in enumerate(calls) if call.startswith("read(0,")]
        # The fourth and fifth keys read are the moves: one check each, the one
        # before the wait. The three typed ahead: none while the read holds
        # keys, one after the last of them and one before the wait.
        for key, checks in ((2, 1), (3, 1), (4, 2)):
            between = calls[keys[key] + 1:keys[key + 1]]
            checked = [call for call in between if re.search(r", 0\) += ", call)]
            waits = [call for call in between if re.search(r", -1\) += ", call)]
            self.assertEqual((len(checked), len(waits)), (checks, 1), (key, between))

    def test_cursor_shapes_where_terminfo_has_no_cursor_style(self):
        # kitty's own entry (xterm-kitty) has no Ss or Se: Debian's kitty entry
        # without them, compiled under that name.
        terminfo = os.path.join(self.directory, "terminfo")
        source = subprocess.run(["infocmp", "-x", "kitty"], capture_output=True, text=True,
                                check=True).stdout
        source = re.sub(r"\b(Ss|Se)=[^,]*,", "", source).replace("kitty|", "xterm-kitty|", 1)
        subprocess.run(["tic", "-x", "-o", terminfo, "-"], input=source, text=True, check=True,
                       capture_output=True)
        for term, environment in (("rxvt-unicode-256color", {}),
                                  ("xterm-kitty", {"TERMINFO": terminfo})):
            with self.subTest(term=term):
                terminal = self.run_to_map_editor(term, environment=environment)
                question = terminal.press(b"S")  # stamp the whole map? Y or N
                self.assertIn(b"Stamping the screen", question)
                self.assertIn(b"\x1b[4 q", question, "a steady underline at the question")
                self.assertIn(b"\x1b[2 q", terminal.press(b"n"), "the block again on the map")
                self.assertIn(b"\x1b[0 q", self.quit(terminal), "the terminal's own cursor")

if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    OLMEDIT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
