#!/usr/bin/env python3
"""End-to-end test of the map editor: the real olmedit in an 80 x 25 tmux pane.

Usage: editor_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Reuses the pane and helpers of olmedit_e2e.py: paints a prepared map with
brushes, Alt-number backgrounds, a typed colour and a glyph after Escape,
opens and closes the help box and both overlays, quits and reads MAP.DAT.
"""

import os
import time

import olmedit_e2e as harness

RECORD = 6779
HOTSPOTS = 6400  # offset of hotspot slot 1; each slot is 32 bytes
NAME = 6720
GRASS = bytes([10, 2, 32, 0])
SOLID_MESSAGE = "These are the squares that you can't walk through.  Hit a key."
HOTSPOT_MESSAGE = "Ok, these are the hotspots.  Hit a key."
PAINTED = "\u2588\u2229\u2660\u2665"  # water, rocky, forest, and the heart glyph


def cell_offset(x, y):
    return ((x - 1) * 20 + (y - 1)) * 4


def grass_map(hotspot):
    """One MAP.DAT record: all grass, a name, and one hotspot at (x, y)."""
    record = bytearray(GRASS * 1600 + bytes(RECORD - 6400))
    record[HOTSPOTS:HOTSPOTS + 2] = bytes(hotspot)
    name = b"Meadow"
    record[NAME:NAME + 1 + len(name)] = bytes([len(name)]) + name
    return record



def map_screen(status):
    """A screen test: the painted map with no box or marks, the status line and footer."""
    return lambda rows: (rows[0].startswith(PAINTED) and rows[20] == status
                         and rows[24].strip() == "? for help."
                         and not any("Map Editing Help" in row for row in rows)
                         and "*" not in "".join(rows[:20]))


def editor_status(x, y, solid):
    return f"X: {x}  Y: {y}  Map: 1  Solid: {solid}  Name: Meadow"


class MapEditorEndToEnd(harness.OlmeditCase):
    def test_paint_a_map_then_help_and_overlays(self):
        original = grass_map(hotspot=(10, 5))
        pane = self.open_map_one(original, 21, editor_status(1, 1, "FALSE"))
        pane.wait_for_row(25, "? for help.")

        pane.type("w")
        pane.wait_for_row(21, editor_status(1, 1, "TRUE"))
        pane.keys("Right")
        pane.type("r")
        pane.keys("Right")
        pane.type("f")
        pane.keys("M-5")  # Alt-5: background 4
        pane.keys("Right")
        pane.keys("M-2")  # Alt-2: background 1
        pane.type("4")
        pane.wait_for_row(21, editor_status(4, 1, "FALSE"))
        # A lone Escape must reach the editor before the glyph, or the two
        # bytes would read as Alt and a key.
        pane.keys("Escape")
        pane.wait_until_input_read()
        time.sleep(0.2)
        pane.type("\u2665")  # the heart, byte 3 of code page 437
        pane.wait_for(map_screen(editor_status(4, 1, "FALSE")), "the painted map")

        # Every wait names all that the screen must show, since the terminal
        # may be caught halfway through drawing it.
        pane.type("?")
        pane.wait_for(lambda rows: "Map Editing Help" in rows[3]
                      and "<g> Grass <r> Rocky <w> Water <f> Forest <p> Person" in rows[5]
                      and "THESE COMMANDS ARE CASE SENSITIVE" in rows[15], "the help box")
        pane.type(" ")
        pane.wait_for(map_screen(editor_status(4, 1, "FALSE")), "the map after the help")

        pane.type("*")
        pane.wait_for(lambda rows: rows[22].strip() == SOLID_MESSAGE
                      and rows[0].startswith("***\u2665") and rows[20] == "", "the solid cells")
        pane.type(" ")
        pane.wait_for(map_screen(editor_status(4, 1, "FALSE")), "the map after the solid cells")

        pane.type("+")
        pane.wait_for(lambda rows: rows[22].strip() == HOTSPOT_MESSAGE and rows[4][9:10] == "*"
                      and sum(row.count("*") for row in rows[:20]) == 1, "the one hotspot")
        pane.keys("Down")  # dismisses the overlay, and its second code moves the cursor
        pane.wait_for(map_screen(editor_status(4, 2, "FALSE")), "the map after the hotspots")

        pane.type("q")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)

        expected = bytearray(original)
        painted = {1: (9, 1, 219, 1), 2: (0, 2, 239, 1), 3: (10, 4, 6, 1), 4: (4, 1, 3, 0)}
        for x, cell in painted.items():
            expected[cell_offset(x, 1):cell_offset(x, 1) + 4] = bytes(cell)
        with open(self.path("MAP.DAT"), "rb") as maps:
            self.assertEqual(maps.read(), bytes(expected))
        self.assertFalse(os.path.exists(self.path("MAP.TMP")))


if __name__ == "__main__":
    harness.main(__doc__)
