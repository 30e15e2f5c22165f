#!/usr/bin/env python3
"""End-to-end test of the map editor's fills and pen: the real olmedit in tmux.

Usage: fills_e2e.py PATH_TO_OLMEDIT [unittest arguments]

On a map with a pond, floods the pond with a copied cell, replaces every
rock, draws a line with the pen across the map's right edge, floods the
whole map and undoes that; then quits and reads MAP.DAT.
"""

import os

import olmedit_e2e as harness

RECORD = 6779
GRASS = bytes([10, 2, 32, 0])
WATER = bytes([9, 1, 219, 1])
ROCK = bytes([0, 2, 239, 1])
FOREST = bytes([10, 2, 6, 1])


def cell_offset(x, y):
    return ((x - 1) * 20 + (y - 1)) * 4


def put(record, x, y, cell):
    record[cell_offset(x, y):cell_offset(x, y) + 4] = cell



def editor_status(x, y, solid):
    return f"X: {x}  Y: {y}  Map: 1  Solid: {solid}  Name:"


def pond_map():
    """Grass, a pond of water at (4..6, 2..3), a forest cell at (1, 1) to copy
    and rocks at (10, 5) and (30, 15)."""
    record = bytearray(GRASS * 1600 + bytes(RECORD - 6400))
    for x in range(4, 7):
        for y in (2, 3):
            put(record, x, y, WATER)
    put(record, 1, 1, FOREST)
    put(record, 10, 5, ROCK)
    put(record, 30, 15, ROCK)
    return record


class FillsEndToEnd(harness.OlmeditCase):
    def test_flood_replace_pen_and_a_whole_map_flood_undone(self):
        original = pond_map()
        pane = self.open_map_one(original, 21, editor_status(1, 1, "TRUE"))
        expected = bytearray(original)

        pane.type("c")  # the forest cell into the copy buffer
        pane.type("MMMMMP")  # to (6, 2), in the pond
        pane.wait_for_row(21, editor_status(6, 2, "TRUE"))
        pane.type("F")
        pane.wait_for(lambda rows: rows[1][3:6] == "\u2660" * 3 and rows[2][3:5] == "\u2660" * 2,
                      "the pond flooded with forest")  # the marker stands below (6, 2)
        for x in range(4, 7):
            for y in (2, 3):
                put(expected, x, y, FOREST)

        pane.type("MMMMPPP")  # to (10, 5), a rock
        pane.wait_for_row(21, editor_status(10, 5, "TRUE"))
        pane.type("E")
        pane.wait_for(lambda rows: rows[4][9] == "\u2660" and rows[14][29] == "\u2660",
                      "both rocks replaced")
        put(expected, 10, 5, FOREST)
        put(expected, 30, 15, FOREST)

        # The pen from (78, 10) right across the edge to (2, 10).
        pane.type("P" * 5 + "M" * 68)
        pane.wait_for_row(21, editor_status(78, 10, "FALSE"))
        pane.type("d")
        pane.wait_for_row(22, "Pen down")
        pane.keys(*["Right"] * 4)
        pane.wait_for_row(21, editor_status(2, 10, "TRUE"))
        pane.wait_for(lambda rows: rows[9].startswith("\u2660\u2660")
                      and rows[9].endswith("\u2660\u2660") and rows[9][77] == " ", "the pen's line")
        for x in (79, 80, 1, 2):
            put(expected, x, 10, FOREST)
        pane.type("d")
        pane.wait_for(lambda rows: rows[21] == "", "the pen up and row 22 empty")

        # A water cell copied, then the grass flooded: every grass cell, as
        # one region joined through the whole map.
        pane.type("HHHHHHHHKKKK")  # to (78, 2)
        pane.wait_for_row(21, editor_status(78, 2, "FALSE"))
        pane.type("w")
        pane.type("c")
        pane.type("K")  # (77, 2), grass
        pane.wait_for_row(21, editor_status(77, 2, "FALSE"))
        pane.type("F")
        pane.wait_for(lambda rows: rows[0].count("\u2588") == 79, "the grass flooded with water")

        # One u takes the whole flood back, and only the flood.
        pane.type("u")
        pane.wait_for(lambda rows: rows[21].startswith("Undone:") and "\u2588" not in rows[0]
                      and rows[1][77] == "\u2588", "the flood undone")
        put(expected, 78, 2, WATER)

        pane.type("q")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)
        with open(self.path("MAP.DAT"), "rb") as maps:
            self.assertEqual(maps.read(), bytes(expected))


if __name__ == "__main__":
    harness.main(__doc__)
