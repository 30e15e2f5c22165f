#!/usr/bin/env python3
"""End-to-end test of a world kept in git: the README's recipe in a scratch
repository, real git running olmedit diff and olmedit merge.

Usage: git_e2e.py PATH_TO_OLMEDIT [unittest arguments]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

OLMEDIT = ""
RECORD = 6779
GRASS_CELL = bytes([10, 2, 32, 0])


def grass_map(name=b""):
    record = bytearray(GRASS_CELL * 1600 + bytes(RECORD - 6400))
    record[6720] = len(name)
    record[6721:6721 + len(name)] = name
    return record


def cell_at(x, y):
    return ((x - 1) * 20 + (y - 1)) * 4


def paint(maps, number, x, y, glyph):
    """MAP.DAT's bytes with one cell's glyph changed."""
    changed = bytearray(maps)
    changed[(number - 1) * RECORD + cell_at(x, y) + 2] = glyph
    return bytes(changed)


def world_naming(*numbers):
    grid = bytearray(3200)
    for index, number in enumerate(numbers):  # positions (1,1), (1,2), ... x-major
        grid[index * 2] = number
    return bytes(grid)


class GitWorldTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="olmedit-git-")
        self.env = dict(os.environ, GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1",
                        GIT_AUTHOR_NAME="a", GIT_AUTHOR_EMAIL="a@example.org",
                        GIT_COMMITTER_NAME="a", GIT_COMMITTER_EMAIL="a@example.org")
        self.git("init", "-q", "-b", "main")
        # The README's recipe.
        with open(self.path(".gitattributes"), "w") as file:
            file.write("WORLD.DAT diff=olm merge=olm\nMAP.DAT diff=olm merge=olm\n")
        with open(self.path(".gitignore"), "w") as file:
            file.write("JOURNAL.DAT\n")
        self.git("config", "diff.olm.textconv", f"{OLMEDIT} diff")
        self.git("config", "merge.olm.driver", f"{OLMEDIT} merge %O %A %B")
        self.base_maps = bytes(grass_map(b"One") + grass_map(b"Two"))
        self.write("WORLD.DAT", world_naming(1, 2))
        self.write("MAP.DAT", self.base_maps)
        self.git("add", "-A")
        self.git("commit", "-q", "-m", "a world of two maps")

    def tearDown(self):
        shutil.rmtree(self.directory)

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as file:
            file.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as file:
            return file.read()

    def git(self, *arguments, check=True):
        result = subprocess.run(["git", *arguments], cwd=self.directory, env=self.env,
                                stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=60)
        if check:
            self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def branch(self, name, maps):
        """A branch from main whose commit leaves MAP.DAT as maps."""
        self.git("checkout", "-q", "-b", name, "main")
        self.write("MAP.DAT", maps)
        self.git("commit", "-q", "-am", name)

    def check_is_clean(self):
        result = subprocess.run([OLMEDIT, "check", self.directory], capture_output=True,
                                text=True, stdin=subprocess.DEVNULL, timeout=60)
        self.assertEqual((result.returncode, result.stdout), (0, "no problems\n"), result.stderr)

    def test_a_one_cell_change_is_a_few_lines_that_name_the_cell(self):
        self.write("MAP.DAT", paint(self.base_maps, 1, 3, 4, 178))
        self.assertEqual(self.git("status", "--porcelain").stdout, " M MAP.DAT\n")
        diff = self.git("diff", "-U0").stdout
        changed = [line for line in diff.splitlines()
                   if line[:1] in "+-" and not line.startswith(("+++", "---"))]
        self.assertEqual(changed, ["-map 1 (3,4): ' ' light green on green, walkable",
                                   "+map 1 (3,4): '\u2593' light green on green, walkable"])
        self.git("commit", "-q", "-am", "one cell")
        self.assertIn("+map 1 (3,4): '\u2593'", self.git("log", "-p", "-1").stdout)

    def test_cells_and_maps_apart_merge_clean(self):
        ours = paint(paint(self.base_maps, 1, 3, 4, 178), 2, 1, 1, 65)
        theirs = paint(paint(self.base_maps, 1, 70, 15, 177), 2, 80, 20, 66)
        self.branch("theirs", theirs)
        self.branch("ours", ours)
        result = self.git("merge", "-q", "-m", "merged", "theirs", check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        model = paint(paint(paint(paint(self.base_maps, 1, 3, 4, 178), 2, 1, 1, 65),
                            1, 70, 15, 177), 2, 80, 20, 66)
        self.assertEqual(self.read("MAP.DAT"), model)
        self.check_is_clean()

    def test_one_cell_painted_differently_is_a_conflict_that_keeps_ours(self):
        ours = paint(self.base_maps, 1, 3, 4, 178)
        self.branch("theirs", paint(paint(self.base_maps, 1, 3, 4, 176), 1, 9, 9, 67))
        self.branch("ours", ours)
        result = self.git("merge", "-m", "merged", "theirs", check=False)
        self.assertEqual(result.returncode, 1)
        self.assertIn("map 1 (3,4): ours glyph '\u2593', theirs glyph '\u2591'",
                      result.stdout + result.stderr)
        self.assertIn("CONFLICT", result.stdout)
        # Ours at the conflict, theirs where it did not conflict, every map whole.
        self.assertEqual(self.read("MAP.DAT"), paint(ours, 1, 9, 9, 67))
        self.check_is_clean()

    def test_maps_added_on_both_sides_are_a_conflict_and_lose_nothing(self):
        self.git("checkout", "-q", "-b", "theirs", "main")
        self.write("MAP.DAT", self.base_maps + grass_map(b"Theirs"))
        self.write("WORLD.DAT", world_naming(1, 2, 0, 3))
        self.git("commit", "-q", "-am", "theirs")
        self.git("checkout", "-q", "-b", "ours", "main")
        ours_maps = self.base_maps + grass_map(b"Ours")
        self.write("MAP.DAT", ours_maps)
        self.write("WORLD.DAT", world_naming(1, 2, 3))
        self.git("commit", "-q", "-am", "ours")
        result = self.git("merge", "-m", "merged", "theirs", check=False)
        self.assertEqual(result.returncode, 1)
        output = result.stdout + result.stderr
        self.assertIn("map 3: added on both sides", output)
        self.assertIn("world (1,4): ours map 0, theirs map 3 (map 3 was added on both sides)",
                      output)
        self.assertEqual(self.read("MAP.DAT"), ours_maps)
        self.assertEqual(self.read("WORLD.DAT"), world_naming(1, 2, 3))
        # Theirs is still there to take by hand.
        self.assertEqual(self.git("show", "theirs:MAP.DAT").returncode, 0)

    def test_a_damaged_file_is_not_merged(self):
        self.branch("theirs", self.base_maps + b"cut")
        ours = paint(self.base_maps, 1, 3, 4, 178)
        self.branch("ours", ours)
        result = self.git("merge", "-m", "merged", "theirs", check=False)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("not whole records of MAP.DAT", result.stdout + result.stderr)
        self.assertEqual(self.read("MAP.DAT"), ours)


if __name__ == "__main__":
    OLMEDIT = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
