// The sixteen PC text colours and their stand-ins on terminals with 256, 16
// or 8 colours.
#pragma once

#include <array>
#include <cstdint>

// The PC text colours as a VGA shows them, 0xRRGGBB; 6 is brown, not dark yellow.
constexpr std::array<std::uint32_t, 16> kVgaColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The colour of an entry of the xterm 256-colour palette, 16 to 255.
std::uint32_t Xterm256Colour(int index);

// The entry from 16 to 255 nearest to rgb. Entries 0 to 15 are left out:
// they follow the terminal's theme, so they may be any colour.
int NearestXterm256Colour(std::uint32_t rgb);

// The ANSI colour (curses order) of a PC colour 0 to 15: the PC counts blue,
// green, red, the ANSI colours red, green, blue; bright colours are 8 to 15 in both.
int PcToAnsiColour(int pc_colour);
