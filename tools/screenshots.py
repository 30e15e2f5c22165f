#!/usr/bin/env python3
"""Makes the README's pictures from a real run of olmedit in tmux.

Usage: screenshots.py PATH_TO_OLMEDIT OUTPUT_DIRECTORY

In a fresh directory it makes a small world with the world screen's Enter,
opens one of its maps and paints it with the editor's own keys (brushes,
colours, glyph entry, copy and stamp), names it in the screen info dialog,
and captures six screens: the map editor, its help box, a marked block,
the glyph table, the world screen, and the world screen's overview, for
which some of the other maps are stamped all over with forest, rocks,
water or people first. Each capture becomes a PNG through terminal_png.
"""

import os
import shutil
import sys
import tempfile
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(TOOLS, "..", "tests", "e2e"))
sys.path.insert(0, TOOLS)
import olmedit_e2e  # noqa: E402  the tmux harness of the end-to-end tests
import terminal_png  # noqa: E402

ESCAPE = "\x1b"
ALT_8 = ESCAPE + "8"  # Alt-8 as a terminal sends it: light grey background


def world_positions():
    """Where the pictured world has maps: an island with a bay, row by row."""
    positions = []
    for y in range(5, 17):
        for x in range(24, 58):
            inside = ((x - 40) / 15) ** 2 + ((y - 10.5) / 5.5) ** 2 <= 1
            bay = ((x - 50) / 5) ** 2 + ((y - 14) / 2.5) ** 2 <= 1
            if inside and not bay:
                positions.append((x, y))
    return positions


PAINTED_MAP = (40, 10)  # the world position of the map that is painted


def map_terrains():
    """The brush that covers each of the other maps that is not all grass."""
    terrains = {}
    for (x, y) in world_positions():
        if (x, y) == PAINTED_MAP:
            continue
        if ((x - 36) / 3.5) ** 2 + ((y - 12.5) / 1.6) ** 2 <= 1:
            terrains[(x, y)] = "w"  # a lake
        elif x + 2 * y <= 50 or (x <= 27 and y <= 12):
            terrains[(x, y)] = "f"  # the forest in the west
        elif x >= 45 and y <= 8 + (x % 3 == 0):
            terrains[(x, y)] = "r"  # hills in the north-east
        elif (x, y) in ((42, 11), (43, 11), (42, 12), (44, 12)):
            terrains[(x, y)] = "p"  # a village
    return terrains


def map_cells():
    """The painted map: the keys for each cell that is not plain grass."""
    cells = {}
    for y in range(1, 21):
        for x in range(1, 81):
            lake = ((x - 61) / 13) ** 2 + ((y - 10) / 5) ** 2 <= 1
            forest_edge = 2 + (x * 7 % 5 == 0) + (x % 11 < 4) + (x % 17 == 0)
            if lake:
                cells[(x, y)] = "w"
            elif y <= forest_edge or (x <= 3 + (y % 4 == 0) and y <= 15):
                cells[(x, y)] = "f"
            elif y >= 17 and x >= 60 and (x * 3 + y) % 4:
                cells[(x, y)] = "r"
    for x in range(4, 24):  # the path to the house: grass on a brown background
        cells[(x, 13)] = "g~"
    for y in range(9, 13):
        cells[(24, y)] = "g~"
    for x in range(21, 28):  # the house's walls, light grey and solid
        for y in (6, 7):
            cells[(x, y)] = "g" + ALT_8 + "h"
    cells[(24, 7)] = "gx"  # its door, black and walkable
    cells[(24, 8)] = "g~"
    for cell in [(x, 10) for x in range(58, 64)] + [(x, y) for x in (59, 60, 61) for y in (9, 11)]:
        del cells[cell]  # an island in the lake, with two trees
    cells[(60, 10)] = cells[(61, 9)] = "f"
    people = {(30, 12): "p$", (17, 14): "p@", (45, 9): "p%"}
    cells.update(people)
    return cells


# Glyphs typed after Escape, then copied with c and stamped with s.
GLYPH_RUNS = [
    ("\u2584", "4", [(x, 5) for x in range(21, 28)]),         # the roof: lower halves, red
    ("\u25a0", "$", [(22, 6), (26, 6)]),                      # windows: yellow squares
]
EDITOR_CURSOR = (36, 15)  # where the cursor stands in the pictures
BLOCK = ((20, 4), (31, 7))  # the marked block's corners: 12 by 4 cells over the house
LAKE_CELL = (55, 10)  # a water cell, where the glyph table opens on the full block


class Painter:
    """Types into the map editor, keeping track of its cursor."""

    def __init__(self, pane):
        self.pane = pane
        self.x, self.y = 1, 1

    def move_keys(self, x, y):
        keys = ("M" * (x - self.x) if x > self.x else "K" * (self.x - x))
        keys += ("P" * (y - self.y) if y > self.y else "H" * (self.y - y))
        self.x, self.y = x, y
        return keys

    def type(self, keys):
        if keys:
            self.pane.type(keys)
            self.pane.wait_until_input_read()

    def paint(self, cells):
        for y in range(1, 21):
            row = "".join(self.move_keys(x, y) + cells[(x, y)]
                          for x in range(1, 81) if (x, y) in cells)
            self.type(row)

    def glyph_run(self, glyph, colour, where):
        first, *rest = where
        self.type(self.move_keys(*first))
        self.pane.keys("Escape")
        self.pane.wait_until_input_read()
        time.sleep(0.2)  # the Escape stands alone, not as an Alt
        self.type(glyph)
        self.type(colour + "c" + "".join(self.move_keys(*cell) + "s" for cell in rest))


def capture(pane, path):
    hidden = pane.tmux("display", "-p", "#{cursor_flag}").strip() == "0"
    terminal_png.write_png(path, pane.tmux("capture-pane", "-p", "-e", "-N"),
                           None if hidden else pane.cursor())
    print(f"wrote {path}")


def make_pictures(output):
    directory = tempfile.mkdtemp(prefix="olmedit-screenshots-")
    pane = olmedit_e2e.Pane(directory, term="tmux-256color")
    try:
        pane.start_olmedit()
        pane.type(" ")
        pane.wait_for_row(21, olmedit_e2e.STATUS_START)
        world = Painter(pane)
        for number, (x, y) in enumerate(world_positions(), start=1):
            pane.type(world.move_keys(x, y))
            pane.keys("Enter")
            pane.wait_for_row(21, f"X: {x} Y:  {y}  Map Number: {number}")
        numbers = {position: k for k, position in enumerate(world_positions(), start=1)}
        for (x, y), brush in map_terrains().items():
            pane.type(world.move_keys(x, y))
            pane.keys("Enter")
            pane.wait_for_text("? for help.")
            pane.type(brush + "cS")
            pane.wait_for_text("Stamping the screen")
            pane.type("yq")
            pane.wait_for_row(21, f"X: {x} Y:  {y}  Map Number: {numbers[(x, y)]}")
        pane.type(world.move_keys(*PAINTED_MAP))
        pane.keys("Enter")
        pane.wait_for_text("? for help.")

        editor = Painter(pane)
        editor.paint(map_cells())
        for glyph, colour, where in GLYPH_RUNS:
            editor.glyph_run(glyph, colour, where)
        editor.type("i")
        pane.wait_for_text("Screen Info")
        editor.type("Green Hollow\r\r\r\r")
        editor.type(editor.move_keys(*EDITOR_CURSOR))
        pane.wait_for_text("Name: Green Hollow")
        capture(pane, os.path.join(output, "map-editor.png"))

        editor.type("?")
        pane.wait_for_text("THESE COMMANDS ARE CASE SENSITIVE")
        capture(pane, os.path.join(output, "map-help.png"))

        editor.type(" ")
        pane.wait_for_text("Name: Green Hollow")
        editor.type(editor.move_keys(*BLOCK[0]) + "v" + editor.move_keys(*BLOCK[1]))
        pane.wait_for_row(22, "Block 12 x 4")
        capture(pane, os.path.join(output, "map-block.png"))

        editor.type("v" + editor.move_keys(*LAKE_CELL) + "a")
        pane.wait_for_text("Glyph: 219")
        capture(pane, os.path.join(output, "glyph-table.png"))
        pane.keys("Escape")
        pane.wait_for_row(22, "")

        editor.type("q")
        pane.wait_for_text(olmedit_e2e.FOOTER[2])
        capture(pane, os.path.join(output, "world-screen.png"))

        pane.type("o")
        pane.wait_for_row(22, "Name: Green Hollow")
        capture(pane, os.path.join(output, "world-overview.png"))
        pane.type("q")
        if pane.exit_code() != 0:
            raise SystemExit("olmedit did not end with exit code 0")
    finally:
        pane.close()
        shutil.rmtree(directory)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    olmedit_e2e.OLMEDIT = os.path.abspath(sys.argv[1])
    make_pictures(os.path.abspath(sys.argv[2]))
