#!/usr/bin/env python3
"""End-to-end test of two authors in one world: two real olmedit, each in a
tmux pane of its own, run by different login names in one directory.

Usage: shared_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Both open map 1. Water painted in the first shows in the second with no key
typed there, within 100 ms of showing in the first; the second's undo after
both painted takes back only the second's cell. Of three editors typing at
once, one killed with -9 leaves the other two going and the world whole.
"""

import os
import signal
import subprocess
import time

import olmedit_e2e as harness

RECORD = 6779
GRASS = bytes([10, 2, 32, 0])
WATER = bytes([9, 1, 219, 1])
LATENCY_GOAL = 0.1  # seconds from one editor's frame to the other's


def cell_offset(x, y):
    return ((x - 1) * 20 + (y - 1)) * 4


class SeveralAuthors(harness.OlmeditCase):
    def open_author(self, user):
        """A pane of its own running olmedit as user, in the map editor on map 1."""
        pane = self.start_author(user)
        pane.keys("Enter")
        pane.wait_for_row(25, "? for help.")
        return pane

    def cell(self, x, y):
        with open(self.path("MAP.DAT"), "rb") as maps:
            maps.seek(cell_offset(x, y))
            return maps.read(4)

    def test_a_change_in_one_shows_in_the_other_and_undo_takes_back_ones_own(self):
        self.write_world((1).to_bytes(2, "little") + bytes(3198))
        with open(self.path("MAP.DAT"), "wb") as maps:
            maps.write(GRASS * 1600 + bytes(RECORD - 6400))
        ann = self.open_author("ann")
        bob = self.open_author("bob")

        ann.type("w")
        deadline = time.monotonic() + harness.TIMEOUT
        while not ann.lines()[0].startswith("\u2588"):
            self.assertLess(time.monotonic(), deadline, "ann's water never showed")
        shown = time.monotonic()
        while not bob.lines()[0].startswith("\u2588"):
            self.assertLess(time.monotonic(), deadline, "ann's water never reached bob")
        latency = time.monotonic() - shown
        print(f"\n[ latency ] ann's water on bob's screen {latency * 1000:.0f} ms after ann's",
              flush=True)
        self.assertLess(latency, LATENCY_GOAL)

        bob.keys("Right")
        bob.wait_for_row(21, "X: 2  Y: 1  Map: 1  Solid: FALSE  Name:")
        bob.type("w")
        ann.wait_for(lambda rows: rows[0].startswith("\u2588\u2588"), "bob's water on ann's screen")
        bob.type("u")
        bob.wait_for(lambda rows: rows[21].strip().startswith("Undone:"), "bob's undo")
        for pane in (ann, bob):
            pane.wait_for(lambda rows: rows[0] == "\u2588", "only ann's cell left")
        self.assertEqual(self.cell(1, 1), WATER)
        self.assertEqual(self.cell(2, 1), GRASS)

        for pane in (ann, bob):
            pane.type("q")
            harness.wait_for_world_status(pane, "X: 1 Y:  1  Map Number: 1")
            pane.type("q")
            self.assertEqual(pane.exit_code(), 0)

    def test_one_of_three_killed_while_all_type_leaves_the_world_whole(self):
        self.write_world((1).to_bytes(2, "little") + bytes(3198))
        with open(self.path("MAP.DAT"), "wb") as maps:
            maps.write(GRASS * 1600 + bytes(RECORD - 6400))
        ann, bob, cid = (self.open_author(user) for user in ("ann", "bob", "cid"))
        for pane, down in ((ann, 0), (bob, 5), (cid, 10)):
            for _ in range(down):
                pane.keys("Down")
        # Each paints a row of its own, all at once; cid is killed partway,
        # its keys still coming.
        cid_pid = cid.olmedit_pid()
        for k in range(20):
            for pane in (ann, bob, cid) if k < 10 else (ann, bob):
                pane.type("w")
                pane.keys("Right")
            if k == 9:
                os.kill(cid_pid, signal.SIGKILL)
        cid.wait_for_text("EXIT:137")
        for _ in range(20):
            for pane in (ann, bob):
                pane.type("r")
                pane.keys("Right")
        for pane, row in ((ann, 1), (bob, 6)):
            pane.wait_for_row(21, f"X: 41  Y: {row}  Map: 1  Solid: FALSE  Name:")
        ann.wait_for(lambda rows: rows[5] == "\u2588" * 20 + "\u2229" * 20, "bob's row on ann's screen")

        checked = subprocess.run([harness.OLMEDIT, "check", self.directory], capture_output=True,
                                 text=True, stdin=subprocess.DEVNULL)
        self.assertEqual((checked.returncode, checked.stdout), (0, "no problems\n"), checked.stderr)
        for pane in (ann, bob):  # each undoes its own row back to the start
            for _ in range(40):
                pane.type("u")
            pane.wait_for(lambda rows: rows[21].strip() == "Undone: water (0 more)", "all undone")
        with open(self.path("MAP.DAT"), "rb") as maps:
            record = maps.read()
        painted = {(x, y) for x in range(1, 81) for y in range(1, 21)
                   if record[cell_offset(x, y):cell_offset(x, y) + 4] != GRASS}
        self.assertTrue(painted <= {(x, 11) for x in range(1, 21)}, "only cid's cells are left")
        for pane in (ann, bob):
            pane.type("q")
            harness.wait_for_world_status(pane, "X: 1 Y:  1  Map Number: 1")
            pane.type("q")
            self.assertEqual(pane.exit_code(), 0)


if __name__ == "__main__":
    harness.main(__doc__)
