#!/usr/bin/env python3
"""End-to-end test in a real, stock xterm under Xvfb, typed into with real X
key events (xdotool) and looked at in screenshots (xwd).

Usage: xterm_e2e.py PATH_TO_OLMEDIT [unittest arguments]

xterm sends Alt and a key as the key's byte with the eighth bit set unless
its meta-sends-escape mode is on, and it is off by default: olmedit sets the
mode while it runs and gives the old one back at the end. On a direct-colour
terminal the PC's own colours show.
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

    def open_xterm(self):
        """A stock xterm running olmedit, then a reader of two raw bytes that
        makes the file ready once its terminal is raw."""
        # xterm takes COLORTERM out of its environment; a user's shell puts
        # it back, as here. TERM is xterm's own: xterm.
        script = (f"cd {self.directory}; export COLORTERM=truecolor; {OLMEDIT}; "
                  "echo $? > exit_code; "
                  "python3 -c 'import os, tty; tty.setraw(0); "
                  "open(\"ready\", \"wb\").close(); "
                  "open(\"after\", \"wb\").write(os.read(0, 2))'")
        terminal = subprocess.Popen(
            ["xterm", "-geometry", "80x25+0+0", "-e", "sh", "-c", script], env=self.env,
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
        cell_height = (self.height - 2 * border) / 25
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


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    OLMEDIT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
