#!/usr/bin/env python3
"""End-to-end tests of olmedit and its terminal in tmux: glyph entry, and
Escape then Right in the map editor, the glyph table and a dialog, through a
real tmux client with tmux's own Escape timing, a monochrome terminal, a
locale outside UTF-8, and every signal that would end or stop the program.

Usage: terminals_e2e.py PATH_TO_OLMEDIT [unittest arguments]
"""

import fcntl
import os
import pty
import re
import shutil
import signal
import struct
import subprocess
import termios
import threading
import time
import unittest

import olmedit_e2e as harness

RECORD = 6779
GRASS_MAP = bytes([10, 2, 32, 0]) * 1600 + bytes(RECORD - 6400)
EDITOR_STATUS = "X: 1  Y: 1  Map: 1  Solid: FALSE  Name:"


def world_with_first_map():
    """WORLD.DAT with map 1 at (1, 1), where the cursor starts."""
    return (1).to_bytes(2, "little") + bytes(3198)


class TmuxClient:
    """A real tmux client attached to the pane's server through a pseudo-
    terminal of 80 x 25: what is typed here passes tmux's input handling,
    Escape timing included, as it does for a person."""

    def __init__(self, pane):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
            env.pop("TMUX", None)
            os.execvpe("tmux", ["tmux", "-u", "-L", pane.socket, "attach"], env)
        # The client's output is read all the time, so that tmux never waits.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        try:
            while os.read(self.master, 65536):
                pass
        except OSError:
            pass

    def type(self, data):
        os.write(self.master, data)

    def close(self):
        os.kill(self.pid, signal.SIGTERM)
        os.waitpid(self.pid, 0)
        os.close(self.master)


class TerminalsEndToEnd(harness.OlmeditCase):
    def write_first_map(self):
        self.write_world(world_with_first_map())
        with open(self.path("MAP.DAT"), "wb") as maps:
            maps.write(GRASS_MAP)

    def start_at_first_map(self, term="xterm-256color"):
        """The world screen with map 1 under the cursor."""
        self.write_first_map()
        pane = self.open_pane(term)
        pane.start_olmedit()
        pane.type(" ")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        return pane

    def glyph_at_first_cell(self):
        with open(self.path("MAP.DAT"), "rb") as maps:
            return maps.read(3)[2]

    def wait_for_first_glyph(self, glyph):
        deadline = time.monotonic() + harness.TIMEOUT
        while self.glyph_at_first_cell() != glyph:
            if time.monotonic() > deadline:
                raise AssertionError(f"glyph {self.glyph_at_first_cell()}, not {glyph}")
            time.sleep(0.02)

    def test_escape_then_a_key_through_tmux_stores_the_key_as_glyph(self):
        self.write_first_map()
        pane = self.open_pane()
        pane.tmux("set", "-g", "status", "off")  # the client's 25 rows all for the pane
        pane.tmux("set", "-s", "escape-time", "500")  # tmux's default
        pane.start_olmedit()
        client = TmuxClient(pane)
        self.addCleanup(client.close)
        client.type(b" ")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        client.type(b"\r")
        pane.wait_for(lambda rows: rows[20].startswith(EDITOR_STATUS), "the map editor")
        # Typed at a person's pace: tmux sends the two together, as Alt-A.
        client.type(b"\x1b")
        time.sleep(0.1)
        client.type(b"A")
        self.wait_for_first_glyph(65)
        # Alt-2 still sets background 1 (blue) rather than storing a glyph.
        client.type(b"\x1b2")
        pane.wait_until_input_read()
        with open(self.path("MAP.DAT"), "rb") as maps:
            self.assertEqual(maps.read(4), bytes([10, 1, 65, 0]))
        # A glyph beyond ASCII comes as Alt and its UTF-8 bytes the same way.
        client.type(b"\x1b")
        time.sleep(0.1)
        client.type("█".encode())
        self.wait_for_first_glyph(219)
        client.type(b"qq")
        self.assertEqual(pane.exit_code(), 0)

    def test_escape_then_right_through_tmux_acts_as_on_a_pc(self):
        """tmux, by default, sends an Escape and a Right typed 150 ms later as
        Alt-Right; each window takes that as the two keys."""
        self.write_first_map()
        pane = self.open_pane()
        pane.tmux("set", "-g", "status", "off")
        pane.tmux("set", "-s", "escape-time", "500")  # tmux's default
        pane.start_olmedit()
        client = TmuxClient(pane)
        self.addCleanup(client.close)

        def escape_then(key):
            client.type(b"\x1b")
            time.sleep(0.15)
            client.type(key)

        client.type(b" ")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        client.type(b"\r")
        pane.wait_for(lambda rows: rows[20].startswith(EDITOR_STATUS), "the map editor")
        # The map editor: a blank glyph, then one to the right.
        with open(self.path("MAP.DAT"), "rb") as maps:
            maps.seek(2)
            self.assertEqual(maps.read(1), b" ")
        escape_then(b"\x1b[C")
        self.wait_for_first_glyph(0)
        pane.wait_for(lambda rows: rows[20].startswith("X: 2  Y: 1"), "the cursor at x 2")
        # The glyph table: closed with nothing chosen, then one to the right.
        client.type(b"a")
        pane.wait_for_text("Arrows choose")
        escape_then(b"\x1b[C")
        pane.wait_for(lambda rows: rows[20].startswith("X: 3  Y: 1") and
                      not any("Arrows choose" in row for row in rows), "the table closed")
        with open(self.path("MAP.DAT"), "rb") as maps:
            record = maps.read(RECORD)
        self.assertEqual(record[0:4], bytes([10, 2, 0, 0]))
        self.assertEqual(record[80:84], bytes([10, 2, 32, 0]), "(2, 1) is grass still")
        # The screen info dialog: the name field left as it was, and Right the
        # first key of the next field, whose cursor it moves on by one.
        client.type(b"i")
        pane.wait_for_text("Screen Info")
        escape_then(b"\x1b[C")
        pane.wait_for(lambda rows: pane.cursor() == (30, 8), "the cursor in the second field")
        client.type(b"Z\r\r\r")
        pane.wait_for(lambda rows: not any("Screen Info" in row for row in rows), "the dialog closed")
        with open(self.path("MAP.DAT"), "rb") as maps:
            record = maps.read(RECORD)
        self.assertEqual(record[6720], 0, "the name stays empty")
        self.assertEqual(record[6753:6766].count(b"Z"), 1, "the Z in the script file's name")
        client.type(b"qq")
        self.assertEqual(pane.exit_code(), 0)

    def test_monochrome_world_screen_tells_empty_from_full(self):
        pane = self.start_at_first_map(term="vt220")
        row = pane.row_with_colours(1)
        # Position 1 holds a map (green: underlined), position 2 is empty (blue: reversed).
        match = re.match(r"^((?:\x1b\[[0-9;]*m)*) ((?:\x1b\[[0-9;]*m)*) ", row)
        self.assertIsNotNone(match, repr(row))

        def attributes(escapes):
            """The SGR parameters in force after escapes, from plain."""
            on = set()
            for parameters in re.findall(r"\x1b\[([0-9;]*)m", escapes):
                for parameter in parameters.split(";"):
                    on = set() if parameter in ("", "0") else on | {parameter}
            return on

        full = attributes(match.group(1))
        empty = attributes(match.group(1) + match.group(2))
        self.assertTrue("4" in full and "7" not in full, repr(row))
        self.assertTrue("7" in empty and "4" not in empty, repr(row))
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)

    @unittest.skipUnless(shutil.which("localedef") and os.path.isdir("/usr/share/i18n/locales"),
                         "the locales package is not installed")
    def test_outside_utf8_boxes_are_line_drawing_and_glyphs_never_blank(self):
        locales = os.path.join(self.directory, "locales")
        os.mkdir(locales)
        subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1",
                        os.path.join(locales, "en_US.ISO-8859-1")], check=True,
                       capture_output=True)
        self.write_first_map()
        os.rename(self.path("MAP.DAT"), self.path("maps"))
        with open(self.path("maps"), "rb") as plain, open(self.path("MAP.DAT"), "wb") as maps:
            record = bytearray(plain.read())
            record[2] = 0x82  # é at (1, 1)
            record[82] = 0x01  # ☺ at (2, 1)
            maps.write(record)
        os.remove(self.path("maps"))
        pane = self.open_pane(locale=None)
        pane.run(f"clear; LOCPATH={locales} LC_ALL=en_US.ISO-8859-1 {harness.OLMEDIT}; "
                 "echo EXIT:$?")
        pane.wait_for_text("<PRESS ANY KEY>")
        pane.type(" ")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.keys("Enter")
        pane.wait_for(lambda rows: rows[20].startswith(EDITOR_STATUS), "the map editor")
        self.assertEqual(pane.lines()[0][0], "e", "é as e")
        self.assertEqual(pane.lines()[0][1], "@", "the face as @")
        self.assertEqual(pane.lines()[1][0], "^", "the cursor marker's arrow as ^")
        pane.type("?")
        pane.wait_for_text("Map Editing Help")
        top = next(row for row in (pane.row_with_colours(n) for n in range(1, 26))
                   if "Map Editing Help" in row)
        # SO and SI around the corners and lines: the terminal's line-drawing set.
        self.assertRegex(top, r"\x0elq+\x0f.*Map Editing Help.*\x0eq+k")
        pane.type(" ")
        pane.wait_for(lambda rows: not any("Map Editing Help" in row for row in rows), "help closed")
        pane.type("qq")
        self.assertEqual(pane.exit_code(), 0)
        self.assert_shell_works(pane)

    def test_every_ending_signal_gives_the_terminal_back(self):
        pane = self.open_pane()
        pane.run("ulimit -c 0")  # the crashes below leave no core file
        # Noted ones end from the key wait with 128 + the number; crashes die of it.
        numbers = [signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGPIPE,
                   signal.SIGVTALRM, signal.SIGXCPU, signal.SIGPROF, signal.SIGIO,
                   signal.SIGPWR, signal.SIGRTMIN, signal.SIGRTMAX, signal.SIGTRAP,
                   signal.SIGSYS]
        for number in numbers:
            with self.subTest(signal=signal.Signals(number).name if number < 32 else number):
                pane.start_olmedit()
                pane.type(" ")
                pane.wait_for_row(21, harness.STATUS_START)
                os.kill(pane.olmedit_pid(), number)
                self.assertEqual(pane.exit_code(), 128 + number)
                self.assertEqual(pane.tmux("display", "-p", "#{alternate_on}").strip(), "0")
                self.assert_shell_works(pane)
                os.remove(self.path("WORLD.DAT"))

    def test_a_file_size_limit_ends_with_runtime_error_101(self):
        pane = self.open_pane()
        pane.run("ulimit -f 4")  # 4 KiB: WORLD.DAT fits, a MAP.DAT of one map does not
        pane.start_olmedit()
        pane.type(" ")
        pane.wait_for_row(21, harness.STATUS_START)
        pane.keys("Enter")  # the world's first map
        self.assertEqual(pane.exit_code(), 101)
        report = re.compile(r"^Runtime error 101 at [0-9A-F]{4}:[0-9A-F]{4}\.$")
        self.assertTrue(any(report.match(row) for row in pane.lines()), pane.lines())
        self.assert_shell_works(pane)

    def test_a_stop_gives_the_terminal_back_and_continuing_redraws_all(self):
        pane = self.start_at_first_map()
        self.move(pane, "Down", "X: 1 Y:  2  Map Number: 0")
        os.kill(pane.olmedit_pid(), signal.SIGTSTP)
        pane.wait_for_text("Stopped")
        self.assertEqual(pane.tmux("display", "-p", "#{alternate_on}").strip(), "0")
        self.assert_shell_works(pane)
        pane.run("fg; echo EXIT:$?")  # the stop ended the command line that echoed
        pane.wait_for_row(21, "X: 1 Y:  2  Map Number: 0")
        # The world's positions are drawn again: map 1 green, the rest blue.
        first_row = pane.row_with_colours(1)
        self.assertIn("48;5;34m", first_row)
        self.assertIn("48;5;19m", first_row)
        self.assertEqual(pane.cursor(), (1, 2))
        self.move(pane, "Up", "X: 1 Y:  1  Map Number: 1")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)


if __name__ == "__main__":
    harness.main(__doc__)
