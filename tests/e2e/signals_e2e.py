#!/usr/bin/env python3
"""End-to-end test of the ways out: Ctrl-C, SIGTERM and SIGHUP in tmux.

Usage: signals_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Reuses the pane and helpers of olmedit_e2e.py. Each case brings olmedit to
one place where it waits for a key (the world screen, the map editor, the
glyph entry after Escape, the middle of a field of the hotspot dialog or of
the screen info dialog), stops it there, and checks the exit code, that the
shell works as before, and that WORLD.DAT and MAP.DAT are whole and hold
what they held: the glyph entry and the dialogs wait inside an open edit
transaction, so MAP.DAT must not have been replaced.
"""

import os
import signal
import termios
import time

import olmedit_e2e as harness

RECORD = 6779
NAME = 6720
GRASS = bytes([10, 2, 32, 0])
WORLD_SIZE = 3200

# The world: map 2 at (1, 1), where the cursor starts, so that the map edited
# has a record before it and one after it in MAP.DAT.
MAP_NUMBERS = {(1, 1): 2, (2, 1): 1, (3, 1): 3}
EDITOR_STATUS = "X: 1  Y: 1  Map: 2  Solid: FALSE  Name: Field 2"


def numbered_record(number):
    """A grass map whose first glyph and name tell it from the others."""
    record = bytearray(GRASS * 1600 + bytes(RECORD - 6400))
    record[2] = ord("0") + number
    name = f"Field {number}".encode()
    record[NAME:NAME + 1 + len(name)] = bytes([len(name)]) + name
    return bytes(record)


def world_numbers(world):
    """The map numbers that WORLD.DAT names, 0 left out."""
    numbers = (int.from_bytes(world[at:at + 2], "little", signed=True)
               for at in range(0, WORLD_SIZE, 2))
    return sorted({number for number in numbers if number != 0})


def bytes_read(pid):
    """The bytes the process has read so far, files and terminal alike."""
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise AssertionError("no rchar in /proc/PID/io")


# ---- Places to stop at: each brings a pane at the world screen to a key wait.

def at_world_screen(test, pane):
    """The pane is there already: the status line shows map 2 under the cursor."""


def in_map_editor(test, pane):
    pane.keys("Enter")
    pane.wait_for(lambda rows: rows[20] == EDITOR_STATUS and rows[24].strip() == "? for help.",
                  "the map editor")


def in_glyph_entry(test, pane):
    in_map_editor(test, pane)
    read_before = bytes_read(pane.olmedit_pid())
    pane.keys("Escape")
    # The decoder takes ESC for a lone Escape after 25 ms; the editor then
    # opens the transaction, reading the map, and waits for the glyph.
    test.wait_for_open_transaction(pane, read_before)


def in_hotspot_field(test, pane):
    in_map_editor(test, pane)
    pane.type("e")
    pane.wait_for_text("Editing a hotspot")
    for _ in range(5):  # x, y and the destination's map, x and y as they are
        pane.keys("Enter")
    pane.type("TOWN")  # halfway into the script file
    pane.wait_for(lambda rows: "ZEB File: TOWN" in rows[12], "the typed script file")
    test.wait_for_open_transaction(pane)


def in_screen_info_field(test, pane):
    in_map_editor(test, pane)
    pane.type("i")
    pane.wait_for_text("Screen Info")
    pane.type("Hill")  # halfway into the map name
    pane.wait_for(lambda rows: "Hill" in rows[6], "the typed map name")
    test.wait_for_open_transaction(pane)


PLACES = {
    "world_screen": at_world_screen,
    "map_editor": in_map_editor,
    "glyph_entry": in_glyph_entry,
    "hotspot_dialog": in_hotspot_field,
    "screen_info_dialog": in_screen_info_field,
}

# ---- How to stop: Ctrl-C typed, or a signal sent to olmedit alone.
STOPS = {
    "ctrl_c": (None, 255),
    "sigterm": (signal.SIGTERM, 143),
    "sighup": (signal.SIGHUP, 129),
}


class SignalsEndToEnd(harness.OlmeditCase):
    def read(self, name):
        with open(self.path(name), "rb") as data:
            return data.read()

    def wait_for_open_transaction(self, pane, read_before=None):
        """Waits until olmedit has read the map to edit since read_before
        (the edit transaction is open), when given, and sleeps in its key wait."""
        deadline = time.monotonic() + harness.TIMEOUT
        while read_before is not None and bytes_read(pane.olmedit_pid()) - read_before < RECORD:
            if time.monotonic() > deadline:
                raise AssertionError("no edit transaction opened")
            time.sleep(0.02)
        pane.wait_until_input_read()

    def wait_for_line_mode(self, pane, canonical):
        """Waits until the pane's terminal reads lines (the shell runs a command)
        or single keys (the shell's own line editor waits at its prompt)."""
        terminal = os.open(pane.tmux("display", "-p", "#{pane_tty}").strip(),
                           os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            deadline = time.monotonic() + harness.TIMEOUT
            while bool(termios.tcgetattr(terminal)[3] & termios.ICANON) != canonical:
                if time.monotonic() > deadline:
                    raise AssertionError(f"the terminal's canonical mode never became {canonical}")
                time.sleep(0.02)
        finally:
            os.close(terminal)

    def assert_line_editing_works(self, pane):
        """The terminal's own line editing: a typed line echoes, Backspace erases."""
        # Keys typed before read starts would reach the terminal in the shell's
        # raw mode, where Backspace is a byte like any other.
        self.wait_for_line_mode(pane, canonical=False)
        pane.run('read -r line; echo "READ:$line"')
        self.wait_for_line_mode(pane, canonical=True)
        pane.type("abX")
        pane.keys("BSpace")
        pane.type("c")
        pane.keys("Enter")
        pane.wait_for(lambda rows: "abc" in rows and "READ:abc" in rows, "the line read back")

    def assert_files_intact(self, world, maps):
        self.assertEqual(self.read("WORLD.DAT"), world)
        stored = self.read("MAP.DAT")
        self.assertEqual(len(stored) % RECORD, 0, "MAP.DAT is not whole records")
        for number in world_numbers(world):
            start = (number - 1) * RECORD
            self.assertTrue(stored[start:start + RECORD] == maps[start:start + RECORD],
                            f"record {number} of MAP.DAT is missing or changed")
        self.assertTrue(stored == maps, "MAP.DAT changed, yet no edit was committed")

    def stop_and_check(self, place, stop):
        number, code = STOPS[stop]
        world = harness.world_bytes(MAP_NUMBERS)
        maps = b"".join(numbered_record(k) for k in range(1, 4))
        self.write_world(world)
        with open(self.path("MAP.DAT"), "wb") as out:
            out.write(maps)

        pane = self.open_pane()
        pane.start_olmedit()
        pane.type(" ")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 2")
        PLACES[place](self, pane)
        if number is None:
            pane.keys("C-c")
        else:
            os.kill(pane.olmedit_pid(), number)
        self.assertEqual(pane.exit_code(), code)
        if number is None:
            lines = pane.lines()
            self.assertEqual(lines[lines.index(f"EXIT:{code}") - 1], "^C")

        self.assertEqual(pane.tmux("display", "-p", "#{alternate_on} #{cursor_flag}").split(),
                         ["0", "1"], "main screen and a visible cursor")
        self.assert_shell_works(pane)
        self.assert_line_editing_works(pane)
        self.assert_files_intact(world, maps)


def add_cases():
    """One test for each place and each way to stop."""
    for place in PLACES:
        for stop in STOPS:
            def case(self, place=place, stop=stop):
                self.stop_and_check(place, stop)
            setattr(SignalsEndToEnd, f"test_{stop}_in_{place}", case)


add_cases()

if __name__ == "__main__":
    harness.main(__doc__)
