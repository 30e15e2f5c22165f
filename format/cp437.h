// Code page 437, the PC's character set, and its Unicode equivalents: how a
// glyph byte is shown on a terminal and how a typed character becomes a byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The standard IBM mapping, with the graphic forms for bytes 1 to 31 and 127;
// byte 0 is U+0000 and byte 255 the no-break space U+00A0.
char32_t Cp437ToUnicode(std::uint8_t byte);

// What a cell with this byte shows: bytes 0 and 255 as a plain space.
char32_t Cp437Glyph(std::uint8_t byte);

// The byte of a character that code page 437 has; none for control characters.
std::optional<std::uint8_t> UnicodeToCp437(char32_t character);

// For terminals outside UTF-8: the name in terminfo's line-drawing set of
// the character that draws a box, shade or block byte (or one of the few
// symbols the set has), 0 for the others.
char Cp437LineDrawingName(std::uint8_t byte);

// A printable ASCII character that looks close to the byte's glyph.
char Cp437AsciiForm(std::uint8_t byte);
