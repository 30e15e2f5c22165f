#!/usr/bin/env python3
"""Checks the Debian package of olmedit as a user's machine would get it.

Usage: check_package.py PATH_TO_DEB [unittest arguments]

The package is unpacked with dpkg -x into a temporary root. The checks: its
control fields and dependencies (each one a package at a version that this
Debian has), its files, the unpacked olmedit running in an 80 x 25 tmux pane
(about screen, world screen, q, exit code 0), its manual page rendering
with man -l without a warning, and lintian finding no error or warning.
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import olmedit_e2e  # noqa: E402  the tmux harness of the end-to-end tests

DEB = ""  # set from the command line
PROGRAM = "usr/bin/olmedit"
MANUAL_PAGE = "usr/share/man/man1/olmedit.1.gz"
DOCUMENTS = {"usr/share/doc/olmedit/copyright", "usr/share/doc/olmedit/changelog.gz"}
# What the binary links: the C and C++ runtimes, terminfo (of ncurses), libpng and zlib.
# The libraries the program links, and sensible-editor's package for Z.
NEEDED_PACKAGES = {"libc6", "libstdc++6", "libgcc-s1", "libtinfo6", "libpng16-16", "zlib1g",
                   "sensible-utils"}


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, check=True, **options)


def field(name):
    return run("dpkg-deb", "-f", DEB, name).stdout.strip()


def parse_depends(depends):
    """The Depends field as (package, relation, version) triples; no alternatives."""
    triples = []
    for item in depends.split(","):
        match = re.fullmatch(r"\s*([a-z0-9.+-]+)(?:\s*\(\s*(<<|<=|=|>=|>>)\s*([^)\s]+)\s*\))?\s*",
                             item)
        if not match:
            raise AssertionError(f"cannot read the dependency {item!r}")
        triples.append(match.groups())
    return triples


def installed_version(package):
    result = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package],
                            capture_output=True, text=True)
    return result.stdout.strip() if result.returncode == 0 else None


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="olmedit-package-")
        run("dpkg", "-x", DEB, cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def test_control_fields(self):
        self.assertEqual(field("Package"), "olmedit")
        self.assertEqual(field("Architecture"), run("dpkg", "--print-architecture").stdout.strip())
        version = field("Version")
        self.assertRegex(version, r"^\d+\.\d+")
        self.assertEqual(os.path.basename(DEB), f"olmedit_{version}_{field('Architecture')}.deb")
        self.assertRegex(field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        self.assertEqual(field("Section"), "editors")  # a tool to make games with, no game

    def test_dependencies_are_the_linked_libraries_and_installable(self):
        depends = parse_depends(field("Depends"))
        self.assertEqual({package for package, _, _ in depends}, NEEDED_PACKAGES)
        for package, relation, version in depends:
            with self.subTest(package=package):
                have = installed_version(package)
                self.assertIsNotNone(have, f"{package} is no package of this Debian")
                if relation:
                    satisfied = subprocess.run(
                        ["dpkg", "--compare-versions", have, {"<<": "lt", "<=": "le", "=": "eq",
                                                             ">=": "ge", ">>": "gt"}[relation],
                         version]).returncode == 0
                    self.assertTrue(satisfied, f"{package} {have} is not {relation} {version}")

    def test_holds_the_program_and_its_manual_page(self):
        listing = run("dpkg-deb", "-c", DEB).stdout.splitlines()
        files = {line.split()[-1] for line in listing if not line.startswith("d")}
        self.assertEqual(files, {"./" + name for name in {PROGRAM, MANUAL_PAGE} | DOCUMENTS})
        self.assertTrue(os.access(os.path.join(self.root, PROGRAM), os.X_OK))
        with gzip.open(os.path.join(self.root, MANUAL_PAGE), "rt") as page:
            self.assertIn(".TH OLMEDIT 1", page.read())
        with open(os.path.join(self.root, "usr/share/doc/olmedit/copyright")) as copyright:
            self.assertTrue(copyright.readline().startswith("Format: https://www.debian.org/"))
        with gzip.open(os.path.join(self.root, "usr/share/doc/olmedit/changelog.gz"), "rt") as log:
            self.assertTrue(log.readline().startswith(f"olmedit ({field('Version')}) "))

    def test_lintian_finds_no_error_or_warning(self):
        result = subprocess.run(["lintian", "--fail-on", "error,warning", DEB],
                                capture_output=True, text=True)
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_unpacked_program_runs(self):
        directory = tempfile.mkdtemp(prefix="olmedit-package-world-")
        self.addCleanup(shutil.rmtree, directory)
        olmedit_e2e.OLMEDIT = os.path.join(self.root, PROGRAM)
        pane = olmedit_e2e.Pane(directory)
        self.addCleanup(pane.close)
        pane.start_olmedit()  # waits for the about screen's <PRESS ANY KEY>
        self.assertTrue(any("ESKARA" in row for row in pane.lines()))
        pane.type(" ")
        lines = pane.wait_for_row(21, olmedit_e2e.STATUS_START)
        self.assertIn(olmedit_e2e.FOOTER[2], lines[24])
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)
        with open(os.path.join(directory, "WORLD.DAT"), "rb") as world:
            self.assertEqual(world.read(), bytes(3200))

    def test_manual_page_renders_without_warnings(self):
        page = os.path.join(self.root, MANUAL_PAGE)
        for locale in ("C", "C.UTF-8"):
            with self.subTest(locale=locale):
                env = dict(os.environ, MANWIDTH="80", LC_ALL=locale, MAN_DISABLE_SECCOMP="1")
                result = subprocess.run(["man", "--warnings", "-l", page], env=env,
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stderr, "")
                text = result.stdout
                self.assertTrue(text.startswith("OLMEDIT(1)"), text[:200])
                for heading in ("NAME", "THE WORLD SCREEN", "THE MAP EDITOR", "EXIT STATUS",
                                "FILE FORMATS"):
                    self.assertIn(f"\n{heading}\n", text)
                self.assertTrue(all(len(line) <= 80 for line in text.splitlines()))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    DEB = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
