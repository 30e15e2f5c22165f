// The bitmap font of the atlas's pictures: code page 437 in 8 by 16 pixels,
// made at build time from a console font.
#pragma once

#include <array>
#include <cstdint>

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;

// One row a byte, the top row first; bit 7 is the leftmost pixel.
using GlyphBitmap = std::array<std::uint8_t, kGlyphHeight>;

// The bitmap a cell with each glyph byte shows (bytes 0 and 255 blank).
extern const std::array<GlyphBitmap, 256> kCp437Font;
