#!/usr/bin/env python3
"""End-to-end test in a real, stock xterm under Xvfb, typed into with real X
key events (xdotool) and looked at in screenshots (xwd).

Usage: xterm_e2e.py PATH_TO_OLMEDIT [unittest arguments]

xterm sends Alt and a key as the key's byte with the eighth bit set unless
its meta-sends-escape mode is on, and it is off by default: olmedit sets the
mode while it runs and gives the old one back at the end; under tmux and GNU
screen, which do not pass the mode on, the eight-bit Alt digits still set
backgrounds. On a direct-colour terminal the PC's own colours show. The
user's cursor comes back as it was, and a stop that no job control takes
leaves the screen drawn.
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

OLMEDIT = ""  # set from the command line
TIMEOUT = 10.0
RECORD = 6779
GRASS_MAP = bytes([10, 2, 32, 0]) * 1600 + bytes(RECORD - 6400)
NEEDED = ("Xvfb", "xterm", "xdotool", "xwd")


def wait_until(ready, what, shown=lambda: ""):
    deadline = time.monotonic() + TIMEOUT
    while not ready():
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what} {shown()}")
        time.sleep(0.05)


def pixel(xwd, x, y):
    """The (red, green, blue) of a pixel of an xwd screenshot of depth 24."""
    fields = struct.unpack(">25I", xwd[:100])
    header_size, byte_order, bits_per_pixel, bytes_per_line = (fields[0], fields[7], fields[11],
                                                               fields[12])
    masks, colours = fields[14:17], fields[19]
    at = header_size + 12 * colours + y * bytes_per_line + x * bits_per_pixel // 8
    value = int.from_bytes(xwd[at:at + bits_per_pixel // 8], "little" if byte_order == 0 else "big")
    return tuple((value & mask) >> ((mask & -mask).bit_length() - 1) for mask in masks)


@unittest.skipUnless(all(shutil.which(program) for program in NEEDED),
                     "Xvfb, xterm, xdotool or xwd is not installed")
class StockXterm(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="olmedit-xterm-")
        self.addCleanup(shutil.rmtree, self.directory)
        self.display = f":{100 + os.getpid() % 800}"
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": self.display,
                    "HOME": self.directory, "LC_ALL": "C.UTF-8"}
        server = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop, server)
        socket = f"/tmp/.X11-unix/X{self.display[1:]}"
        wait_until(lambda: os.path.exists(socket), "Xvfb")

    def stop(self, process):
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=TIMEOUT)

    def path(self, name):
        return os.path.join(self.directory, name)

    def x(self, *arguments):
        return subprocess.run(arguments, env=self.env, capture_output=True, text=True,
                              check=True, timeout=TIMEOUT).stdout

    def key(self, name):
        self.x("xdotool", "key", name)
        time.sleep(0.15)  # xterm passes it on, olmedit reads it and draws

    def open_xterm(self, inside=None, options=(), rows=25):
        """A stock xterm of rows rows running olmedit, or the command inside,
        then a reader of two raw bytes that makes the file ready once its
        terminal is raw. options: xterm's own."""
        # xterm takes COLORTERM out of its environment; a user's shell puts
        # it back, as here. TERM is xterm's own: xterm.
        self.rows = rows
        script = (f"cd {self.directory}; export COLORTERM=truecolor; {inside or OLMEDIT}; "
                  "echo $? > exit_code; "
                  "python3 -c 'import os, tty; tty.setraw(0); "
                  "open(\"ready\", \"wb\").close(); "
                  "open(\"after\", \"wb\").write(os.read(0, 2))'")
        terminal = subprocess.Popen(
            ["xterm", *options, "-geometry", f"80x{rows}+0+0", "-e", "sh", "-c", script],
            env=self.env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: terminal.poll() is None and self.stop(terminal))
        window = self.x("xdotool", "search", "--sync", "--class", "XTerm").split()[0]
        geometry = dict(line.split("=") for line in
                        self.x("xdotool", "getwindowgeometry", "--shell", window).split())
        self.width, self.height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        # No window manager: the focus follows the pointer.
        self.x("xdotool", "mousemove", str(self.width // 2), str(self.height // 2))
        return terminal

    def colour_at_cell(self, column, row):
        """The colour in the middle of a cell, from a screenshot of the screen."""
        shot = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True,
                              check=True, timeout=TIMEOUT).stdout
        border = 2  # xterm's inner border
        cell_width = (self.width - 2 * border) / 80
        cell_height = (self.height - 2 * border) / self.rows
        return pixel(shot, int(border + (column - 0.5) * cell_width),
                     int(border + (row - 0.5) * cell_height))

    def background_of(self, maps, x, y):
        return maps[((x - 1) * 20 + (y - 1)) * 4 + 1]

    def test_alt_digits_set_backgrounds_and_the_mode_is_given_back(self):
        with open(self.path("WORLD.DAT"), "wb") as world:
            world.write((1).to_bytes(2, "little") + bytes(3198))
        with open(self.path("MAP.DAT"), "wb") as maps:
            maps.write(GRASS_MAP)
        self.open_xterm()
        time.sleep(1.0)  # the about screen
        self.key("space")
        # The world screen: the empty positions in the PC's own blue.
        wait_until(lambda: self.colour_at_cell(40, 10) == (0, 0, 170), "the PC's blue",
                   lambda: self.colour_at_cell(40, 10))
        self.key("Return")  # map 1, at the cursor
        wait_until(lambda: self.colour_at_cell(40, 10) == (0, 170, 0), "the PC's green",
                   lambda: self.colour_at_cell(40, 10))
        for digit in range(1, 9):
            self.key(f"alt+{digit}")
            self.key("Right")

        def backgrounds():
            with open(self.path("MAP.DAT"), "rb") as maps:
                data = maps.read(RECORD)
            return [self.background_of(data, x, 1) for x in range(1, 9)]

        wait_until(lambda: backgrounds() == list(range(8)), "backgrounds 0 to 7", backgrounds)
        self.key("q")
        self.key("q")
        wait_until(lambda: os.path.exists(self.path("exit_code")), "olmedit's end")
        with open(self.path("exit_code")) as code:
            self.assertEqual(code.read().strip(), "0")
        # The shell's reader now: xterm's own setting again sends Alt-1 as ±.
        # Its raw mode discards what came before it, so the key waits for it.
        wait_until(lambda: os.path.exists(self.path("ready")), "the reader's raw mode")
        self.key("alt+1")
        wait_until(lambda: os.path.exists(self.path("after")) and
                   os.path.getsize(self.path("after")) == 2, "the bytes of Alt-1")
        with open(self.path("after"), "rb") as after:
            self.assertEqual(after.read(), "\u00b1".encode(), "xterm's own Alt: the eighth bit")


    def write_first_map(self):
        with open(self.path("WORLD.DAT"), "wb") as world:
            world.write((1).to_bytes(2, "little") + bytes(3198))
        with open(self.path("MAP.DAT"), "wb") as maps:
            maps.write(GRASS_MAP)

    def wait_for_colour(self, column, row, name):
        """Waits for the cell to show mostly blue or mostly green, in whatever
        palette the terminal, or a multiplexer between, gives it."""
        channel = {"blue": 2, "green": 1}[name]

        def shows():
            colour = self.colour_at_cell(column, row)
            return all(colour[channel] > colour[other] + 60 for other in range(3)
                       if other != channel)

        wait_until(shows, name, lambda: self.colour_at_cell(column, row))

    def leave_about_screen(self):
        """Waits for the about screen, drawn over xterm's white, then leaves it
        for the world screen."""
        wait_until(lambda: self.colour_at_cell(40, 10) != (255, 255, 255), "the about screen")
        time.sleep(0.5)  # olmedit reading keys
        self.key("space")
        self.wait_for_colour(40, 10, "blue")

    def open_first_map(self, inside=None, rows=25):
        self.write_first_map()
        terminal = self.open_xterm(inside, rows=rows)
        self.leave_about_screen()
        self.key("Return")  # map 1, at the cursor
        self.wait_for_colour(40, 10, "green")
        return terminal

    def first_cell(self):
        with open(self.path("MAP.DAT"), "rb") as maps:
            return maps.read(4)

    @unittest.skipUnless(shutil.which("tmux") and shutil.which("screen"),
                         "tmux or GNU screen is not installed")
    def test_alt_digits_through_tmux_and_screen_set_backgrounds(self):
        """Neither passes on xterm's meta-sends-escape mode, and TERM inside
        is screen: Alt-2 comes as xterm's eight-bit ², which the map editor
        takes as Alt-2."""
        with open(self.path("screenrc"), "w") as screenrc:
            screenrc.write("startup_message off\n")
        os.mkdir(self.path("screens"), 0o700)
        # A tmux left behind by a failure would keep olmedit, and the files' lock.
        self.addCleanup(subprocess.run, ["tmux", "-S", self.path("tmux.socket"), "kill-server"],
                        capture_output=True, timeout=TIMEOUT)
        multiplexers = {
            # tmux's status line takes a row of its own.
            "tmux": (f"tmux -f /dev/null -S {self.path('tmux.socket')} new-session {OLMEDIT}", 26),
            # GNU screen 4 shows no direct colour, whatever COLORTERM says.
            "screen": (f"env -u COLORTERM SCREENDIR={self.path('screens')} screen -U "
                       f"-c {self.path('screenrc')} {OLMEDIT}", 25),
        }
        for name, (inside, rows) in multiplexers.items():
            with self.subTest(multiplexer=name):
                for made in ("exit_code", "ready", "after", "JOURNAL.DAT"):
                    if os.path.exists(self.path(made)):
                        os.remove(self.path(made))
                terminal = self.open_first_map(inside, rows)
                try:
                    self.key("alt+2")
                    wait_until(lambda: self.first_cell() == bytes([10, 1, 32, 0]),
                               "background 1", self.first_cell)
                    self.key("q")
                    self.key("q")
                    wait_until(lambda: os.path.exists(self.path("exit_code")),
                               f"the end of {name}")
                finally:
                    self.stop(terminal)  # the next one's window alone on the screen

    def cursor_pixels(self):
        """The size of the box around the dark pixels inside the xterm window
        (its default is black on white, and the window's own border black):
        on a screen with no text, the cursor."""
        shot = subprocess.run(["xwd", "-root", "-silent"], env=self.env, capture_output=True,
                              check=True, timeout=TIMEOUT).stdout
        edge = 4
        dark = [(x, y) for y in range(edge, self.height - edge)
                for x in range(edge, self.width - edge) if sum(pixel(shot, x, y)) < 200]
        if not dark:
            return None
        xs, ys = [x for x, _ in dark], [y for _, y in dark]
        return max(xs) - min(xs) + 1, max(ys) - min(ys) + 1

    def test_the_users_underline_cursor_comes_back(self):
        """xterm's CSI 0 q is the blinking block; the style xterm says it has
        is the one given back."""
        self.write_first_map()
        self.open_xterm(options=("-xrm", "XTerm*cursorUnderLine: true"))
        self.leave_about_screen()
        self.key("q")
        wait_until(lambda: os.path.exists(self.path("ready")), "the shell's reader")
        cell_height = (self.height - 4) / 25
        # Still after a blink's time: steady, and only the bottom of a cell.
        time.sleep(1.0)
        box = self.cursor_pixels()
        self.assertIsNotNone(box, "the cursor shows")
        self.assertLess(box[1], cell_height / 3, f"an underline, not a block: {box}")

    def test_a_stop_without_job_control_redraws_the_screen(self):
        """Started straight from xterm, olmedit is in an orphaned process group:
        the stop is dropped, no SIGCONT comes, and what was given back is
        drawn again all the same."""
        self.write_first_map()
        terminal = self.open_xterm()
        self.leave_about_screen()
        with open(f"/proc/{terminal.pid}/task/{terminal.pid}/children") as children:
            shell = children.read().split()[0]
        with open(f"/proc/{shell}/task/{shell}/children") as children:
            olmedit = int(children.read().split()[0])
        os.kill(olmedit, signal.SIGTSTP)
        time.sleep(0.5)
        with open(f"/proc/{olmedit}/stat") as stat:
            self.assertEqual(stat.read().rsplit(")", 1)[1].split()[0], "S", "not stopped")
        self.wait_for_colour(40, 10, "blue")
        self.wait_for_colour(1, 1, "green")  # map 1
        self.key("q")
        wait_until(lambda: os.path.exists(self.path("exit_code")), "olmedit's end")
        with open(self.path("exit_code")) as code:
            self.assertEqual(code.read().strip(), "0")

if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    OLMEDIT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
