#!/usr/bin/env python3
"""End-to-end test of one editor per world: two real olmedit in one directory.

Usage: lock_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Reuses the pane and helpers of olmedit_e2e.py. The first olmedit runs in one
tmux pane; a second, started in the same directory from another pane, must
print its refusal, exit 1, touch no file and leave its terminal as it was.
Once the first has quit, an editor starts there again.
"""

import os
import shutil
import tempfile

import olmedit_e2e as harness

REFUSAL = "olmedit: another olmedit is editing the world in this directory"


class OneEditorPerWorld(harness.OlmeditCase):
    def open_pane(self, term="xterm-256color", locale="C.UTF-8"):
        pane = harness.Pane(self.directory, term, locale)
        self.addCleanup(pane.close)
        return pane

    def snapshot(self):
        """Every file of the directory with its bytes and modification time."""
        files = {}
        for name in sorted(os.listdir(self.directory)):
            with open(self.path(name), "rb") as file:
                files[name] = (file.read(), os.stat(self.path(name)).st_mtime_ns)
        return files

    def test_a_second_editor_is_refused_while_the_first_runs(self):
        first = self.start_at_world_screen()
        first.keys("Enter")  # the world's first map, so both data files are there
        first.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        before = self.snapshot()
        self.assertEqual(sorted(before), ["JOURNAL.DAT", "MAP.DAT", "WORLD.DAT"])

        second = self.open_pane()
        elsewhere = tempfile.mkdtemp(prefix="olmedit-e2e-stderr-")
        self.addCleanup(shutil.rmtree, elsewhere)
        refusal = os.path.join(elsewhere, "stderr")
        second.run(f"{harness.OLMEDIT} 2>{refusal}; echo EXIT:$?")
        self.assertEqual(second.exit_code(), 1)
        with open(refusal) as text:
            self.assertEqual(text.read(), REFUSAL + "\n")
        self.assertEqual(self.snapshot(), before, "the second editor touched a file")
        # The terminal was never taken over: no about screen, the command line still shows.
        lines = second.lines()
        self.assertFalse(any("PRESS ANY KEY" in line for line in lines))
        self.assertTrue(lines[0].startswith("$ "), lines)
        self.assert_shell_works(second)

        # The first editor is unaffected and still works.
        first.keys("Right")
        first.wait_for_row(21, "X: 2 Y:  1  Map Number: 0")
        first.type("q")
        self.assertEqual(first.exit_code(), 0)

        # Its lock went with it: an editor starts in the directory again.
        second.start_olmedit()
        second.type(" ")
        second.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        second.type("q")
        self.assertEqual(second.exit_code(), 0)
        self.assertEqual(self.snapshot(), before)


if __name__ == "__main__":
    harness.main(__doc__)
