#include "terminal/palette.h"

namespace {

// The six levels of each primary in the 6 x 6 x 6 colour cube, 16 to 231.
constexpr std::array<std::uint32_t, 6> kCubeLevels = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

std::uint32_t Rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return (red << 16) | (green << 8) | blue;
}

int Channel(std::uint32_t rgb, int shift) { return static_cast<int>((rgb >> shift) & 0xFFu); }

int SquaredDistance(std::uint32_t a, std::uint32_t b) {
  int total = 0;
  for (int shift : {16, 8, 0}) {
    int difference = Channel(a, shift) - Channel(b, shift);
    total += difference * difference;
  }
  return total;
}

}  // namespace

std::uint32_t Xterm256Colour(int index) {
  if (index >= 232) {  // the grey ramp: 8, 18, ..., 238
    auto level = static_cast<std::uint32_t>(8 + 10 * (index - 232));
    return Rgb(level, level, level);
  }
  auto cube = static_cast<std::size_t>(index - 16);
  return Rgb(kCubeLevels[cube / 36], kCubeLevels[cube / 6 % 6], kCubeLevels[cube % 6]);
}

int NearestXterm256Colour(std::uint32_t rgb) {
  int nearest = 16;
  for (int index = 17; index < 256; ++index) {
    if (SquaredDistance(Xterm256Colour(index), rgb) <
        SquaredDistance(Xterm256Colour(nearest), rgb)) {
      nearest = index;
    }
  }
  return nearest;
}

MonochromeLook MonochromeBackground(int background) {
  // Neighbours in the PC's order differ, so a colour change always shows.
  constexpr MonochromeLook kLooks[8] = {
      {false, false},  // 0 black: plain
      {true, false},   // 1 blue: reversed
      {false, true},   // 2 green: underlined
      {true, true},    // 3 cyan: reversed and underlined
      {false, true},   // 4 red: underlined
      {true, false},   // 5 magenta: reversed
      {true, true},    // 6 brown: reversed and underlined
      {true, false},   // 7 light grey: reversed
  };
  return kLooks[background & 7];
}
