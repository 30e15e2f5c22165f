#!/usr/bin/env python3
"""End-to-end test of who may be in a world at once: two real olmedit in one
directory, and the commands beside them.

Usage: lock_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Reuses the pane and helpers of olmedit_e2e.py. The first olmedit runs in one
tmux pane; a second, started in the same directory from another pane, joins
it without writing anything. An editor that reaches the files through links
from another directory, and import, are refused while an editor runs.
"""

import os
import shutil
import subprocess
import tempfile
import time

import olmedit_e2e as harness

WATER = bytes([9, 1, 219, 1])
GRASS = bytes([10, 2, 32, 0])


class OneEditorPerWorld(harness.OlmeditCase):
    def open_pane(self, term="xterm-256color", locale="C.UTF-8"):
        pane = harness.Pane(self.directory, term, locale)
        self.addCleanup(pane.close)
        return pane

    def snapshot(self, presence=True):
        """Every file of the directory with its bytes and modification time;
        without presence, the editors' presence file (no world data) left out."""
        files = {}
        for name in sorted(os.listdir(self.directory)):
            if name == "EDITORS.DAT" and not presence:
                continue
            with open(self.path(name), "rb") as file:
                files[name] = (file.read(), os.stat(self.path(name)).st_mtime_ns)
        return files

    def test_a_second_editor_joins_while_the_first_runs(self):
        first = self.start_at_world_screen()
        first.keys("Enter")  # the world's first map, so both data files are there
        first.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        before = self.snapshot()
        self.assertEqual(sorted(before), ["JOURNAL.DAT", "MAP.DAT", "WORLD.DAT"])

        # The second opens the same world, with the first's map in it.
        second = self.open_pane()
        second.start_olmedit()
        second.type(" ")
        # Each counts the other on its status line.
        second.wait_for_row(21, "X: 1 Y:  1  Map Number: 1  Others: 1")
        self.assertEqual(self.snapshot(presence=False), before, "joining wrote a world file")
        self.assertIn("EDITORS.DAT", os.listdir(self.directory), "where each editor is")

        # Both still work; the first quits, the second goes on alone.
        first.keys("Right")
        first.wait_for_row(21, "X: 2 Y:  1  Map Number: 0  Others: 1")
        first.type("q")
        self.assertEqual(first.exit_code(), 0)
        second.keys("Down")
        second.wait_for_row(21, "X: 1 Y:  2  Map Number: 0")
        second.type("q")
        self.assertEqual(second.exit_code(), 0)
        self.assertEqual(self.snapshot(), before)

    def command(self, *arguments):
        return subprocess.run([harness.OLMEDIT, *arguments], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)

    def first_cell(self):
        with open(self.path("MAP.DAT"), "rb") as maps:
            return maps.read(4)

    def wait_for_first_cell(self, cell):
        deadline = time.monotonic() + harness.TIMEOUT
        while self.first_cell() != cell:
            self.assertLess(time.monotonic(), deadline, f"cell (1,1) never became {cell!r}")
            time.sleep(0.02)

    def test_the_commands_beside_a_running_editor(self):
        """check and export read what the editor wrote; import is refused
        while it runs (its renames would leave the editor writing into files
        that are gone) and afterwards starts the history afresh."""
        elsewhere = tempfile.mkdtemp(prefix="olmedit-e2e-text-")
        self.addCleanup(shutil.rmtree, elsewhere)
        grass_text = os.path.join(elsewhere, "grass")
        water_text = os.path.join(elsewhere, "water")

        editor = self.start_at_world_screen()
        editor.keys("Enter")
        editor.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        self.assertEqual(self.command("export", grass_text, self.directory).returncode, 0)
        editor.keys("Enter")
        editor.wait_for_text("? for help.")
        editor.type("w")
        self.wait_for_first_cell(WATER)
        self.assertEqual(self.command("check", self.directory).stdout, "no problems\n")
        self.assertEqual(self.command("export", water_text, self.directory).returncode, 0)
        with open(os.path.join(grass_text, "map-0001.txt")) as grass, \
                open(os.path.join(water_text, "map-0001.txt")) as water:
            self.assertNotEqual(grass.read(), water.read(), "the export missed the change")

        before = self.snapshot()
        refused = self.command("import", "--force", grass_text, self.directory)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("another olmedit is editing the world in this directory", refused.stderr)
        self.assertEqual(self.snapshot(), before, "import touched the files under the editor")
        editor.type("u")  # the editor's files are still the ones it writes
        self.wait_for_first_cell(GRASS)
        editor.type("U")
        self.wait_for_first_cell(WATER)
        editor.type("q")
        editor.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        editor.type("q")
        self.assertEqual(editor.exit_code(), 0)

        # With the editor gone the import goes in as one change of the journal:
        # the world screen's undo takes it back, and the water's history stays.
        self.assertEqual(self.command("import", "--force", grass_text, self.directory).returncode, 0)
        self.assertEqual(self.first_cell(), GRASS)
        self.assertEqual(sorted(os.listdir(self.directory)), ["JOURNAL.DAT", "MAP.DAT", "WORLD.DAT"])
        editor.start_olmedit()
        editor.type(" ")
        editor.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        editor.type("u")
        editor.wait_for_row(22, "Undone: import (1 more)")  # the map made before it
        self.wait_for_first_cell(WATER)
        editor.keys("Enter")
        editor.wait_for_text("? for help.")
        editor.type("u")
        self.wait_for_first_cell(GRASS)

if __name__ == "__main__":
    harness.main(__doc__)
