#!/usr/bin/env python3
"""End-to-end tests of modified special keys and control keys, with the real olmedit.

Usage: keys_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Reuses the pane and helpers of olmedit_e2e.py. tmux sends Alt-F10 as xterm
does (ESC [ 2 1 ; 3 ~): the PC's second code 113 ends the program on the
world screen as q does, and leaves the map editor. After Escape, Ctrl-J and
Ctrl-@ store the glyphs 10 and 0.
"""

import time

import olmedit_e2e as harness

RECORD = 6779
GRASS = bytes((10, 2, 32, 0))


def cell_offset(x, y):
    return ((x - 1) * 20 + (y - 1)) * 4


class ModifiedAndControlKeys(harness.OlmeditCase):
    def test_alt_f10_quits_the_world_screen(self):
        pane = self.start_at_world_screen()
        pane.keys("M-F10")
        self.assertEqual(pane.exit_code(), 0)
        self.assert_shell_works(pane)

    def enter_glyph(self, pane, key, status):
        # A lone Escape must reach the editor before the key, or the two
        # bytes would read as Alt and a key.
        pane.keys("Escape")
        pane.wait_until_input_read()
        time.sleep(0.2)
        pane.keys(key)
        pane.wait_until_input_read()
        pane.keys("Right")
        pane.wait_for_row(21, status)

    def test_ctrl_j_and_ctrl_at_are_glyphs_and_alt_f10_leaves_the_editor(self):
        record = GRASS * 1600 + bytes(RECORD - 6400)
        pane = self.open_map_one(record)
        self.enter_glyph(pane, "C-j", "X: 2  Y: 1  Map: 1  Solid: FALSE  Name:")
        self.enter_glyph(pane, "C-@", "X: 3  Y: 1  Map: 1  Solid: FALSE  Name:")
        pane.keys("M-F10")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.keys("M-F10")
        self.assertEqual(pane.exit_code(), 0)

        expected = bytearray(record)
        expected[cell_offset(1, 1) + 2] = 10
        expected[cell_offset(2, 1) + 2] = 0
        with open(self.path("MAP.DAT"), "rb") as maps:
            self.assertEqual(maps.read(), bytes(expected))


if __name__ == "__main__":
    harness.main(__doc__)
