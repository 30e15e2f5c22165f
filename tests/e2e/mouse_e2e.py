#!/usr/bin/env python3
"""End-to-end tests of the mouse: SGR reports written into a pseudo-terminal
as a terminal sends them, a real tmux client with tmux's mouse on, and a
stock xterm under Xvfb clicked and dragged with real X pointer events
(xdotool); and the reporting modes (1000, 1002, 1006) set at the start and
reset on every way out.

Usage: mouse_e2e.py PATH_TO_OLMEDIT [unittest arguments]
"""

import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import olmedit_e2e as harness
from terminals_e2e import TmuxClient

QUIET_SECONDS = 0.3  # no output for this long: olmedit waits for a key
RECORD = 6779
GRASS = bytes([10, 2, 32, 0])
WATER = bytes([9, 1, 219, 1])
GRASS_MAP = GRASS * 1600 + bytes(RECORD - 6400)
MOUSE_ON = b"\x1b[?1000h\x1b[?1002h\x1b[?1006h"
MOUSE_OFF = b"\x1b[?1006l\x1b[?1002l\x1b[?1000l"


def report(x, y, bits=0, release=False):
    """An SGR mouse report: bits 0 the left button, 2 the right, 32 a drag, 64 the wheel."""
    return b"\x1b[<%d;%d;%d%s" % (bits, x, y, b"m" if release else b"M")


def click(x, y, bits=0):
    return report(x, y, bits) + report(x, y, bits, release=True)


def drag(points):
    """A left-button drag through points, pressed at the first, released at the last."""
    (x, y), rest = points[0], points[1:]
    return report(x, y) + b"".join(report(x, y, 32) for x, y in rest) + \
        report(*points[-1], release=True)


def line_of_cells(start, end):
    """The cells from start to end, a straight horizontal or vertical line."""
    (x0, y0), (x1, y1) = start, end
    if y0 == y1:
        return [(x, y0) for x in range(min(x0, x1), max(x0, x1) + 1)]
    return [(x0, y) for y in range(min(y0, y1), max(y0, y1) + 1)]


def cell(maps, x, y, record=1):
    at = (record - 1) * RECORD + ((x - 1) * 20 + (y - 1)) * 4
    return maps[at:at + 4]


def write_world(directory, maps=1):
    world = bytearray(3200)
    world[0:2] = (1).to_bytes(2, "little")
    with open(os.path.join(directory, "WORLD.DAT"), "wb") as out:
        out.write(world)
    with open(os.path.join(directory, "MAP.DAT"), "wb") as out:
        out.write(GRASS_MAP * maps)


def read_maps(directory):
    with open(os.path.join(directory, "MAP.DAT"), "rb") as maps:
        return maps.read()


class Terminal:
    """olmedit in a new pseudo-terminal of 80 x 25, started by sh after
    before (ulimit, say), with extra arguments and environment."""

    def __init__(self, directory, term="xterm-256color", before="", arguments="",
                 environment=None):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            os.chdir(directory)
            env = {"PATH": os.environ.get("PATH", ""), "TERM": term, "LC_ALL": "C.UTF-8",
                   **(environment or {})}
            os.execve("/bin/sh", ["sh", "-c", f"{before} exec {harness.OLMEDIT} {arguments}"],
                      env)

    def drain(self):
        """The bytes written until the terminal has been quiet for a while."""
        got = b""
        deadline = time.monotonic() + harness.TIMEOUT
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

    def press(self, data):
        os.write(self.master, data)
        return self.drain()

    def wait(self):
        _, status = os.waitpid(self.pid, 0)
        os.close(self.master)
        return os.waitstatus_to_exitcode(status)


class ReportsThroughAPty(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="olmedit-mouse-")
        self.addCleanup(shutil.rmtree, self.directory)

    def cell(self, x, y):
        return cell(read_maps(self.directory), x, y)

    def test_clicks_drags_the_right_button_and_the_wheel_in_the_map_editor(self):
        write_world(self.directory)
        terminal = Terminal(self.directory)
        self.assertIn(MOUSE_ON, terminal.drain())
        terminal.press(b" ")
        terminal.press(click(1, 1))  # the cursor's position: Enter opens map 1
        terminal.press(click(10, 5) + b"w")
        self.assertEqual(self.cell(10, 5), WATER, "the click moved the cursor")
        terminal.press(drag([(3, 3), (7, 4), (12, 6)]) + b"1")
        maps = read_maps(self.directory)
        block = [(x, y) for x in range(3, 13) for y in range(3, 7)]
        self.assertTrue(all(cell(maps, x, y)[0] == 1 for x, y in block), "a block of 10 x 4")
        self.assertEqual(cell(maps, 13, 6), GRASS)
        self.assertEqual(cell(maps, 3, 7), GRASS)
        # The right button copies the cell under it; the cursor stays.
        terminal.press(b"v" + click(3, 3, bits=2) + click(20, 10) + b"s")
        self.assertEqual(self.cell(20, 10), bytes([1, 2, 32, 0]))
        # The wheel and a click on the status line move nothing.
        terminal.press(report(30, 10, bits=64) + report(30, 10, bits=65) + click(30, 21) + b"w")
        self.assertEqual(self.cell(20, 10), WATER)
        self.assertEqual(self.cell(30, 10), GRASS)
        # With the pen down, two far reports paint every cell between them.
        terminal.press(b"cd" + drag([(40, 2), (60, 2), (60, 12)]) + b"d")
        maps = read_maps(self.directory)
        path = line_of_cells((40, 2), (60, 2)) + line_of_cells((60, 2), (60, 12))
        self.assertEqual([cell(maps, x, y) for x, y in path], [WATER] * len(path))
        self.assertEqual(cell(maps, 61, 12), GRASS)
        self.assertEqual(cell(maps, 59, 3), GRASS)
        terminal.press(b"q")
        self.assertIn(MOUSE_OFF, terminal.press(b"q"))
        self.assertEqual(terminal.wait(), 0)

    def test_reports_cut_short_out_of_range_or_in_the_x10_form_leave_the_keys(self):
        write_world(self.directory)
        terminal = Terminal(self.directory)
        terminal.drain()
        terminal.press(b" \r" + click(60, 12))
        # Cut short by a key, which counts: rocky at the cursor.
        terminal.press(b"\x1b[<0;70;1r")
        self.assertEqual(self.cell(60, 12), bytes([0, 2, 239, 1]))
        # Cut short and then nothing; past 80 by 25; the X10 form: the h after them
        # makes the rocky cell soft, where the cursor still stands.
        terminal.press(b"\x1b[<0;70;1")
        terminal.press(b"\x1b[<0;5;26M\x1b[<0;81;5M\x1b[M !!\x1b[<0;5;5;5Mh")
        maps = read_maps(self.directory)
        self.assertEqual(cell(maps, 60, 12), bytes([0, 2, 239, 0]))
        self.assertEqual(cell(maps, 70, 1), GRASS)
        self.assertEqual(cell(maps, 1, 1), GRASS)
        terminal.press(b"q")
        terminal.press(b"q")
        self.assertEqual(terminal.wait(), 0)

    def assert_reset_at_the_end(self, written, what):
        """The modes were set, and the last of them written is their reset."""
        self.assertIn(MOUSE_ON, written, what)
        self.assertIn(MOUSE_OFF, written, what)
        self.assertGreater(written.rindex(MOUSE_OFF), written.rindex(MOUSE_ON), what)

    def test_the_modes_are_set_at_the_start_and_reset_on_every_way_out(self):
        def by_key(data):
            return lambda terminal: terminal.press(data)

        def by_signal(number):
            def send(terminal):
                os.kill(terminal.pid, number)
                return terminal.drain()
            return send

        # The signals that would end the program end it with 128 + n; a
        # crash dies of it (those a sanitizer takes for its own left out).
        ending = [signal.SIGHUP, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1,
                  signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE, signal.SIGVTALRM,
                  signal.SIGXCPU, signal.SIGPROF, signal.SIGIO, signal.SIGPWR,
                  signal.SIGSTKFLT, signal.SIGRTMIN, signal.SIGRTMAX]
        crashes = [signal.SIGABRT, signal.SIGILL, signal.SIGTRAP, signal.SIGSYS]
        ways = [("q", by_key(b"q"), 0), ("Ctrl-C", by_key(b"\x03"), 255),
                ("SIGINT", by_signal(signal.SIGINT), 255)]
        ways += [(str(number), by_signal(number), 128 + number) for number in ending]
        ways += [(str(number), by_signal(number), -number) for number in crashes]
        for name, end, code in ways:
            with self.subTest(way=name):
                write_world(self.directory)
                terminal = Terminal(self.directory, before="ulimit -c 0;")
                written = terminal.drain() + terminal.press(b" ")
                written += end(terminal)
                self.assertEqual(terminal.wait(), code)
                self.assert_reset_at_the_end(written, name)

    def test_the_modes_are_reset_before_a_runtime_error_is_printed(self):
        # No world yet: WORLD.DAT is made at the first key, and Enter makes MAP.DAT.
        # 4 KiB: WORLD.DAT fits, a MAP.DAT of one map does not.
        terminal = Terminal(self.directory, before="ulimit -f 4;")
        written = terminal.drain() + terminal.press(b" ") + terminal.press(b"\r")
        self.assertEqual(terminal.wait(), 101)
        self.assert_reset_at_the_end(written, "runtime error")
        self.assertLess(written.rindex(MOUSE_OFF), written.index(b"Runtime error 101"))

    def test_a_game_run_from_a_walk_gets_the_terminal_without_the_modes(self):
        write_world(self.directory)
        terminal = Terminal(self.directory, environment={"OLMEDIT_PLAY": "echo GAME-RAN"})
        terminal.drain()
        terminal.press(b" ")
        terminal.press(b"\r")
        terminal.press(b"T")
        around = terminal.press(b"R")
        self.assertIn(b"GAME-RAN", around)
        self.assertLess(around.index(MOUSE_OFF), around.index(b"GAME-RAN"))
        self.assertGreater(around.rindex(MOUSE_ON), around.index(b"GAME-RAN"), "on again after")
        terminal.press(b"\x1b" + click(10, 5) + b"w")
        self.assertEqual(self.cell(10, 5), WATER, "the mouse still works after")
        terminal.press(b"q")
        terminal.press(b"q")
        self.assertEqual(terminal.wait(), 0)

    def test_no_mouse_and_terminals_without_one_get_none_of_its_bytes(self):
        for term, arguments, environment in (("xterm-256color", "--no-mouse", {}),
                                             ("xterm-256color", "", {"OLMEDIT_NO_MOUSE": "1"}),
                                             ("linux", "", {})):
            with self.subTest(term=term, arguments=arguments, environment=environment):
                write_world(self.directory)
                terminal = Terminal(self.directory, term, arguments=arguments,
                                    environment=environment)
                written = terminal.drain() + terminal.press(b" ")
                # A report that comes all the same is dropped, and the keys after it count.
                written += terminal.press(click(1, 1) + b"\r")
                self.assertTrue(cell(read_maps(self.directory), 1, 1) == GRASS)
                written += terminal.press(b"w") + terminal.press(b"q") + terminal.press(b"q")
                self.assertEqual(terminal.wait(), 0)
                self.assertEqual(cell(read_maps(self.directory), 1, 1), WATER)
                self.assertNotIn(b"\x1b[?100", written)


class MouseInTmux(harness.OlmeditCase):
    """A real tmux client with mouse on: tmux reads the reports the client's
    terminal sends, and passes them to olmedit, which asked for them."""

    def open_with_client(self, maps=1):
        write_world(self.directory, maps)
        pane = self.open_pane()
        pane.tmux("set", "-g", "status", "off")  # the client's 25 rows all for the pane
        pane.tmux("set", "-g", "mouse", "on")
        pane.start_olmedit()
        client = TmuxClient(pane)
        self.addCleanup(client.close)
        pane.wait_for(lambda rows: self.flags(pane) == "111", "the modes set")
        client.type(b" ")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        return pane, client

    @staticmethod
    def flags(pane):
        return pane.tmux("display", "-p",
                         "#{mouse_any_flag}#{mouse_button_flag}#{mouse_sgr_flag}").strip()

    def test_click_drag_and_pen_through_a_tmux_client(self):
        pane, client = self.open_with_client()
        # An empty position: a click moves there, a second click makes a map.
        client.type(click(10, 5))
        pane.wait_for_row(21, "X: 10 Y:  5  Map Number: 0")
        client.type(click(10, 5))
        pane.wait_for_row(21, "X: 10 Y:  5  Map Number: 2")
        client.type(click(10, 5))
        pane.wait_for(lambda rows: rows[20].startswith("X: 1  Y: 1  Map: 2"), "map 2 opened")
        client.type(click(10, 5))
        pane.wait_for(lambda rows: rows[20].startswith("X: 10  Y: 5  Map: 2"), "the click")
        client.type(drag([(3, 3), (6, 4), (12, 6)]))
        pane.wait_for_row(22, "Block 10 x 4")
        pane.type("v")
        pane.wait_for_row(22, "")
        # The pen down, the copy buffer black: the drag's path painted black.
        pane.type("d")
        pane.wait_for_row(22, "Pen down")
        client.type(drag([(20, 15), (50, 15), (50, 18)]))
        pane.wait_for(lambda rows: rows[20].startswith("X: 50  Y: 18"), "the pen's end")
        pane.wait_until_input_read()
        maps = read_maps(self.directory)
        path = line_of_cells((20, 15), (50, 15)) + line_of_cells((50, 15), (50, 18))
        self.assertEqual({cell(maps, x, y, record=2) for x, y in path}, {bytes([0, 0, 32, 1])})
        self.assertEqual(cell(maps, 19, 15, record=2), GRASS)
        self.assertEqual(cell(maps, 50, 19, record=2), GRASS)
        pane.type("qq")
        self.assertEqual(pane.exit_code(), 0)
        self.assertEqual(self.flags(pane), "000")

    def test_a_stop_resets_the_modes_and_fg_sets_them_again(self):
        pane, client = self.open_with_client()
        os.kill(pane.olmedit_pid(), signal.SIGTSTP)
        pane.wait_for_text("Stopped")
        self.assertEqual(self.flags(pane), "000")
        pane.run("fg; echo EXIT:$?")  # the stop ended the command line that echoed
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        self.assertEqual(self.flags(pane), "111")
        client.type(click(10, 5))
        pane.wait_for_row(21, "X: 10 Y:  5  Map Number: 0")
        pane.type("q")
        pane.wait_for_text("EXIT:0")  # below the stop's EXIT:148
        self.assertEqual(self.flags(pane), "000")

    def test_every_way_out_leaves_tmux_reporting_no_mouse(self):
        def send(number):
            return lambda pane: os.kill(pane.olmedit_pid(), number)

        pane, client = self.open_with_client()
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)
        self.assertEqual(self.flags(pane), "000")
        pane.run("ulimit -c 0")
        for name, end, code in (("Ctrl-C", lambda pane: pane.type("\x03"), 255),
                                ("SIGTERM", send(signal.SIGTERM), 128 + signal.SIGTERM),
                                ("SIGILL", send(signal.SIGILL), 128 + signal.SIGILL)):
            with self.subTest(way=name):
                pane.run("clear")
                pane.start_olmedit()
                pane.wait_for(lambda rows: self.flags(pane) == "111", "the modes set")
                end(pane)
                self.assertEqual(pane.exit_code(), code)
                self.assertEqual(self.flags(pane), "000")


NEEDED = ("Xvfb", "xterm", "xdotool")


@unittest.skipUnless(all(shutil.which(program) for program in NEEDED),
                     "Xvfb, xterm or xdotool is not installed")
class MouseInXterm(unittest.TestCase):
    """A stock xterm, its pointer moved, pressed and released by xdotool."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="olmedit-xterm-mouse-")
        self.addCleanup(shutil.rmtree, self.directory)
        self.display = f":{100 + (os.getpid() + 400) % 800}"
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display,
                    "HOME": self.directory, "LC_ALL": "C.UTF-8"}
        server = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop, server)
        socket = f"/tmp/.X11-unix/X{self.display[1:]}"
        self.wait_until(lambda: os.path.exists(socket), "Xvfb")

    @staticmethod
    def wait_until(ready, what, shown=lambda: ""):
        deadline = time.monotonic() + harness.TIMEOUT
        while not ready():
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what} {shown()}")
            time.sleep(0.05)

    def stop(self, process):
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=harness.TIMEOUT)

    def path(self, name):
        return os.path.join(self.directory, name)

    def x(self, *arguments):
        subprocess.run(arguments, env=self.env, capture_output=True, check=True,
                       timeout=harness.TIMEOUT)
        time.sleep(0.1)  # xterm passes it on, olmedit reads it and draws

    def at(self, column, row):
        """The pointer to the middle of a cell."""
        border = 2  # xterm's inner border
        x = border + (column - 0.5) * (self.width - 2 * border) / 80
        y = border + (row - 0.5) * (self.height - 2 * border) / 25
        self.x("xdotool", "mousemove", str(int(x)), str(int(y)))

    def click(self, column, row, button=1):
        self.at(column, row)
        self.x("xdotool", "click", str(button))

    def drag(self, points):
        self.at(*points[0])
        self.x("xdotool", "mousedown", "1")
        for point in points[1:]:
            self.at(*point)
        self.x("xdotool", "mouseup", "1")

    def cell(self, x, y):
        return cell(read_maps(self.directory), x, y)

    def wait_for_cell(self, x, y, value):
        self.wait_until(lambda: self.cell(x, y) == value, f"cell ({x}, {y}) = {value!r}",
                        lambda: self.cell(x, y))

    def test_real_pointer_events_move_mark_paint_and_copy(self):
        write_world(self.directory)
        # After olmedit, a reader of raw bytes: a click then must send none.
        script = (f"cd {self.directory}; {harness.OLMEDIT}; echo $? > exit_code; "
                  "python3 -c 'import os, tty; tty.setraw(0); "
                  "open(\"ready\", \"wb\").close(); "
                  "open(\"after\", \"wb\").write(os.read(0, 2))'")
        terminal = subprocess.Popen(
            ["xterm", "-geometry", "80x25+0+0", "-e", "sh", "-c", script], env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: terminal.poll() is None and self.stop(terminal))
        window = subprocess.run(["xdotool", "search", "--sync", "--class", "XTerm"],
                                env=self.env, capture_output=True, text=True, check=True,
                                timeout=harness.TIMEOUT).stdout.split()[0]
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  env=self.env, capture_output=True, text=True, check=True,
                                  timeout=harness.TIMEOUT).stdout
        sizes = dict(line.split("=") for line in geometry.split())
        self.width, self.height = int(sizes["WIDTH"]), int(sizes["HEIGHT"])
        time.sleep(1.0)  # the about screen
        self.click(40, 12)  # a click for any key
        time.sleep(0.3)
        self.click(1, 1)  # the cursor's position, map 1: the editor
        time.sleep(0.3)
        self.click(10, 5)
        self.x("xdotool", "key", "w")
        self.wait_for_cell(10, 5, WATER)
        self.drag([(3, 3), (8, 5), (12, 6)])
        self.x("xdotool", "key", "1")
        self.wait_until(lambda: all(self.cell(x, y)[0] == 1 for x in range(3, 13)
                                    for y in range(3, 7)), "a block of 10 x 4 in colour 1")
        self.assertEqual(self.cell(13, 6), GRASS)
        self.x("xdotool", "key", "v")
        self.click(3, 3, button=3)  # the right button: copied, the cursor stays
        self.click(70, 15)
        self.x("xdotool", "key", "s")
        self.wait_for_cell(70, 15, bytes([1, 2, 32, 0]))
        self.click(10, 5, button=3)  # water of colour 1 (in the block) into the copy buffer
        self.x("xdotool", "key", "d")
        self.drag([(40, 2), (60, 2), (60, 12)])
        path = line_of_cells((40, 2), (60, 2)) + line_of_cells((60, 2), (60, 12))
        paint = bytes([1, 1, 219, 1])
        self.wait_until(lambda: all(self.cell(x, y) == paint for x, y in path), "the pen's path",
                        lambda: [(x, y) for x, y in path if self.cell(x, y) != paint])
        self.assertEqual(self.cell(61, 12), GRASS)
        self.x("xdotool", "key", "q")
        self.x("xdotool", "key", "q")
        self.wait_until(lambda: os.path.exists(self.path("exit_code")), "olmedit's end")
        with open(self.path("exit_code")) as code:
            self.assertEqual(code.read().strip(), "0")
        # xterm reports the mouse no more: the first byte the reader gets after a
        # click is the key's, where a report would have begun with ESC.
        self.wait_until(lambda: os.path.exists(self.path("ready")), "the reader's raw mode")
        time.sleep(0.3)
        self.click(10, 10)
        self.x("xdotool", "key", "a")
        self.wait_until(lambda: os.path.exists(self.path("after")) and
                        os.path.getsize(self.path("after")) > 0, "the reader's bytes")
        with open(self.path("after"), "rb") as after:
            self.assertEqual(after.read(), b"a")


if __name__ == "__main__":
    harness.main(__doc__)
