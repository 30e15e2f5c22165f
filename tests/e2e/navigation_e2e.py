#!/usr/bin/env python3
"""End-to-end test of moving around a world: the real olmedit in tmux.

Usage: navigation_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Reuses the pane and helpers of olmedit_e2e.py. Through a real terminal: the
overview names the map under the cursor; a map is cut after the question,
put on another position with its number, and the move undone; in the map
editor j follows a warp to another map, J comes back, W lists the warps.
"""

import olmedit_e2e as harness

RECORD = 6779


def map_record(name, warp=None):
    """A grass map with a name and, when given, one warp hotspot
    ((x, y), map, (to_x, to_y)) in its first slot."""
    record = bytearray(bytes([10, 2, 32, 0]) * 1600 + bytes(RECORD - 6400))
    if warp:
        (x, y), to_map, (to_x, to_y) = warp
        record[6400:6406] = bytes([x, y, to_x, to_y]) + to_map.to_bytes(2, "little")
    record[6720] = len(name)
    record[6721:6721 + len(name)] = name.encode()
    return bytes(record)


class NavigationEndToEnd(harness.OlmeditCase):
    def setUp(self):
        super().setUp()
        self.write_world(harness.world_bytes({(1, 1): 1, (2, 1): 2}))
        with open(self.path("MAP.DAT"), "wb") as maps:
            maps.write(map_record("Meadow", ((1, 1), 2, (5, 6))) + map_record("Lake"))

    def start(self):
        pane = self.open_pane()
        pane.start_olmedit()
        pane.type(" ")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        return pane

    def read_world(self):
        with open(self.path("WORLD.DAT"), "rb") as world:
            return world.read()

    def test_overview_cut_put_and_undo(self):
        pane = self.start()
        pane.type("o")
        pane.wait_for_row(22, "Name: Meadow")
        self.move(pane, "Right", "X: 2 Y:  1  Map Number: 2")
        pane.wait_for_row(22, "Name: Lake")
        pane.type("x")
        pane.wait_for_text("You sure you want to cut map 2 from the world?")
        pane.type("y")
        pane.wait_for_row(22, "Cut map 2: v puts it on an empty position")
        self.move(pane, "Down", "X: 2 Y:  2  Map Number: 0")
        pane.type("v")
        pane.wait_for_row(22, "Moved map 2 here")
        self.assertEqual(self.read_world(), harness.world_bytes({(1, 1): 1, (2, 2): 2}))
        pane.type("u")
        pane.wait_for_row(22, "Undone: move map 2 (1 more)")
        pane.type("u")
        pane.wait_for_row(22, "Undone: cut map 2 (0 more)")
        self.assertEqual(self.read_world(), harness.world_bytes({(1, 1): 1, (2, 1): 2}))
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)

    def test_j_follows_a_warp_and_w_lists_the_warps_here(self):
        pane = self.start()
        pane.keys("Enter")
        pane.wait_for_text("Name: Meadow")
        pane.type("j")
        pane.wait_for_row(22, "Warped to map 2 (5,6); J goes back")
        pane.wait_for_text("X: 5  Y: 6  Map: 2  Solid: FALSE  Name: Lake")
        pane.type("W")
        pane.wait_for_text("map 1 (1,1) -> (5,6)")
        pane.keys("Escape")
        pane.wait_for(lambda rows: not any("Warps to map" in row for row in rows), "the box closed")
        pane.type("J")
        pane.wait_for_text("X: 1  Y: 1  Map: 1  Solid: FALSE  Name: Meadow")
        pane.type("q")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)


if __name__ == "__main__":
    harness.main(__doc__)
