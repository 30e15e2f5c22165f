#!/usr/bin/env python3
"""End-to-end tests of files that are not what they seem, with the real olmedit.

Usage: files_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Reuses the pane and helpers of olmedit_e2e.py. A FIFO named WORLD.DAT ends
the run with error 005 at once, the terminal given back; maps left only in
MAP.$$$ stop the editor before it takes the terminal, with a message, and
the file is kept; an editor that reaches a world's files through links is
refused while another edits that world.
"""

import os
import re
import time

import olmedit_e2e as harness


class FilesThatAreNotWhatTheySeem(harness.OlmeditCase):
    def test_a_fifo_as_world_file_ends_with_error_005_at_once(self):
        os.mkfifo(self.path("WORLD.DAT"))
        pane = self.open_pane()
        pane.start_olmedit()
        started = time.monotonic()
        pane.type(" ")
        self.assertEqual(pane.exit_code(), 5)
        self.assertLess(time.monotonic() - started, 5.0)
        report = re.compile(r"^Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\.$")
        self.assertTrue(any(report.match(row) for row in pane.lines()), pane.lines())
        self.assertEqual(os.listdir(self.directory), ["WORLD.DAT"])
        self.assert_shell_works(pane)

    def test_maps_left_only_in_map_dollars_stop_the_editor_and_are_kept(self):
        self.write_world(bytes(3200))
        maps = bytes(range(256)) * 53  # two records and a little, as a stopped copy leaves them
        with open(self.path("MAP.$$$"), "wb") as stranded:
            stranded.write(maps)
        pane = self.open_pane()
        pane.run(f"clear; {harness.OLMEDIT}; echo EXIT:$?")
        self.assertEqual(pane.exit_code(), 1)
        lines = pane.lines()
        self.assertIn(
            "olmedit: MAP.DAT is missing, and MAP.$$$ holds maps left by a stopped save.",
            lines)
        self.assertIn("Rename MAP.$$$ to MAP.DAT to keep them, or remove it to start without them.",
                      lines)
        with open(self.path("MAP.$$$"), "rb") as stranded:
            self.assertEqual(stranded.read(), maps)
        self.assertEqual(sorted(os.listdir(self.directory)), ["MAP.$$$", "WORLD.DAT"])
        self.assert_shell_works(pane)

    def test_an_editor_through_links_is_a_second_editor_of_the_world(self):
        first = self.start_at_world_screen()
        first.keys("Enter")  # the world's first map, so both data files are there
        first.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")

        linked = self.path("linked")
        os.mkdir(linked)
        for name in ("WORLD.DAT", "MAP.DAT"):
            os.symlink(self.path(name), os.path.join(linked, name))
        second = harness.Pane(linked)
        self.addCleanup(second.close)
        second.run(f"{harness.OLMEDIT}; echo EXIT:$?")
        self.assertEqual(second.exit_code(), 1)
        self.assertIn("olmedit: another olmedit is editing the world in this directory",
                      second.lines())
        first.type("q")
        self.assertEqual(first.exit_code(), 0)


if __name__ == "__main__":
    harness.main(__doc__)
