#!/usr/bin/env python3
"""End-to-end test of the map editor's blocks: the real olmedit in tmux.

Usage: block_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Marks a block on a grass map, stretches it past the left edge, paints it
with water in one key, copies a block, pastes it partly off the map, quits
and reads MAP.DAT.
"""

import os

import olmedit_e2e as harness

RECORD = 6779
GRASS = bytes([10, 2, 32, 0])
WATER = bytes([9, 1, 219, 1])


def cell_offset(x, y):
    return ((x - 1) * 20 + (y - 1)) * 4



def editor_status(x, y, solid):
    return f"X: {x}  Y: {y}  Map: 1  Solid: {solid}  Name:"


class BlockEndToEnd(harness.OlmeditCase):
    def open_editor(self, record):
        return self.open_map_one(record, 21, editor_status(1, 1, "FALSE"))

    def test_mark_paint_copy_and_paste_a_block(self):
        pane = self.open_editor(GRASS * 1600 + bytes(RECORD - 6400))
        plain_row_2 = pane.lines(colours=True)[1]

        # From (3, 2) two steps left and one down: the cursor wraps to x 80,
        # and the block is columns 3 to 80 of rows 2 and 3, never wrapped.
        pane.type("MMP")
        pane.wait_for_row(21, editor_status(3, 2, "FALSE"))
        pane.type("v")
        pane.wait_for_row(22, "Block 1 x 1")
        pane.keys("Left", "Left", "Left", "Down")
        pane.wait_for_row(22, "Block 78 x 2")
        self.assertEqual(pane.lines()[20], editor_status(80, 3, "FALSE"))
        marked = pane.lines(colours=True)[1]
        self.assertNotEqual(marked, plain_row_2, "the block is not drawn in inverse video")

        pane.type("w")
        pane.wait_for(lambda rows: rows[1] == "  " + "\u2588" * 78, "the block painted with water")
        pane.type("v")
        pane.wait_for(lambda rows: rows[21] == "", "row 22 empty again")

        # A block of water and grass, copied, then pasted at (79, 20): only
        # its top-left 2 x 1 cells fit.
        pane.keys("Left", "Up")  # to (79, 2)
        pane.type("v")
        pane.keys("Right", "Down", "Down")  # (79..80, 2..4)
        pane.wait_for_row(22, "Block 2 x 3")
        pane.type("c")
        pane.wait_for_row(22, "Copied a block of 2 x 3")
        pane.keys("Left", "Up", "Up", "Up", "Up")  # from (80, 4) to (79, 20)
        pane.wait_for_row(21, editor_status(79, 20, "FALSE"))
        self.assertEqual(pane.lines()[21], "", "the copy dropped the block")
        pane.type("b")
        pane.wait_for(lambda rows: rows[19].endswith("\u2588\u2588"), "the pasted cells")

        pane.type("q")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        self.assertEqual(pane.lines()[21], "")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)

        expected = bytearray(GRASS * 1600 + bytes(RECORD - 6400))
        for x in range(3, 81):
            for y in (2, 3):
                expected[cell_offset(x, y):cell_offset(x, y) + 4] = WATER
        for x in (79, 80):
            expected[cell_offset(x, 20):cell_offset(x, 20) + 4] = WATER
        with open(self.path("MAP.DAT"), "rb") as maps:
            self.assertEqual(maps.read(), bytes(expected))
        self.assertFalse(os.path.exists(self.path("MAP.TMP")))


if __name__ == "__main__":
    harness.main(__doc__)
