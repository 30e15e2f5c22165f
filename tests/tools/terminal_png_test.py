#!/usr/bin/env python3
"""Tests of tools/terminal_png.py, which draws the README's pictures.

A capture as tmux prints it goes in; the PNG that comes out is decoded here
with zlib alone and its pixels are compared with the colours and glyphs the
capture asked for.
"""

import os
import struct
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import terminal_png  # noqa: E402

BLUE_19 = (0x00, 0x00, 0xAF)      # xterm 256-colour entry 19
WHITE_231 = (0xFF, 0xFF, 0xFF)    # entry 231
GREEN_34 = (0x00, 0xAF, 0x00)     # entry 34
GREY_248 = (0xA8, 0xA8, 0xA8)     # entry 248, on the grey ramp
MARGIN = 8


def decode_png(data):
    """Width, height and RGB rows of an 8-bit RGB PNG whose rows are unfiltered."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    at, chunks = 8, {}
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, f"bad CRC in {kind}"
        chunks[kind] = chunks.get(kind, b"") + body
        at += 12 + length
    width, height, depth, colour_type = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    assert (depth, colour_type) == (8, 2), "not 8-bit RGB"
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = 1 + width * 3
    assert len(raw) == stride * height
    rows = []
    for y in range(height):
        assert raw[y * stride] == 0, "a filtered row"
        row = raw[y * stride + 1:(y + 1) * stride]
        rows.append([tuple(row[x * 3:x * 3 + 3]) for x in range(width)])
    return width, height, rows


def cell_pixels(rows, column, row):
    """The 8 by 16 pixels of a 1-based cell."""
    left = MARGIN + (column - 1) * 8
    top = MARGIN + (row - 1) * 16
    return [rows[top + y][left:left + 8] for y in range(16)]


class TerminalPngTest(unittest.TestCase):
    def test_sgr_colours_carry_over_rows_and_reset(self):
        capture = ("\x1b[38;5;231m\x1b[48;5;19mA\x1b[38;5;34mB\n"
                   "C\x1b[0mD\x1b[7;38;5;248mE\n")
        grid = terminal_png.parse_capture(capture, columns=6, rows=3)
        self.assertEqual(grid[0][0], ("A", WHITE_231, BLUE_19))
        self.assertEqual(grid[0][1], ("B", GREEN_34, BLUE_19))
        self.assertEqual(grid[0][5], (" ", GREEN_34, BLUE_19))  # a short row is filled
        self.assertEqual(grid[1][0], ("C", GREEN_34, BLUE_19))  # the pen carries over
        self.assertEqual(grid[1][1], ("D", terminal_png.DEFAULT_FOREGROUND,
                                      terminal_png.DEFAULT_BACKGROUND))
        self.assertEqual(grid[1][2], ("E", terminal_png.DEFAULT_BACKGROUND, GREY_248))
        self.assertEqual(len(grid), 3)
        self.assertTrue(all(len(row) == 6 for row in grid))

    def test_png_shows_each_cell_in_its_colours_and_glyph(self):
        capture = "\x1b[38;5;231m\x1b[48;5;19m\u2588 A\x1b[38;5;34m\u263a\n" + "\n" * 24
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "pane.png")
            terminal_png.write_png(path, capture, cursor=(2, 1))
            with open(path, "rb") as image:
                width, height, rows = decode_png(image.read())
        self.assertEqual((width, height), (80 * 8 + 2 * MARGIN, 25 * 16 + 2 * MARGIN))
        self.assertEqual(rows[0][0], terminal_png.DEFAULT_BACKGROUND)  # the margin
        full_block = cell_pixels(rows, 1, 1)
        self.assertTrue(all(pixel == WHITE_231 for line in full_block for pixel in line))
        cursor = cell_pixels(rows, 2, 1)  # a space under the cursor: inverted
        self.assertTrue(all(pixel == WHITE_231 for line in cursor for pixel in line))
        glyph_a = terminal_png.load_font("A")["A"]
        drawn_a = cell_pixels(rows, 3, 1)
        for y in range(16):
            expected = [WHITE_231 if glyph_a[y] & (0x80 >> x) else BLUE_19 for x in range(8)]
            self.assertEqual(drawn_a[y], expected, f"line {y} of the A")
        face = {pixel for line in cell_pixels(rows, 4, 1) for pixel in line}
        self.assertEqual(face, {GREEN_34, BLUE_19})
        rest = cell_pixels(rows, 5, 1) + cell_pixels(rows, 80, 25)
        self.assertEqual({pixel for line in rest for pixel in line},
                         {BLUE_19})  # the colours hold to the last cell


if __name__ == "__main__":
    unittest.main(verbosity=2)
