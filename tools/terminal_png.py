"""Turns a tmux pane into a PNG image, the way a terminal shows it.

The pane comes as `tmux capture-pane -p -e -N` prints it: one line per row,
characters with the SGR sequences that change the colours between them (the
colours carry over from one row to the next). Each cell is drawn with the
8 by 16 glyph of its character from GNU Unifont (Debian package unifont) in
the colours of the xterm 256-colour palette, and written out as an RGB PNG
with nothing but the standard library.
"""

import re
import struct
import zlib

FONT = "/usr/share/unifont/unifont.hex"
GLYPH_WIDTH, GLYPH_HEIGHT = 8, 16

# xterm's first 16 colours; olmedit itself uses 16 to 255, whose colours are fixed.
BASIC_COLOURS = [
    (0x00, 0x00, 0x00), (0xCD, 0x00, 0x00), (0x00, 0xCD, 0x00), (0xCD, 0xCD, 0x00),
    (0x00, 0x00, 0xEE), (0xCD, 0x00, 0xCD), (0x00, 0xCD, 0xCD), (0xE5, 0xE5, 0xE5),
    (0x7F, 0x7F, 0x7F), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x5C, 0x5C, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
CUBE_LEVELS = (0, 95, 135, 175, 215, 255)
# The terminal's own colours, for SGR 39 and 49: olmedit's light grey on black.
DEFAULT_FOREGROUND = (0xAA, 0xAA, 0xAA)
DEFAULT_BACKGROUND = (0x00, 0x00, 0x00)

SGR = re.compile(r"\x1b\[([0-9;:]*)m")
OTHER_ESCAPE = re.compile(r"\x1b(?:\[[0-9;:?]*[@-~]|[^\[])")


def xterm_colour(index):
    """The RGB colour of an entry of the xterm 256-colour palette."""
    if index < 16:
        return BASIC_COLOURS[index]
    if index < 232:
        index -= 16
        return (CUBE_LEVELS[index // 36], CUBE_LEVELS[index // 6 % 6], CUBE_LEVELS[index % 6])
    grey = 8 + (index - 232) * 10
    return (grey, grey, grey)


class Pen:
    """The colours and attributes that the SGR sequences have set so far."""

    def __init__(self):
        self.foreground = None  # an RGB triple, or None for the default
        self.background = None
        self.reverse = False

    def apply(self, parameters):
        codes = [int(code) if code else 0 for code in re.split(r"[;:]", parameters)]
        at = 0
        while at < len(codes):
            code = codes[at]
            if code == 0:
                self.__init__()
            elif code == 7:
                self.reverse = True
            elif code == 27:
                self.reverse = False
            elif 30 <= code <= 37:
                self.foreground = xterm_colour(code - 30)
            elif 90 <= code <= 97:
                self.foreground = xterm_colour(code - 90 + 8)
            elif 40 <= code <= 47:
                self.background = xterm_colour(code - 40)
            elif 100 <= code <= 107:
                self.background = xterm_colour(code - 100 + 8)
            elif code == 39:
                self.foreground = None
            elif code == 49:
                self.background = None
            elif code in (38, 48) and at + 2 < len(codes) and codes[at + 1] == 5:
                colour = xterm_colour(codes[at + 2])
                at += 2
                if code == 38:
                    self.foreground = colour
                else:
                    self.background = colour
            elif code in (38, 48) and at + 4 < len(codes) and codes[at + 1] == 2:
                colour = tuple(codes[at + 2:at + 5])
                at += 4
                if code == 38:
                    self.foreground = colour
                else:
                    self.background = colour
            # Bold, blink, underline and the rest do not change a cell's colours here.
            at += 1

    def colours(self):
        """The cell's foreground and background as drawn."""
        foreground = self.foreground or DEFAULT_FOREGROUND
        background = self.background or DEFAULT_BACKGROUND
        return (background, foreground) if self.reverse else (foreground, background)


def parse_capture(text, columns=80, rows=25):
    """The pane's cells, rows of (character, foreground, background)."""
    pen = Pen()
    blank = (" ",) + pen.colours()
    grid = []
    for line in text.split("\n")[:rows]:
        row = []
        at = 0
        while at < len(line):
            sgr = SGR.match(line, at)
            if sgr:
                pen.apply(sgr.group(1))
                at = sgr.end()
                continue
            other = OTHER_ESCAPE.match(line, at)
            if other:
                at = other.end()
                continue
            if len(row) < columns:
                row.append((line[at],) + pen.colours())
            at += 1
        grid.append(row + [(" ",) + pen.colours()] * (columns - len(row)))
    grid += [[blank] * columns for _ in range(rows - len(grid))]
    return grid


def load_font(characters, path=FONT):
    """The 8 by 16 glyphs of the characters, each 16 row bytes, high bit left."""
    wanted = {f"{ord(character):04X}": character for character in characters}
    glyphs = {}
    with open(path) as font:
        for line in font:
            code, _, bitmap = line.strip().partition(":")
            if code in wanted and len(bitmap) == GLYPH_WIDTH * GLYPH_HEIGHT // 4:
                glyphs[wanted[code]] = bytes.fromhex(bitmap)
    return glyphs


def render(grid, cursor=None, margin=8, font_path=FONT):
    """The image's width, height and RGB rows; cursor is a 1-based (column, row) to invert."""
    glyphs = load_font({cell[0] for row in grid for cell in row}, font_path)
    missing = bytes([0x00, 0x7E] + [0x42] * 12 + [0x7E, 0x00])  # an empty box
    columns = len(grid[0])
    width = columns * GLYPH_WIDTH + 2 * margin
    height = len(grid) * GLYPH_HEIGHT + 2 * margin
    border = bytes(DEFAULT_BACKGROUND) * width
    pixel_rows = [border] * margin
    for row_number, row in enumerate(grid, start=1):
        for line in range(GLYPH_HEIGHT):
            pixels = bytearray(bytes(DEFAULT_BACKGROUND) * margin)
            for column_number, (character, foreground, background) in enumerate(row, start=1):
                if cursor == (column_number, row_number):
                    foreground, background = background, foreground
                bits = glyphs.get(character, missing)[line]
                for bit in range(GLYPH_WIDTH):
                    pixels += bytes(foreground if bits & (0x80 >> bit) else background)
            pixels += bytes(DEFAULT_BACKGROUND) * margin
            pixel_rows.append(bytes(pixels))
    pixel_rows += [border] * margin
    return width, height, pixel_rows


def png_bytes(width, height, pixel_rows):
    """An 8-bit RGB PNG of the rows, each unfiltered."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in pixel_rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write_png(path, capture, cursor=None):
    """Draws a capture-pane text into the PNG file at path."""
    width, height, pixel_rows = render(parse_capture(capture), cursor)
    with open(path, "wb") as image:
        image.write(png_bytes(width, height, pixel_rows))
