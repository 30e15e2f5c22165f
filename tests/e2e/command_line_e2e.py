#!/usr/bin/env python3
"""End-to-end test of the command line: the real olmedit with arguments.

Usage: command_line_e2e.py PATH_TO_OLMEDIT [unittest arguments]

--help, --version, usage errors and the commands run without a terminal
(standard input from /dev/null, output to pipes); the editor started with
a directory runs in a tmux pane and writes its files there.
"""

import os
import random
import resource
import subprocess

import olmedit_e2e as harness


class CommandLineTest(harness.OlmeditCase):
    def olmedit(self, *arguments):
        """Runs olmedit without a terminal in the test's directory."""
        return subprocess.run([harness.OLMEDIT, *arguments], cwd=self.directory,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=harness.TIMEOUT)

    def test_help_and_version_need_no_terminal(self):
        for option in ("--help", "-h", "--version"):
            with self.subTest(option=option):
                result = self.olmedit(option)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, "")
                self.assertTrue(result.stdout.startswith("Usage: olmedit [DIR]\n")
                                if option != "--version" else
                                result.stdout.startswith("olmedit "))
        self.assertEqual(os.listdir(self.directory), [])

    def test_usage_errors_exit_2_with_one_line(self):
        for arguments in (["--bogus"], ["a", "b"], ["check", "--force"], ["export"],
                          ["import"], ["export", "--format", "gif", "out"],
                          ["export", ""]):
            with self.subTest(arguments=arguments):
                result = self.olmedit(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertRegex(result.stderr, r"^olmedit: [^\n]+\n$")
        self.assertEqual(os.listdir(self.directory), [])

    def test_a_world_goes_to_text_and_back_unchanged(self):
        rng = random.Random(15)
        world = bytes(rng.randrange(256) for _ in range(3200))
        maps = bytes(rng.randrange(256) for _ in range(6779 * 4 + 99))
        os.mkdir(self.path("w"))
        for name, data in (("WORLD.DAT", world), ("MAP.DAT", maps)):
            with open(self.path(os.path.join("w", name)), "wb") as file:
                file.write(data)
        self.assertEqual(self.olmedit("check", "w").returncode, 1)
        self.assertEqual(self.olmedit("export", "text", "w").returncode, 0)
        imported = self.olmedit("import", "text", "back")
        self.assertEqual((imported.returncode, imported.stderr), (0, ""))
        for name, data in (("WORLD.DAT", world), ("MAP.DAT", maps)):
            with open(self.path(os.path.join("back", name)), "rb") as file:
                self.assertEqual(file.read(), data, name)
        refused = self.olmedit("import", "text", "back")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("--force", refused.stderr)

    def test_a_file_size_limit_fails_the_command_and_leaves_nothing(self):
        os.mkdir(self.path("w"))
        with open(self.path("w/WORLD.DAT"), "wb") as file:
            file.write(bytes([1, 0, 2, 0]) + bytes(3196))
        with open(self.path("w/MAP.DAT"), "wb") as file:
            file.write(bytes(6779 * 2))

        def limit():
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        for arguments in (["export", "text", "w"], ["import", "--force", "text", "w"]):
            with self.subTest(arguments=arguments):
                result = subprocess.run([harness.OLMEDIT, *arguments], cwd=self.directory,
                                        stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                        timeout=harness.TIMEOUT, preexec_fn=limit)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr, r"^olmedit: [^\n]*: File too large\n$")
                if arguments[0] == "export":
                    self.assertEqual(sorted(os.listdir(self.directory)), ["w"])
                    self.assertEqual(self.olmedit(*arguments).returncode, 0)
        self.assertEqual(sorted(os.listdir(self.path("w"))), ["MAP.DAT", "WORLD.DAT"])

    def test_check_never_waits_on_a_fifo(self):
        os.mkfifo(self.path("WORLD.DAT"))
        result = self.olmedit("check")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, "olmedit: WORLD.DAT: a FIFO\n")

    def test_the_editor_works_in_the_directory_it_is_given(self):
        for name in ("my world", "check"):
            os.mkdir(self.path(name))
        pane = self.open_pane()
        # A directory named like a command is reached as ./check.
        for argument in ("'my world'", "./check"):
            with self.subTest(directory=argument):
                pane.run(f"clear; {harness.OLMEDIT} {argument}; echo EXIT:$?")
                pane.wait_for_text("<PRESS ANY KEY>")
                pane.type(" ")
                pane.wait_for_row(21, harness.STATUS_START)
                pane.keys("Enter")
                pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
                pane.type("q")
                self.assertEqual(pane.exit_code(), 0)
        for name in ("my world", "check"):
            self.assertEqual(sorted(os.listdir(self.path(name))), ["JOURNAL.DAT", "MAP.DAT", "WORLD.DAT"])
        self.assertEqual(sorted(os.listdir(self.directory)), ["check", "my world"])

    def test_a_directory_that_is_not_there_is_refused(self):
        pane = self.open_pane()
        pane.run(f"clear; {harness.OLMEDIT} nowhere; echo EXIT:$?")
        self.assertEqual(pane.exit_code(), 1)
        self.assertIn("olmedit: cannot enter nowhere: No such file or directory", pane.lines())
        # An escape in the name is shown, not sent: it would clear the screen.
        pane.clear()
        pane.run(f"{harness.OLMEDIT} $'no\\e[2Jwhere'; echo EXIT:$?")
        self.assertEqual(pane.exit_code(), 1)
        self.assertIn(r"olmedit: cannot enter no\x1b[2Jwhere: No such file or directory",
                      pane.lines())
        self.assertEqual(os.listdir(self.directory), [])
        self.assert_shell_works(pane)


if __name__ == "__main__":
    harness.main(__doc__)
