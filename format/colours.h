// The sixteen PC text colours as a VGA shows them: what every picture of a
// map (the terminal's stand-ins, the exported pages and images) starts from.
#pragma once

#include <array>
#include <cstdint>

// 0xRRGGBB by colour number; 6 is brown, not dark yellow.
constexpr std::array<std::uint32_t, 16> kVgaColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The ANSI colour (curses and SGR order) of a PC colour 0 to 15: the PC counts
// blue, green, red, the ANSI colours red, green, blue; bright colours are 8 to
// 15 in both.
constexpr int PcToAnsiColour(int pc_colour) {
  constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiOfPc[pc_colour & 7] + (pc_colour & 8);
}
// The PC colour of an ANSI colour 0 to 15: the same swap of red and blue
// (ANSI yellow is the PC's brown, ANSI white its light grey).
constexpr int AnsiToPcColour(int ansi_colour) { return PcToAnsiColour(ansi_colour); }
static_assert(AnsiToPcColour(PcToAnsiColour(6)) == 6 && AnsiToPcColour(3) == 6);
