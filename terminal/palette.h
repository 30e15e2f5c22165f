// Stand-ins for the sixteen PC text colours on terminals with 256 colours.
#pragma once

#include <cstdint>

#include "format/colours.h"

// The colour of an entry of the xterm 256-colour palette, 16 to 255.
std::uint32_t Xterm256Colour(int index);

// The entry from 16 to 255 nearest to rgb. Entries 0 to 15 are left out:
// they follow the terminal's theme, so they may be any colour.
int NearestXterm256Colour(std::uint32_t rgb);

// How a terminal without colours shows a PC background: the attributes
// that stand in for it. Spaces show nothing but these, so the backgrounds
// the program draws most are kept apart: blue (the world's empty positions,
// water, dialogs) reversed, green (positions with maps, grass) underlined.
struct MonochromeLook {
  bool reverse = false;
  bool underline = false;
};
MonochromeLook MonochromeBackground(int background);
