#!/usr/bin/env python3
"""End-to-end test of presence: where the other authors of a world are.

Usage: presence_e2e.py PATH_TO_OLMEDIT PATH_TO_PRESENCE_PEER [unittest arguments]

Reuses the pane and helpers of olmedit_e2e.py. A real olmedit runs in a tmux
pane beside another author: a second real olmedit in another pane, or the
presence peer (tests/support/presence_peer.cpp), another editor's presence
alone, moved from this script. The other's position and cursor cell show
marked, row 22 names the other when the cursor is on the same cell, the
world screen counts the others, and the other's end, even by kill -9, shows
at once, with no key typed.
"""

import os
import signal
import subprocess
import sys
import time

import olmedit_e2e as harness
from store_e2e import background

PEER = ""  # set from the command line
RECORD = 6779
GRASS = bytes([10, 2, 32, 0])
WATER = bytes([9, 1, 219, 1])
# Backgrounds as the front end shows them in 256 colours: blue (1) and
# magenta (5), the mark of another author's cursor.
BLUE, MAGENTA = 19, 127
FACE = "\u263b"  # code page 437's 2, another author's position on the world screen


def map_with_water_at(x, y):
    cells = [GRASS] * 1600
    cells[(x - 1) * 20 + (y - 1)] = WATER
    return b"".join(cells) + bytes(RECORD - 6400)


class Presence(harness.OlmeditCase):
    def setUp(self):
        super().setUp()
        self.write_world((1).to_bytes(2, "little") + bytes(3198))
        with open(self.path("MAP.DAT"), "wb") as maps:
            maps.write(map_with_water_at(3, 2))

    def start(self, user):
        """An olmedit of the author user in a pane of its own, at the world screen."""
        return self.start_author(user)

    def wait_for_cell(self, pane, column, row, glyph, colour, what):
        """Waits until the cell shows glyph on the background colour."""
        deadline = time.monotonic() + harness.TIMEOUT
        while True:
            shown = (pane.lines()[row - 1].ljust(80)[column - 1],
                     background(pane.row_with_colours(row), column))
            if shown == (glyph, colour):
                return
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}: {shown}")
            time.sleep(0.02)

    def start_peer(self, user):
        """The presence of another author, user, and the function that moves it."""
        peer = subprocess.Popen([PEER, user], cwd=self.directory, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, text=True)
        self.addCleanup(peer.stdout.close)
        self.addCleanup(peer.stdin.close)
        self.addCleanup(peer.wait)
        self.addCleanup(peer.kill)

        def move(place):
            peer.stdin.write(place + "\n")
            peer.stdin.flush()
            peer.stdout.readline()
        return peer, move

    def test_another_editors_cursor_is_marked_named_counted_and_gone_when_it_is_killed(self):
        alice = self.start("alice")
        peer, move = self.start_peer("bob")

        # bob on the world screen at (4, 2); nothing is typed in alice's editor.
        move("0 4 2 1 1")
        alice.wait_for_row(21, "X: 1 Y:  1  Map Number: 1  Others: 1")
        alice.wait_for(lambda rows: rows[1].ljust(80)[3] == FACE, "bob's position marked")

        # Both on map 1; bob's cursor on the water at (3, 2), still water under the mark.
        alice.keys("Enter")
        alice.wait_for_text("? for help.")
        move("1 1 1 3 2")
        self.wait_for_cell(alice, 3, 2, "\u2588", MAGENTA, "bob's cursor marked")
        for key in ("Right", "Right", "Down"):
            alice.keys(key)
        alice.wait_for_row(22, "Here too: bob")

        killed = time.monotonic()
        os.kill(peer.pid, signal.SIGKILL)
        self.wait_for_cell(alice, 3, 2, "\u2588", BLUE, "bob's mark gone")
        alice.wait_for_row(22, "")
        self.assertLess(time.monotonic() - killed, 1.0, "an editor killed leaves at once")

        alice.type("q")
        alice.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        alice.type("q")
        self.assertEqual(alice.exit_code(), 0)
        self.assertEqual(sorted(os.listdir(self.directory)), ["MAP.DAT", "WORLD.DAT"],
                         "the last editor out takes the presence file away")

    def test_a_stopped_or_too_small_editor_shows_where_the_other_went_once_it_is_back(self):
        alice = self.start("alice")
        _, move = self.start_peer("bob")
        move("0 4 2 1 1")
        alice.wait_for(lambda rows: rows[1].ljust(80)[3] == FACE, "bob's position marked")

        os.kill(alice.olmedit_pid(), signal.SIGTSTP)
        alice.wait_for_text("Stopped")
        move("0 6 2 1 1")
        alice.run("fg; echo EXIT:$?")  # the stop ended the command line that echoed
        alice.wait_for(lambda rows: rows[1].ljust(80)[3:6] == "  " + FACE,
                       "bob's new position, and the old one plain again")

        alice.tmux("resize-window", "-x", "70", "-y", "20")
        alice.wait_for_row(1, "olmedit needs 80 x 25; this terminal is 70 x 20:")
        move("0 8 2 1 1")
        alice.tmux("resize-window", "-x", "80", "-y", "25")
        alice.wait_for(lambda rows: rows[1].ljust(80)[5:8] == "  " + FACE,
                       "bob's position after the notice")
        alice.wait_for_row(21, "X: 1 Y:  1  Map Number: 1  Others: 1")

    def test_two_editors_see_each_others_places(self):
        alice = self.start("alice")
        bob = self.start("bob")
        alice.wait_for_row(21, "X: 1 Y:  1  Map Number: 1  Others: 1")
        for key in ("Right", "Right", "Down"):
            bob.keys(key)
        alice.wait_for(lambda rows: rows[1].ljust(80)[2] == FACE, "bob's position marked")

        alice.keys("Enter")
        alice.wait_for_text("? for help.")
        for key in ("Left", "Left", "Up", "Enter", "Right", "Right", "Down"):
            bob.keys(key)
        self.wait_for_cell(alice, 3, 2, "\u2588", MAGENTA, "bob's cursor marked")
        for key in ("Right", "Right", "Down"):
            alice.keys(key)
        alice.wait_for_row(22, "Here too: bob")
        bob.wait_for_row(22, "Here too: alice")

        bob.type("q")
        bob.wait_for_row(21, "X: 1 Y:  1  Map Number: 1  Others: 1")
        bob.type("q")
        self.assertEqual(bob.exit_code(), 0)
        self.wait_for_cell(alice, 3, 2, "\u2588", BLUE, "bob's mark gone")
        alice.wait_for_row(22, "")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    PEER = os.path.abspath(sys.argv.pop(2))
    harness.main(__doc__)
