#!/usr/bin/env python3
"""End-to-end test of the authoring tools: the real olmedit in tmux.

Usage: authoring_e2e.py PATH_TO_OLMEDIT [unittest arguments]

Types a sign with a pasted character and undoes it, draws a box and a line
through it, paints through the mask, and on the world screen finds a map by
name and deletes one, reading MAP.DAT and WORLD.DAT after each.
"""

import olmedit_e2e as harness

RECORD = 6779
GRASS = bytes([10, 2, 32, 0])


def cell_offset(x, y):
    return ((x - 1) * 20 + (y - 1)) * 4


def grass_map(name=b""):
    record = bytearray(GRASS * 1600 + bytes(RECORD - 6400))
    names_at = 6400 + 10 * 32  # after the cells and the ten hotspot slots
    record[names_at] = len(name)
    record[names_at + 1:names_at + 1 + len(name)] = name
    return record


def glyph(record, x, y):
    return record[cell_offset(x, y) + 2]


def editor_status(x, y, solid="FALSE"):
    return f"X: {x}  Y: {y}  Map: 1  Solid: {solid}  Name:"


class AuthoringEndToEnd(harness.OlmeditCase):
    def read(self, name):
        with open(self.path(name), "rb") as data:
            return data.read()

    def test_text_with_a_pasted_character_is_one_undo_step(self):
        pane = self.open_map_one(grass_map(), 21, editor_status(1, 1))
        pane.type("t")
        pane.wait_for_row(22, "Text: type, Escape ends")
        pane.type("Hé░lo")  # é and ░ as a terminal pastes them, in UTF-8
        pane.wait_for(lambda rows: rows[0].startswith("Hé░lo"), "the text on the map")
        record = self.read("MAP.DAT")
        self.assertEqual([glyph(record, x, 1) for x in range(1, 6)],
                         [ord("H"), 130, 176, ord("l"), ord("o")])
        self.assertEqual(record[cell_offset(1, 1):cell_offset(1, 1) + 4],
                         bytes([10, 2, ord("H"), 0]), "colours and flag kept")
        pane.keys("Escape")
        pane.wait_for(lambda rows: rows[21] == "", "the text ended")
        pane.type("u")
        pane.wait_for_row(22, "Undone: text (0 more)")
        pane.wait_for(lambda rows: not rows[0].startswith("H"), "the text undone")
        self.assertEqual(self.read("MAP.DAT"), bytes(grass_map()))

    def test_a_box_and_a_line_through_it(self):
        pane = self.open_map_one(grass_map(), 21, editor_status(1, 1))
        pane.type("P")
        pane.wait_for_row(21, editor_status(1, 2))
        pane.type("vMMMMPP")
        pane.wait_for_row(22, "Block 5 x 3")
        pane.type("l")
        pane.wait_for(lambda rows: rows[1].startswith("┌───┐") and rows[3].startswith("└───┘"),
                      "the box")
        pane.type("KKHHHl")
        pane.wait_for_row(22, "Lines: single")
        pane.type("PPPP")
        pane.wait_for_row(21, editor_status(3, 5))
        pane.wait_for(lambda rows: rows[1].startswith("┌─┼─┐") and rows[3].startswith("└─┼─┘")
                      and rows[2].startswith("│ │ │"), "the line through the box")
        record = self.read("MAP.DAT")
        self.assertEqual([glyph(record, 3, y) for y in range(1, 6)], [179, 197, 179, 197, 179])

    def test_the_mask_keeps_the_colours(self):
        record = grass_map()
        record[cell_offset(2, 1):cell_offset(2, 1) + 4] = bytes([4, 6, 177, 1])
        pane = self.open_map_one(record, 21, editor_status(1, 1))
        pane.type("Mc")
        pane.type("m")
        pane.wait_for_text("[x] Foreground")
        pane.type("fbs")
        pane.keys("Enter")
        pane.wait_for_row(22, "Writes: glyph")
        pane.type("Ks")
        pane.wait_for(lambda rows: rows[0].startswith("▒▒"), "the glyph stamped")
        after = self.read("MAP.DAT")
        self.assertEqual(after[cell_offset(1, 1):cell_offset(1, 1) + 4], bytes([10, 2, 177, 0]))

    def test_find_and_delete_on_the_world_screen(self):
        maps = grass_map(b"Mill") + grass_map(b"Village") + grass_map(b"Well")
        world = harness.world_bytes({(1, 1): 1, (2, 1): 2, (3, 1): 3})
        self.write_world(world)
        with open(self.path("MAP.DAT"), "wb") as data:
            data.write(maps)
        pane = self.open_pane()
        pane.start_olmedit()
        pane.type(" ")
        pane.wait_for_row(21, "X: 1 Y:  1  Map Number: 1")
        pane.type("f")
        pane.wait_for_text("Find a map's number or name:")
        pane.type("vill")
        pane.keys("Enter")
        pane.wait_for_row(21, "X: 2 Y:  1  Map Number: 2")
        pane.wait_for_row(22, "Map 2: Village; n finds the next")
        pane.type("X")
        pane.wait_for_text("Delete map 2 (Village) and its record?")
        pane.type("y")
        pane.wait_for_row(22, "Deleted map 2: maps 3 to 3 are a number lower; "
                          "0 warps now lead nowhere (map 0)")
        self.assertEqual(self.read("MAP.DAT"), bytes(grass_map(b"Mill") + grass_map(b"Well")))
        self.assertEqual(self.read("WORLD.DAT"), harness.world_bytes({(1, 1): 1, (3, 1): 2}))
        pane.type("u")
        pane.wait_for_row(22, "Undone: delete map 2 (0 more)")
        self.assertEqual(self.read("MAP.DAT"), bytes(maps))
        self.assertEqual(self.read("WORLD.DAT"), world)
        pane.type("q")
        self.assertEqual(pane.exit_code(), 0)


if __name__ == "__main__":
    harness.main(__doc__)
