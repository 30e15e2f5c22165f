#!/usr/bin/env python3
"""End-to-end test of the map editor's glyph table: the real olmedit in tmux.

Usage: glyph_table_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Opens the table, reads all 256 glyphs off the terminal, the control bytes'
symbols among them, chooses the carriage return's glyph for one cell and the
full block for a marked block, leaves the table once with Escape, quits and
reads MAP.DAT.
"""

import os
import time

import olmedit_e2e as harness

RECORD = 6779
GRASS = bytes([10, 2, 32, 0])

def table_row(row):
    """Row (0 to 15) of the table as the terminal shows it, inside the box."""
    return " " + " ".join(harness.shown(row * 16 + column) for column in range(16)) + " "


def cell_offset(x, y):
    return ((x - 1) * 20 + (y - 1)) * 4


def editor_status(x, y, solid):
    return f"X: {x}  Y: {y}  Map: 1  Solid: {solid}  Name:"


class GlyphTableEndToEnd(harness.OlmeditCase):
    def chosen(self, pane, code):
        pane.wait_for(lambda rows: rows[21].startswith(f"Glyph: {code} "), f"glyph {code} chosen")

    def test_choose_glyphs_from_the_table(self):
        grass = GRASS * 1600 + bytes(RECORD - 6400)
        pane = self.open_map_one(grass, 21, editor_status(1, 1, "FALSE"))
        pane.type("a")
        self.chosen(pane, 32)
        rows = pane.wait_for(lambda rows: "Glyph Table" in rows[1], "the table")
        for row in range(16):
            self.assertEqual(rows[2 + row][23:56], table_row(row), f"table row {row}")
        self.assertEqual(pane.cursor(), (25, 5), "on the space, the cell's glyph")

        pane.keys("Up", "Up", "Left", "Left", "Left")  # from 32 to 0, then left to 13
        self.chosen(pane, 13)
        self.assertEqual(pane.cursor(), (51, 3))
        pane.keys("Enter")
        pane.wait_for(lambda rows: "Glyph Table" not in rows[1] and rows[21] == "",
                      "the table closed")
        with open(self.path("MAP.DAT"), "rb") as maps:
            self.assertEqual(maps.read()[cell_offset(1, 1) + 2], 13, "the glyph stored as it is")

        # Into a marked block of two cells: the full block, 219 (row 13, column 11).
        pane.keys("Right")
        pane.type("v")
        pane.keys("Left")
        pane.wait_for_row(22, "Block 2 x 1")
        pane.type("a")
        self.chosen(pane, 13)
        pane.keys(*["Down"] * 13, *["Left"] * 2)
        self.chosen(pane, 219)
        pane.keys("Enter")
        pane.wait_for_row(22, "Block 2 x 1")
        pane.type("v")
        pane.wait_for(lambda rows: rows[0].startswith("\u2588\u2588") and rows[21] == "",
                      "both cells full blocks")

        # Escape leaves without a change; a lone Escape must stand apart.
        pane.type("a")
        self.chosen(pane, 219)
        pane.keys("Right")
        self.chosen(pane, 220)
        pane.keys("Escape")
        pane.wait_until_input_read()
        time.sleep(0.2)
        pane.wait_for(lambda rows: "Glyph Table" not in rows[1] and rows[21] == "",
                      "the table left with Escape")

        pane.type("q")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)
        expected = bytearray(GRASS * 1600 + bytes(RECORD - 6400))
        expected[cell_offset(1, 1) + 2] = 219
        expected[cell_offset(2, 1) + 2] = 219
        with open(self.path("MAP.DAT"), "rb") as maps:
            self.assertEqual(maps.read(), bytes(expected))


if __name__ == "__main__":
    harness.main(__doc__)
