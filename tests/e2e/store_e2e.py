#!/usr/bin/env python3
"""End-to-end test of the map store: the real olmedit in an 80 x 25 tmux pane.

Usage: store_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Reuses the pane and helpers of olmedit_e2e.py: Enter on blue positions makes
the world's first map and appends a second; each position turns green, the
status line shows the new number, and WORLD.DAT and MAP.DAT hold the maps.
"""

import os
import re
import time

import olmedit_e2e as harness

RECORD = 6779
NEW_MAP = bytes([10, 2, 32, 0]) * 1600 + bytes(RECORD - 6400)  # grass, nothing else
GREEN, BLUE = 34, 19  # backgrounds 2 and 1 as the front end shows them in 256 colours
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def background(line, column):
    """The 256-colour background of a column in a line captured with its escapes,
    or None where the capture has dropped the rest of the line."""
    colour, shown, at = None, 0, 0
    while at < len(line):
        sgr = SGR.match(line, at)
        if sgr:
            codes = sgr.group(1).split(";")
            i = 0
            while i < len(codes):
                if codes[i] in ("38", "48") and codes[i + 1:i + 2] == ["5"]:
                    if codes[i] == "48":
                        colour = int(codes[i + 2])
                    i += 3
                    continue
                if codes[i] in ("", "0", "49"):
                    colour = None
                i += 1
            at = sgr.end()
            continue
        shown += 1
        if shown == column:
            return colour
        at += 1
    return None


def colour_row(pane, row):
    """Screen row (1-based) with its escapes, trailing spaces kept: a green
    position at the end of a row is a space."""
    return pane.row_with_colours(row)


class MapStoreEndToEnd(harness.OlmeditCase):
    def wait_for_background(self, pane, cells, what):
        """Waits until each (x, y) of cells shows its background colour."""
        deadline = time.monotonic() + harness.TIMEOUT
        while True:
            shown = {(x, y): background(colour_row(pane, y), x) for (x, y) in cells}
            if shown == cells:
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}: {shown}")
            time.sleep(0.02)

    def assert_files(self, world, maps):
        self.assertEqual(sorted(os.listdir(self.directory)), ["JOURNAL.DAT", "MAP.DAT", "WORLD.DAT"])
        with open(self.path("WORLD.DAT"), "rb") as file:
            self.assertEqual(file.read(), world)
        with open(self.path("MAP.DAT"), "rb") as file:
            self.assertEqual(file.read(), maps)

    def test_enter_on_blue_positions_makes_green_maps(self):
        pane = self.start_at_world_screen()  # a first start: no WORLD.DAT yet
        self.move(pane, "Right", "X: 2 Y:  1  Map Number: 0")
        self.move(pane, "Right", "X: 3 Y:  1  Map Number: 0")
        self.move(pane, "Down", "X: 3 Y:  2  Map Number: 0")
        # A row of blue spaces alone is trimmed from the capture: no green yet is all it tells.
        self.assertNotEqual(background(colour_row(pane, 2), 3), GREEN)
        self.assertFalse(os.path.exists(self.path("MAP.DAT")))

        pane.keys("Enter")  # the world's first map
        pane.wait_for_row(21, "X: 3 Y:  2  Map Number: 1")
        self.wait_for_background(pane, {(2, 2): BLUE, (3, 2): GREEN}, "map 1 to show")
        self.assertEqual(pane.cursor(), (3, 2))
        self.assert_files(harness.world_bytes({(3, 2): 1}), NEW_MAP)

        self.move(pane, "Right", "X: 4 Y:  2  Map Number: 0")
        pane.keys("Enter")  # appended as map 2
        pane.wait_for_row(21, "X: 4 Y:  2  Map Number: 2")
        self.wait_for_background(pane, {(3, 2): GREEN, (4, 2): GREEN}, "map 2 to show")
        self.assert_files(harness.world_bytes({(3, 2): 1, (4, 2): 2}), NEW_MAP * 2)

        self.move(pane, "Left", "X: 3 Y:  2  Map Number: 1")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)
        self.assert_files(harness.world_bytes({(3, 2): 1, (4, 2): 2}), NEW_MAP * 2)


if __name__ == "__main__":
    harness.main(__doc__)
