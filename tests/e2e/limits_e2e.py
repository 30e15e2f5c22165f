#!/usr/bin/env python3
"""End-to-end test of the commands' limits: the real olmedit on inputs far
larger than any world, under a memory limit.

Usage: limits_e2e.py PATH_TO_OLMEDIT [unittest arguments]

check, export and import read a world map by map and a text form file by
file: on a MAP.DAT of gigabytes or a map file of hundreds of megabytes each
ends with a clear error or success within a few hundred megabytes of address
space (ulimit -v), and writes nothing when it fails.
"""

import os
import resource
import subprocess

import olmedit_e2e as harness

MEMORY_LIMIT = 256 * 1024 * 1024  # bytes of address space, as ulimit -v counts them
RECORD = 6779


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


class LimitsTest(harness.OlmeditCase):
    def setUp(self):
        super().setUp()
        # A sanitizer reserves terabytes of address space for its shadow
        # memory, which no limit of this size leaves it.
        if self.olmedit("--version").returncode != 0:
            self.skipTest("olmedit does not start under the memory limit (a sanitizer build)")

    def olmedit(self, *arguments):
        """Runs olmedit without a terminal, under the memory limit."""
        return subprocess.run([harness.OLMEDIT, *arguments], cwd=self.directory,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60, preexec_fn=limited)

    def make_world(self, name, map_bytes):
        """A world of no positions whose MAP.DAT is sparse: all zeros, no disk."""
        os.mkdir(self.path(name))
        with open(self.path(f"{name}/WORLD.DAT"), "wb") as world:
            world.write(bytes(3200))
        with open(self.path(f"{name}/MAP.DAT"), "wb") as maps:
            maps.truncate(map_bytes)

    def assert_one_line(self, result, message):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr, f"olmedit: {message}\n")

    def test_oversized_inputs_end_in_a_clear_error_and_write_nothing(self):
        self.make_world("big", 1 << 30)
        for format_name in ("text", "html", "png", "ansi"):
            with self.subTest(format=format_name):
                self.assert_one_line(
                    self.olmedit("export", "--format", format_name, "out", "big"),
                    "big/MAP.DAT: holds 158393 maps, more than the 32767 that a map number "
                    "can name; olmedit check tells more")

        self.make_world("huge", 2 << 30)
        check = self.olmedit("check", "huge")
        self.assertEqual((check.returncode, check.stderr), (1, ""))
        lines = check.stdout.splitlines()
        self.assertEqual(lines[:2], [
            "MAP.DAT: not a whole number of 6779-byte records: map 316785 is cut off after "
            "4912 bytes",
            "MAP.DAT: holds 316785 maps, more than the 32767 that a map number can name: maps "
            "32768 to 316785 are out of reach and not checked"])
        self.assertEqual(len(lines), 32767 + 3)
        self.assertEqual(lines[-1], "32769 problems")

        # A map file of 200 MB without a line break, and one of 3 GB.
        os.mkdir(self.path("txt"))
        with open(self.path("txt/world.txt"), "w") as world:
            world.write("maps = 2\n(1,1) = 1\n")
        for name, size in (("map-0001.txt", 200 << 20), ("map-0002.txt", 3 << 30)):
            with open(self.path(f"txt/{name}"), "wb") as text:
                text.truncate(size)
        self.assert_one_line(
            self.olmedit("import", "txt", "new"),
            "txt/map-0001.txt: 209715200 bytes, larger than any file of the text form; none of "
            "more than 1048576 bytes is read")
        self.assertEqual(sorted(os.listdir(self.directory)), ["big", "huge", "txt"])
        for name in ("big", "huge"):
            self.assertEqual(sorted(os.listdir(self.path(name))), ["MAP.DAT", "WORLD.DAT"])

    def test_the_largest_world_is_exported_map_by_map(self):
        # 222 MB of maps: held whole, they alone would pass the limit.
        self.make_world("w", 32767 * RECORD)
        result = self.olmedit("export", "--format", "ansi", "out", "w")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertEqual(len(os.listdir(self.path("out"))), 32767 + 1)  # and the export's marker
        self.assertEqual(os.path.getsize(self.path("out/map32767.ans")),
                         os.path.getsize(self.path("out/map001.ans")))
        check = self.olmedit("check", "w")
        self.assertEqual((check.returncode, check.stderr), (1, ""))
        self.assertEqual(check.stdout.splitlines()[-1], "32767 problems")

    def test_no_byte_of_a_file_reached_through_a_link_is_shown(self):
        with open(self.path("secret"), "w") as secret:
            secret.write("root:$6$the-first-line-of-a-secret\n")
        os.mkdir(self.path("txt"))
        os.symlink(self.path("secret"), self.path("txt/world.txt"))
        result = self.olmedit("import", "txt", "new")
        self.assert_one_line(result, "txt/world.txt: a symbolic link, which import does not "
                                     "follow")
        self.assertNotIn("root", result.stdout + result.stderr)
        self.assertFalse(os.path.exists(self.path("new")))


if __name__ == "__main__":
    harness.main(__doc__)
