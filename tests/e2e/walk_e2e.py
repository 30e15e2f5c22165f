#!/usr/bin/env python3
"""End-to-end test of the walk and the programs run from the editor: the
real olmedit in tmux.

Usage: walk_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Reuses the pane and helpers of olmedit_e2e.py. Through a real terminal: T
walks the player, R gives the terminal to the author's game in the modes
the shell had and takes it back, the screen drawn whole again, also after
a game killed by a signal; Z runs the author's text editor on the map's
random script, and a text editor that leaves the terminal raw, with the
cursor hidden, leaves the editor working and the shell its modes at the end.
"""

import os

import olmedit_e2e as harness

RECORD = 6779


def map_record():
    """A grass map named Meadow whose random script is WEATHER.ZEB."""
    record = bytearray(bytes([10, 2, 32, 0]) * 1600 + bytes(RECORD - 6400))
    name, script = b"Meadow", b"WEATHER.ZEB"
    record[6720:6721 + len(name)] = bytes([len(name)]) + name
    record[6753:6754 + len(script)] = bytes([len(script)]) + script
    return bytes(record)


class WalkEndToEnd(harness.OlmeditCase):
    def setUp(self):
        super().setUp()
        self.write_world((1).to_bytes(2, "little") + bytes(3198))
        with open(self.path("MAP.DAT"), "wb") as maps:
            maps.write(map_record())
        with open(self.path("WEATHER.ZEB"), "w") as script:
            script.write("rain\n")

    def start(self, environment):
        """olmedit with environment set, in its map editor on map 1."""
        pane = self.open_pane()
        pane.run(f"clear; {environment} {harness.OLMEDIT}; echo EXIT:$?")
        pane.wait_for_text("<PRESS ANY KEY>")
        pane.type(" ")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.keys("Enter")
        pane.wait_for_row(21, "X: 1  Y: 1  Map: 1  Solid: FALSE  Name: Meadow")
        return pane

    def read(self, name):
        with open(self.path(name)) as file:
            return file.read()

    def test_r_runs_the_game_in_the_shells_modes_and_takes_the_terminal_back(self):
        pane = self.start("OLMEDIT_PLAY='stty -a > modes.txt; "
                          "echo $OLM_MAP $OLM_X $OLM_Y $OLM_WORLD > played.txt'")
        pane.type("T")
        pane.wait_for_row(22, "Walking: map 1 (1,1); Escape ends")
        pane.keys("Right")
        pane.keys("Down")
        pane.wait_for_row(22, "Walking: map 1 (2,2); Escape ends")
        pane.type("R")
        pane.wait_for_row(22, "OLMEDIT_PLAY exited with status 0")
        self.assertEqual(self.read("played.txt").split(),
                         ["1", "2", "2", os.path.realpath(self.directory)])
        modes = set(self.read("modes.txt").replace(";", " ").split())
        for mode in ("echo", "icanon", "isig", "icrnl"):
            self.assertIn(mode, modes, "the game has the shell's modes")
        lines = pane.wait_for(lambda rows: rows[24].strip() == "? for help.", "the footer again")
        self.assertEqual(lines[20].strip(), "Name: Meadow  Random: a script with no name in "
                         "WEATHER.ZEB, 1 in 0")
        self.assertEqual(pane.cursor(), (2, 2))
        pane.keys("Down")
        pane.wait_for_row(22, "Walking: map 1 (2,3); Escape ends")
        pane.keys("Escape")
        pane.wait_for_row(21, "X: 1  Y: 1  Map: 1  Solid: FALSE  Name: Meadow")
        self.assertEqual(pane.cursor(), (1, 1))
        pane.type("q")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)
        self.assert_shell_works(pane)

    def test_a_game_killed_by_a_signal_gives_the_terminal_back_whole(self):
        pane = self.start("OLMEDIT_PLAY='kill -KILL $$'")
        pane.type("T")
        pane.wait_for_row(22, "Walking: map 1 (1,1); Escape ends")
        pane.type("R")
        pane.wait_for_row(22, "OLMEDIT_PLAY was killed by signal 9 (Killed)")
        pane.wait_for_row(25, "? for help.")
        pane.keys("Right")
        pane.wait_for_row(22, "Walking: map 1 (2,1); Escape ends")
        pane.keys("Escape")
        pane.wait_for_row(21, "X: 1  Y: 1  Map: 1  Solid: FALSE  Name: Meadow")
        pane.type("q")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)
        self.assert_shell_works(pane)

    def test_z_runs_the_text_editor_which_may_leave_the_terminal_raw(self):
        editor = self.path("editor.sh")
        with open(editor, "w") as script:
            script.write("#!/bin/sh\nstty raw -echo\nprintf '\\033[?25l'\n"
                         "echo \"$PWD $1\" > edited.txt\n")
        os.chmod(editor, 0o755)
        pane = self.start(f"VISUAL= EDITOR={editor}")
        pane.type("Z")
        pane.wait_for_row(22, "Edited WEATHER.ZEB")
        self.assertEqual(self.read("edited.txt").split(),
                         [os.path.realpath(self.directory), "WEATHER.ZEB"])
        pane.wait_for_row(25, "? for help.")
        # Keys still come one at a time, as the editor reads them.
        self.move(pane, "Right", "X: 2  Y: 1  Map: 1  Solid: FALSE  Name: Meadow")
        pane.type("q")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)
        self.assert_shell_works(pane)


if __name__ == "__main__":
    harness.main(__doc__)
