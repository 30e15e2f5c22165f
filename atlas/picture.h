// The atlas's pictures: a map as its 640 by 320 pixels in PC colour numbers,
// the whole world in miniature, and both encoded as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "atlas/atlas.h"

// Pixels of one byte each, row by row from the top: a colour number 0 to 15
// in an indexed image, one of red, green and blue in a true-colour image.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 1;  // 1: indexed by PC colour; 3: red, green, blue
  std::vector<std::uint8_t> pixels;
};

constexpr int kMapPictureWidth = 80 * 8;
constexpr int kMapPictureHeight = 20 * 16;
// The miniature is one eighth of the map picture each way: a cell is two
// pixels, each the average colour of the eight by eight it stands for.
constexpr int kMiniatureScale = 8;
constexpr int kMiniatureWidth = kMapPictureWidth / kMiniatureScale;
constexpr int kMiniatureHeight = kMapPictureHeight / kMiniatureScale;

// A map as the PC's text screen shows it, the glyphs from the built-in font.
Image DrawMapPicture(const MapRecord& map);

// Every map's miniature at its world position, black where there is none:
// 6400 by 800 pixels, in true colour.
Image DrawWorldPicture(const AtlasWorld& world);

// The PNG file of an image; an indexed one gets the PC palette.
std::string EncodePng(const Image& image);
