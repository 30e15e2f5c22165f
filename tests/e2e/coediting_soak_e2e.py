#!/usr/bin/env python3
"""A soak of several authors in one world: real olmedit in tmux panes, typing at once.

Usage: coediting_soak_e2e.py PATH_TO_OLMEDIT PATH_TO_JOURNAL_REPLAY [unittest arguments]

Each author runs olmedit in a pane of its own (USER names the author), in one
directory holding a world of one map, and opens the map. Then all type
random keys at once, a few at a time each in turn: moves, the terrain keys,
colours, the solid flag, copy and stamp, undo and redo. At the end every
editor's map must show the glyphs MAP.DAT holds, the journal taken back step
by step must reach the files the world started with, and each author in turn
undoing back to the start must leave every byte that another author changed
last as it was (journal_replay --without), while the journal still replays. A second test kills one of three editors
with SIGKILL while all type: the other two go on, and the world is whole.
OLMEDIT_SOAK_SEED sets another seed; OLMEDIT_SOAK_KEYS the keys per author.
"""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import olmedit_e2e as harness

REPLAY = ""  # set from the command line
RECORD = 6779
KEYS_PER_AUTHOR = int(os.environ.get("OLMEDIT_SOAK_KEYS", "2000"))
SEED = int(os.environ.get("OLMEDIT_SOAK_SEED", "20270103"))
BATCH = 8  # keys sent to one pane in one go, so that some come typed ahead
KEYS = (["Left", "Right", "Up", "Down"] * 6 + list("grwfp") * 3 + list("123456789h") +
        ["c", "s", "u", "u", "U"])
GRASS = bytes([10, 2, 32, 0])
MAP_STATUS = "X: 1  Y: 1  Map: 1"

def glyph_rows(record):
    """The map's 20 rows of 80 glyphs, as the map editor shows them."""
    return ["".join(harness.shown(record[((x - 1) * 20 + (y - 1)) * 4 + 2]) for x in range(1, 81))
            for y in range(1, 21)]


def cells_unlike_map(rows, expected):
    """The cells (x, y) where the map editor's screen does not show the
    glyphs expected, but for the cell that the cursor's marker covers: below
    the cursor, or above it on the bottom row. None when it is no map editor."""
    status = re.match(r"X: (\d+) +Y: (\d+) ", rows[20])
    if not status:
        return None
    x, y = int(status.group(1)), int(status.group(2))
    marker = (x, y + 1 if y < 20 else 19)
    return [(column, row) for row in range(1, 21) for column in range(1, 81)
            if (column, row) != marker and
            rows[row - 1].ljust(80)[column - 1] != expected[row - 1][column - 1]]


class SeveralAuthorsSoak(harness.OlmeditCase):
    def setUp(self):
        super().setUp()
        self.random = random.Random(SEED)
        self.write_world(harness.world_bytes({(1, 1): 1}))
        with open(self.path("MAP.DAT"), "wb") as maps:
            maps.write(GRASS * 1600 + bytes(RECORD - 6400))
        self.start = tempfile.mkdtemp(prefix="olmedit-soak-start-")
        self.addCleanup(shutil.rmtree, self.start)
        for name in ("WORLD.DAT", "MAP.DAT"):
            shutil.copy(self.path(name), self.start)

    def author(self, name):
        """An editor of name's, on map 1."""
        pane = self.start_author(name)
        pane.keys("Enter")
        pane.wait_for(lambda rows: rows[20].startswith(MAP_STATUS), "the map editor")
        return pane

    def type_at_once(self, panes, keys_each):
        """Random keys to every pane in turn, a batch at a time."""
        sent = 0
        while sent < keys_each:
            for pane in panes:
                pane.keys(*self.random.choices(KEYS, k=BATCH))
            sent += BATCH

    def map_record(self):
        with open(self.path("MAP.DAT"), "rb") as maps:
            return maps.read()

    def assert_screens_show_the_files(self, panes):
        for pane in panes:
            pane.wait_until_input_read()
        expected = glyph_rows(self.map_record())
        for number, pane in enumerate(panes, start=1):
            try:
                pane.wait_for(lambda rows: cells_unlike_map(rows, expected) == [],
                              "the map as MAP.DAT holds it")
            except AssertionError:
                unlike = cells_unlike_map(pane.lines(), expected)
                self.fail(f"editor {number} shows other glyphs than MAP.DAT at {unlike}")

    def replay(self, *arguments):
        result = subprocess.run([REPLAY, self.directory, self.start, *arguments],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)

    def undo_everything(self, pane):
        """Presses u until row 22 says there is nothing left to undo."""
        for _ in range(200):
            pane.keys(*["u"] * 40)
            pane.wait_until_input_read()
            if pane.lines()[21].strip() == "Nothing to undo":
                return
        self.fail("undo never came to the start:\n" + "\n".join(pane.lines()))

    def assert_others_changes_kept(self, name, kept):
        """Every byte that another author than name changed last, before
        name undid everything, holds what it held then."""
        with open(os.path.join(kept, "MAP.DAT"), "rb") as before, \
                open(os.path.join(kept, "MAP.DAT.MASK"), "rb") as mask:
            before, mask = before.read(), mask.read()
        now = self.map_record()
        changed = [at for at, others in enumerate(mask) if others and now[at] != before[at]]
        self.assertEqual(changed, [], f"{name}'s undo took other authors' changes away")
        self.assertGreater(sum(mask), 0, "no other author's change to keep")

    def assert_world_is_whole(self):
        check = subprocess.run([harness.OLMEDIT, "check", self.directory], capture_output=True,
                               text=True, stdin=subprocess.DEVNULL)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)

    def test_three_authors_typing_at_once_agree_and_undo_only_their_own(self):
        names = ["ann", "bob", "cyd"]
        panes = [self.author(name) for name in names]
        self.type_at_once(panes, KEYS_PER_AUTHOR)
        self.assert_screens_show_the_files(panes)
        self.replay()

        for name, pane in zip(names, panes):
            kept = tempfile.mkdtemp(prefix="olmedit-soak-kept-")
            self.addCleanup(shutil.rmtree, kept)
            self.replay("--without", name, kept)
            self.undo_everything(pane)
            self.assert_others_changes_kept(name, kept)
            self.assert_screens_show_the_files(panes)
        self.replay()

        for pane in panes:
            pane.type("q")
            pane.type("q")
            self.assertEqual(pane.exit_code(), 0)
        self.replay()
        self.assert_world_is_whole()

    def test_one_of_three_killed_while_all_type_leaves_the_others_going(self):
        panes = [self.author(name) for name in ("ann", "bob", "cyd")]
        self.type_at_once(panes, KEYS_PER_AUTHOR // 4)
        os.kill(panes[1].olmedit_pid(), signal.SIGKILL)
        # The shell's line comes over what the editor left on the screen.
        panes[1].wait_for(lambda rows: any(row.startswith(f"EXIT:{128 + signal.SIGKILL}")
                                           for row in rows), "the killed editor's end")
        survivors = [panes[0], panes[2]]
        self.type_at_once(survivors, KEYS_PER_AUTHOR // 4)
        self.assert_screens_show_the_files(survivors)
        self.replay()
        for pane in survivors:
            pane.type("q")
            pane.type("q")
            self.assertEqual(pane.exit_code(), 0)
        self.assert_world_is_whole()


if __name__ == "__main__":
    harness.OLMEDIT = sys.argv.pop(1)
    REPLAY = sys.argv.pop(1)
    unittest.main()
