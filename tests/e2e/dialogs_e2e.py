#!/usr/bin/env python3
"""End-to-end test of the map editor's dialogs: the real olmedit in an 80 x 25 tmux pane.

Usage: dialogs_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Reuses the pane and helpers of olmedit_e2e.py: makes a world's first map,
types a hotspot into the hotspot dialog and a name and random script into
the screen info dialog, quits and reads MAP.DAT.
"""

import os

import olmedit_e2e as harness

RECORD = 6779
HOTSPOTS = 6400  # offset of hotspot slot 1
NAME, ODDS, SCRIPT_FILE, SCRIPT_NAME = 6720, 6751, 6753, 6766
GRASS = bytes([10, 2, 32, 0])


def short_string(text, capacity):
    """A length byte, the text, and zeros up to the capacity."""
    return bytes([len(text)]) + text + bytes(capacity - len(text))


def editor_status(name=""):
    return ("X: 5  Y: 3  Map: 1  Solid: FALSE  Name: " + name).rstrip()


class DialogsEndToEnd(harness.OlmeditCase):
    def type_fields(self, pane, *texts):
        """Types each text into the next field and ends it with Enter."""
        for text in texts:
            if text:
                pane.tmux("send-keys", "-l", "--", text)  # "--": a text may begin with "-"
            pane.keys("Enter")

    def test_type_a_hotspot_and_a_map_name(self):
        pane = self.open_pane()
        pane.start_olmedit()
        pane.type(" ")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 0")
        pane.keys("Enter")  # makes map 1
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.keys("Enter")
        pane.wait_for_row(25, "? for help.")
        for key in ("Right",) * 4 + ("Down",) * 2:
            pane.keys(key)
        pane.wait_for_row(21, editor_status())

        pane.type("e")
        lines = pane.wait_for_text("Editing a hotspot")
        self.assertEqual(lines[6][11:16], "X: 5 ")
        self.assertIn("<- Set x and y to 0 to delete the hotspot", lines[6])
        self.assertEqual(pane.cursor(), (15, 7))
        # x and y keep the cursor cell; the script name's 13th byte is refused.
        self.type_fields(pane, "", "", "1600", "10", "4", "TOWN.ZEB", "GATEKEEPER123")
        # The status line is the same before and after, so wait for the box to go.
        pane.wait_for(
            lambda lines: not any("Editing a hotspot" in row for row in lines)
            and lines[20].strip() == editor_status(),
            "the hotspot dialog to close",
        )

        pane.type("i")
        pane.wait_for_text("Screen Info")
        self.assertEqual(pane.cursor(), (22, 7))
        self.type_fields(pane, "Green Hill", "RAND.ZEB", "WANDER", "-5")
        pane.wait_for_row(21, editor_status("Green Hill"))

        pane.type("+")
        lines = pane.wait_for_row(23, "Ok, these are the hotspots.  Hit a key.")
        self.assertEqual(lines[2][4], "*")
        pane.type(" ")
        pane.wait_for_row(21, editor_status("Green Hill"))
        pane.type("q")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)

        expected = bytearray(GRASS * 1600 + bytes(RECORD - 6400))
        slot = (bytes([5, 3, 10, 4]) + (1600).to_bytes(2, "little")
                + short_string(b"TOWN.ZEB", 12) + short_string(b"GATEKEEPER12", 12))
        expected[HOTSPOTS:HOTSPOTS + 32] = slot
        expected[NAME:NAME + 31] = short_string(b"Green Hill", 30)
        expected[ODDS:ODDS + 2] = (-5).to_bytes(2, "little", signed=True)
        expected[SCRIPT_FILE:SCRIPT_FILE + 13] = short_string(b"RAND.ZEB", 12)
        expected[SCRIPT_NAME:SCRIPT_NAME + 13] = short_string(b"WANDER", 12)
        with open(self.path("MAP.DAT"), "rb") as maps:
            self.assertEqual(maps.read(), bytes(expected))
        self.assertFalse(os.path.exists(self.path("MAP.TMP")))


if __name__ == "__main__":
    harness.main(__doc__)
