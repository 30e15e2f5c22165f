#!/usr/bin/env python3
"""End-to-end tests: the real olmedit in an 80 x 25 tmux pane.

Usage: olmedit_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Each test starts its own tmux server on a private socket, runs olmedit from
a shell in a fresh directory, types with send-keys and reads the screen with
capture-pane. Every wait polls the screen with a time limit.
"""

import fcntl
import itertools
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

OLMEDIT = ""  # set from the command line
TIMEOUT = 10.0  # seconds a wait may take before the test fails
STATUS_START = "X: 1 Y:  1  Map Number: 0"
FOOTER = [
    "OLM World Editor by Quillon",
    "for the latest OLM news!",
    "<enter> to edit/create a map     <q> to quit",
]
_servers = itertools.count()


# Code page 437 as the terminal shows it: byte 0 and 255 as blanks, 1 to 31
# and 127 in their graphic forms.
CONTROL_FORMS = " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def shown(byte):
    """The character the terminal shows for a glyph of code page 437."""
    if byte < 32:
        return CONTROL_FORMS[byte]
    if byte == 127:
        return "\u2302"
    if byte == 255:
        return " "
    return bytes([byte]).decode("cp437")


def wait_for_world_status(pane, status):
    """Waits for the world screen's status line: with other authors in the
    world it ends with how many there are."""
    pane.wait_for(lambda rows: rows[20].strip() == status
                  or rows[20].strip().startswith(status + "  Others: "), f"row 21 = {status!r}")


def world_bytes(numbers):
    """A WORLD.DAT with the map numbers at {(x, y): number}."""
    world = bytearray(3200)
    for (x, y), number in numbers.items():
        at = ((x - 1) * 20 + (y - 1)) * 2
        world[at:at + 2] = number.to_bytes(2, "little", signed=True)
    return bytes(world)


def process_state(pid):
    """The state letter of a process (S: sleeping), failing when it has ended."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        raise AssertionError(f"process {pid} has ended") from None


class Pane:
    """A tmux server with one 80 x 25 pane running a plain bash."""

    def __init__(self, directory, term="xterm-256color", locale="C.UTF-8"):
        self.socket = f"olmedit-e2e-{os.getpid()}-{next(_servers)}"
        self.env = dict(os.environ, LC_ALL="C.UTF-8")
        self.env.pop("TMUX", None)
        shell_env = [
            "env", "-i", f"PATH={os.environ.get('PATH', '/usr/bin:/bin')}",
            f"HOME={directory}", "HISTFILE=", f"TERM={term}", "PS1=$ ",
            *([f"LC_ALL={locale}"] if locale else []), "bash", "--norc", "--noprofile",
        ]
        self.tmux("new-session", "-d", "-x", "80", "-y", "25", "-c", directory, *shell_env)
        self.tmux("set", "-s", "escape-time", "10")
        self.wait_for(lambda lines: lines[0].startswith("$"), "the shell's prompt")

    def tmux(self, *arguments):
        result = subprocess.run(
            ["tmux", "-u", "-L", self.socket, "-f", "/dev/null", *arguments],
            env=self.env, capture_output=True, text=True, timeout=TIMEOUT)
        if result.returncode != 0:
            raise AssertionError(f"tmux {' '.join(arguments)}: {result.stderr.strip()}")
        return result.stdout

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], env=self.env,
                       capture_output=True, timeout=TIMEOUT)

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def keys(self, *names):
        self.tmux("send-keys", *names)

    def run(self, command):
        self.type(command)
        self.keys("Enter")

    def lines(self, colours=False):
        """The screen's rows, 25 or more, trailing spaces removed."""
        text = self.tmux("capture-pane", "-p", *(["-e"] if colours else []))
        rows = [row.rstrip() for row in text.split("\n")]
        return rows + [""] * (25 - len(rows))

    def row_with_colours(self, row):
        """Screen row (1-based) with its escapes. Captured alone, it starts
        from plain attributes and states all that it has; in a capture of the
        whole screen a row goes on from the attributes the one above left."""
        return self.tmux("capture-pane", "-p", "-e", "-N", "-S", str(row - 1),
                         "-E", str(row - 1)).rstrip("\n")

    def wait_for(self, ready, what):
        deadline = time.monotonic() + TIMEOUT
        while True:
            lines = self.lines()
            if ready(lines):
                return lines
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; screen:\n" + "\n".join(lines))
            time.sleep(0.02)

    def wait_for_row(self, row, text):
        """Waits until screen row (1-based) reads text, spaces around it aside."""
        return self.wait_for(lambda lines: lines[row - 1].strip() == text, f"row {row} = {text!r}")

    def wait_for_text(self, text):
        return self.wait_for(lambda lines: any(text in line for line in lines), repr(text))

    def start_olmedit(self):
        self.run(f"clear; {OLMEDIT}; echo EXIT:$?")
        self.wait_for_text("<PRESS ANY KEY>")

    def clear(self):
        """Clears the shell's screen and waits until it is clear, so that the
        EXIT line of a command run before cannot be taken for the next one's."""
        self.run("clear")
        self.wait_for(lambda rows: not any(row.startswith("EXIT:") for row in rows),
                      "a clear screen")

    def exit_code(self):
        """Waits for olmedit to end and gives its exit code."""
        pattern = re.compile(r"^EXIT:(\d+)$")
        lines = self.wait_for(lambda rows: any(pattern.match(row) for row in rows), "olmedit's end")
        return int(next(pattern.match(row).group(1) for row in lines if pattern.match(row)))

    def cursor(self):
        """The terminal cursor's column and row, 1-based."""
        x, y = self.tmux("display", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(x) + 1, int(y) + 1

    def olmedit_pid(self):
        """The process id of olmedit, the pane shell's child."""
        shell = self.tmux("display", "-p", "#{pane_pid}").strip()
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            with open(f"/proc/{shell}/task/{shell}/children") as children:
                pids = children.read().split()
            if pids:
                return int(pids[0])
            time.sleep(0.02)
        raise AssertionError("olmedit is not running")

    def wait_until_input_read(self):
        """Waits until olmedit has read every byte typed so far and sleeps again."""
        pid = self.olmedit_pid()
        self.tmux("display", "-p", "")  # one more round trip: tmux has written the keys
        process_state(pid)
        terminal = os.open(f"/proc/{pid}/fd/0", os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline:
                queued = fcntl.ioctl(terminal, termios.FIONREAD, struct.pack("i", 0))
                state = process_state(pid)
                if struct.unpack("i", queued)[0] == 0 and state == "S":
                    return
                time.sleep(0.02)
        finally:
            os.close(terminal)
        raise AssertionError("olmedit did not read its input")


class OlmeditCase(unittest.TestCase):
    """A fresh directory and tmux pane for each test, and the checks that
    every end-to-end script shares; it has no test cases of its own."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="olmedit-e2e-")
        self.addCleanup(shutil.rmtree, self.directory)
        self.pane = None

    def open_pane(self, term="xterm-256color", locale="C.UTF-8"):
        self.pane = Pane(self.directory, term, locale)
        self.addCleanup(self.pane.close)
        return self.pane

    def path(self, name):
        return os.path.join(self.directory, name)

    def write_world(self, data):
        with open(self.path("WORLD.DAT"), "wb") as world:
            world.write(data)

    def start_author(self, user, status="X: 1 Y:  1  Map Number: 1"):
        """A pane of its own running olmedit as the author user, at the world
        screen with the status line status."""
        pane = Pane(self.directory)
        self.addCleanup(pane.close)
        pane.run(f"clear; USER={user} {OLMEDIT}; echo EXIT:$?")
        pane.wait_for_text("<PRESS ANY KEY>")
        pane.type(" ")
        wait_for_world_status(pane, status)
        return pane

    def start_at_world_screen(self, term="xterm-256color", locale="C.UTF-8"):
        pane = self.open_pane(term, locale)
        pane.start_olmedit()
        pane.type(" ")
        pane.wait_for_row(21, STATUS_START)
        return pane

    def open_map_one(self, record, ready_row=25, ready_text="? for help."):
        """Map 1 at world position (1, 1) holding record, opened in the map
        editor; returns the pane once row ready_row shows ready_text."""
        self.write_world((1).to_bytes(2, "little") + bytes(3198))
        with open(self.path("MAP.DAT"), "wb") as maps:
            maps.write(record)
        pane = self.open_pane()
        pane.start_olmedit()
        pane.type(" ")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.keys("Enter")
        pane.wait_for_row(ready_row, ready_text)
        return pane

    def move(self, pane, key, status):
        pane.keys(key)
        pane.wait_for_row(21, status)

    def assert_shell_works(self, pane):
        """The terminal is as the shell left it: echo, line editing, cooked input."""
        pane.run("clear; stty -a; echo STTY-DONE")
        lines = pane.wait_for(lambda rows: "STTY-DONE" in rows, "stty's modes")
        modes = set(re.split(r"[\s;]+", " ".join(lines)))
        for mode in ("echo", "icanon", "isig", "icrnl", "opost"):
            self.assertIn(mode, modes)
        pane.run("echo ok")
        pane.wait_for(lambda rows: "$ echo ok" in rows and "ok" in rows, "the echoed command")


class OlmeditTest(OlmeditCase):
    def test_first_start_shows_about_screen_then_the_world(self):
        pane = self.open_pane()
        pane.start_olmedit()
        self.assertFalse(os.path.exists(self.path("WORLD.DAT")), "created before the about screen")
        pane.type(" ")
        # The footer is drawn after the status line: wait for both.
        pane.wait_for(lambda lines: lines[20].strip() == STATUS_START
                      and all(text in lines[row - 1] for row, text in zip((23, 24, 25), FOOTER)),
                      "the world screen with its footer")
        self.assertEqual(pane.cursor(), (1, 1))
        with open(self.path("WORLD.DAT"), "rb") as world:
            self.assertEqual(world.read(), bytes(3200))
        self.assertFalse(os.path.exists(self.path("MAP.DAT")))
        # 256 colours: white labels (231) and green numbers (34) of the VGA palette.
        status = pane.row_with_colours(21)
        self.assertRegex(status, r"\x1b\[38;5;231m.*X: .*\x1b\[38;5;34m.*1")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)
        self.assert_shell_works(pane)

    def test_arrows_and_capitals_move_with_wrap(self):
        self.write_world(bytes(3200))
        pane = self.start_at_world_screen()
        self.move(pane, "Left", "X: 80 Y:  1  Map Number: 0")
        self.assertEqual(pane.cursor(), (80, 1))
        self.move(pane, "Right", STATUS_START)
        self.move(pane, "Up", "X: 1 Y:  20  Map Number: 0")
        self.assertEqual(pane.cursor(), (1, 20))
        self.move(pane, "Down", STATUS_START)
        self.move(pane, "K", "X: 80 Y:  1  Map Number: 0")
        pane.type("kP")  # a small k does nothing
        pane.wait_for_row(21, "X: 80 Y:  2  Map Number: 0")
        self.move(pane, "H", "X: 80 Y:  1  Map Number: 0")
        self.move(pane, "M", STATUS_START)
        # The application-mode forms that terminals also send: SS3 B, SS3 D.
        pane.tmux("send-keys", "-H", "1b", "4f", "42")
        pane.wait_for_row(21, "X: 1 Y:  2  Map Number: 0")
        pane.tmux("send-keys", "-H", "1b", "4f", "44")
        pane.wait_for_row(21, "X: 80 Y:  2  Map Number: 0")
        pane.keys("NPage")  # Page Down's scan code 81 is a Q
        self.assertEqual(pane.exit_code(), 0)
        with open(self.path("WORLD.DAT"), "rb") as world:
            self.assertEqual(world.read(), bytes(3200))

    def test_short_world_file_ends_with_error_100(self):
        short_world = bytes(range(100))
        self.write_world(short_world)
        pane = self.open_pane()
        pane.start_olmedit()
        pane.type(" ")
        self.assertEqual(pane.exit_code(), 100)
        report = re.compile(r"^Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\.$")
        self.assertTrue(any(report.match(row) for row in pane.lines()), pane.lines())
        with open(self.path("WORLD.DAT"), "rb") as world:
            self.assertEqual(world.read(), short_world)
        self.assertFalse(os.path.exists(self.path("MAP.DAT")))
        self.assert_shell_works(pane)

    def test_ctrl_c_ends_with_255(self):
        pane = self.start_at_world_screen()
        pane.keys("C-c")
        self.assertEqual(pane.exit_code(), 255)
        lines = pane.lines()
        self.assertEqual(lines[lines.index("EXIT:255") - 1], "^C")
        self.assert_shell_works(pane)

    def test_signals_end_the_program_with_the_terminal_restored(self):
        pane = self.open_pane()
        pane.run("ulimit -c 0")  # the crashes below leave no core file
        # A crash dies of its signal (the shell reports 128 + its number) after
        # the handler has put the terminal back.
        for number, code in ((signal.SIGTERM, 143), (signal.SIGHUP, 129), (signal.SIGQUIT, 131),
                             (signal.SIGINT, 255), (signal.SIGSEGV, 139), (signal.SIGABRT, 134)):
            with self.subTest(signal=number.name):
                pane.start_olmedit()
                os.kill(pane.olmedit_pid(), number)
                self.assertEqual(pane.exit_code(), code)
                self.assert_shell_works(pane)

    def test_small_terminal_shows_a_notice_and_keeps_the_state(self):
        pane = self.start_at_world_screen()
        self.move(pane, "Down", "X: 1 Y:  2  Map Number: 0")
        pane.tmux("resize-window", "-x", "70", "-y", "20")
        lines = pane.wait_for_row(1, "olmedit needs 80 x 25; this terminal is 70 x 20:")
        self.assertEqual(lines[1], "make it 80 x 25 or larger, or press Ctrl-C to quit.")
        pane.keys("Left")
        pane.type("q")  # dropped too: the program does not end
        pane.wait_until_input_read()
        pane.tmux("resize-window", "-x", "100", "-y", "30")
        pane.wait_for(lambda lines: lines[20].strip() == "X: 1 Y:  2  Map Number: 0"
                      and FOOTER[0] in lines[22], "the world screen again with its footer")
        self.assertEqual(pane.cursor(), (1, 2))
        self.move(pane, "Left", "X: 80 Y:  2  Map Number: 0")
        # The way out that the notice tells of.
        pane.tmux("resize-window", "-x", "80", "-y", "24")
        pane.wait_for_row(1, "olmedit needs 80 x 25; this terminal is 80 x 24:")
        pane.keys("C-c")
        self.assertEqual(pane.exit_code(), 255)
        self.assert_shell_works(pane)

    def test_box_glyphs_show_and_the_cursor_hides(self):
        # No locale at all: the box-drawing bytes must still show as such.
        pane = self.start_at_world_screen(locale=None)
        pane.keys("Enter")  # creates a map here
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.keys("Enter")  # opens it
        pane.wait_for_text(FOOTER[0])
        self.assertEqual(pane.tmux("display", "-p", "#{cursor_flag}").strip(), "1")
        pane.type("?")
        lines = pane.wait_for_text("Map Editing Help")
        box_top = next(line for line in lines if "Map Editing Help" in line)
        self.assertRegex(box_top, r"^ {9}\u250c\u2500+ Map Editing Help \u2500+\u2510$")
        self.assertEqual(pane.tmux("display", "-p", "#{cursor_flag}").strip(), "0")
        pane.type(" ")
        pane.wait_for(lambda rows: not any("Map Editing Help" in row for row in rows), "the help to close")
        self.assertEqual(pane.tmux("display", "-p", "#{cursor_flag}").strip(), "1")
        pane.type("q")
        pane.wait_for_text(FOOTER[2])
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)

    def test_other_terminal_types(self):
        # TERM=xterm has 8 colours: bright white is bold 37, green 32; screen
        # and linux have no cursor style capability.
        for term in ("xterm", "screen", "linux", "tmux-256color"):
            with self.subTest(term=term):
                self.write_world(bytes(3200))
                pane = self.start_at_world_screen(term)
                if term == "xterm":
                    status = pane.row_with_colours(21)
                    self.assertRegex(status, r"\x1b\[1m\x1b\[37m.*X: .*\x1b\[32m.*1")
                self.move(pane, "End", STATUS_START)  # End means nothing here
                self.move(pane, "Left", "X: 80 Y:  1  Map Number: 0")
                pane.type("Q")
                self.assertEqual(pane.exit_code(), 0)
                self.assert_shell_works(pane)
                pane.close()

    def test_terminal_without_cursor_addressing_is_refused(self):
        pane = self.open_pane()
        pane.run(f"TERM=dumb {OLMEDIT}; echo EXIT:$?")
        self.assertEqual(pane.exit_code(), 1)
        self.assertIn('olmedit: cannot use terminal type "dumb"', pane.lines())
        self.assertEqual(os.listdir(self.directory), [])

    def test_without_a_terminal_exits_1_and_touches_nothing(self):
        result = subprocess.run([OLMEDIT], cwd=self.directory, stdin=subprocess.DEVNULL,
                                capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "olmedit: standard input and output must be a terminal\n")
        self.assertEqual(result.stdout, "")
        self.assertEqual(os.listdir(self.directory), [])


def main(usage):
    """Runs the tests of the script started: the olmedit to test is its first
    argument, the others are unittest's. usage (the script's docstring) is
    printed when the path is missing."""
    global OLMEDIT
    if len(sys.argv) < 2:
        sys.exit(usage)
    OLMEDIT = os.path.abspath(sys.argv.pop(1))
    unittest.main(module="__main__", verbosity=2)


if __name__ == "__main__":
    main(__doc__)
