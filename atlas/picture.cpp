// Map pictures from the built-in font, the world's miniature, and their PNG
// files through libpng's simplified writer.
#include "atlas/picture.h"

#include <png.h>

#include <array>
#include <bit>
#include <stdexcept>

#include "atlas/font.h"
#include "atlas/in_order.h"
#include "atlas/reading.h"
#include "format/colours.h"

namespace {

constexpr int kHalfHeight = kGlyphHeight / 2;
constexpr int kHalfPixels = kGlyphWidth * kHalfHeight;  // what one miniature pixel stands for

// How many of the 64 pixels of each half of each glyph are ink, top half first.
using InkCounts = std::array<std::array<int, 2>, 256>;

InkCounts CountInk() {
  InkCounts counts{};
  for (std::size_t glyph = 0; glyph < 256; ++glyph) {
    for (int row = 0; row < kGlyphHeight; ++row) {
      counts[glyph][static_cast<std::size_t>(row / kHalfHeight)] +=
          std::popcount(kCp437Font[glyph][static_cast<std::size_t>(row)]);
    }
  }
  return counts;
}

std::uint8_t Channel(std::uint32_t rgb, int shift) {
  return static_cast<std::uint8_t>((rgb >> shift) & 0xFF);
}

// The average of ink pixels of one colour and the rest of another, rounded.
void PutBlend(std::uint8_t* pixel, int ink, std::uint32_t ink_rgb, std::uint32_t paper_rgb) {
  for (int shift : {16, 8, 0}) {
    int blend = (ink * Channel(ink_rgb, shift) + (kHalfPixels - ink) * Channel(paper_rgb, shift) +
                 kHalfPixels / 2) /
                kHalfPixels;
    *pixel++ = static_cast<std::uint8_t>(blend);
  }
}

// One map's miniature into the world picture, its top left corner at (left, top).
void DrawMiniature(const MapRecord& map, const InkCounts& ink, Image& world, int left, int top) {
  for (int y = 1; y <= kMapRows; ++y) {
    for (int x = 1; x <= kMapColumns; ++x) {
      const MapCell& cell = map.Cell(x, y);
      std::uint32_t ink_rgb = kVgaColours[static_cast<std::size_t>(InkColour(cell))];
      std::uint32_t paper_rgb = kVgaColours[static_cast<std::size_t>(PaperColour(cell))];
      for (int half = 0; half < 2; ++half) {
        auto row = static_cast<std::size_t>(top + (y - 1) * 2 + half);
        auto column = static_cast<std::size_t>(left + x - 1);
        std::uint8_t* pixel =
            &world.pixels[(row * static_cast<std::size_t>(world.width) + column) * 3];
        PutBlend(pixel, ink[cell.glyph][static_cast<std::size_t>(half)], ink_rgb, paper_rgb);
      }
    }
  }
}

}  // namespace

Image DrawMapPicture(const MapRecord& map) {
  Image picture{kMapPictureWidth, kMapPictureHeight, 1, {}};
  picture.pixels.resize(std::size_t{kMapPictureWidth} * kMapPictureHeight);
  for (int y = 1; y <= kMapRows; ++y) {
    for (int x = 1; x <= kMapColumns; ++x) {
      const MapCell& cell = map.Cell(x, y);
      const GlyphBitmap& glyph = kCp437Font[cell.glyph];
      auto ink = static_cast<std::uint8_t>(InkColour(cell));
      auto paper = static_cast<std::uint8_t>(PaperColour(cell));
      for (int row = 0; row < kGlyphHeight; ++row) {
        auto bits = glyph[static_cast<std::size_t>(row)];
        std::size_t at = static_cast<std::size_t>((y - 1) * kGlyphHeight + row) * kMapPictureWidth +
                         static_cast<std::size_t>((x - 1) * kGlyphWidth);
        for (int column = 0; column < kGlyphWidth; ++column) {
          picture.pixels[at + static_cast<std::size_t>(column)] =
              bits & (0x80 >> column) ? ink : paper;
        }
      }
    }
  }
  return picture;
}

Image DrawWorldPicture(const AtlasWorld& world) {
  const InkCounts ink = CountInk();
  Image picture{kWorldColumns * kMiniatureWidth, kWorldRows * kMiniatureHeight, 3, {}};
  picture.pixels.resize(static_cast<std::size_t>(picture.width) *
                        static_cast<std::size_t>(picture.height) * 3);
  // A column of positions at a time on the workers: each miniature has its
  // own pixels.
  InOrder<bool> drawing(
      kWorldColumns,
      [&](int x) {
        for (int y = 1; y <= kWorldRows; ++y) {
          if (const std::optional<MapRecord> map = FindMap(world, world.grid.At(x, y))) {
            DrawMiniature(*map, ink, picture, (x - 1) * kMiniatureWidth,
                          (y - 1) * kMiniatureHeight);
          }
        }
        return true;
      },
      ThreadsFor(kWorldColumns));
  for (int x = 1; x <= kWorldColumns; ++x) drawing.Take(x);
  return picture;
}

std::string EncodePng(const Image& image) {
  std::array<std::uint8_t, 16 * 3> palette{};
  for (std::size_t colour = 0; colour < 16; ++colour) {
    for (int channel = 0; channel < 3; ++channel) {
      palette[colour * 3 + static_cast<std::size_t>(channel)] =
          Channel(kVgaColours[colour], 16 - 8 * channel);
    }
  }
  png_image description{};
  description.version = PNG_IMAGE_VERSION;
  // The world's picture is one large true-colour image: libpng's fast mode
  // makes it in a fifth of the time, for a file that stays small.
  if (image.channels == 3) description.flags = PNG_IMAGE_FLAG_FAST;
  description.width = static_cast<png_uint_32>(image.width);
  description.height = static_cast<png_uint_32>(image.height);
  description.format = image.channels == 1 ? PNG_FORMAT_RGB_COLORMAP : PNG_FORMAT_RGB;
  description.colormap_entries = image.channels == 1 ? 16 : 0;
  const void* colormap = image.channels == 1 ? palette.data() : nullptr;
  auto stride = static_cast<png_int_32>(image.width * image.channels);

  // Room for the largest file the image could make, cut to the one it made.
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(description);
  std::string file(size, '\0');
  if (png_image_write_to_memory(&description, file.data(), &size, 0, image.pixels.data(), stride,
                                colormap)) {
    file.resize(size);
    return file;
  }
  std::string message = description.message;
  png_image_free(&description);
  throw std::runtime_error("cannot encode a PNG picture: " + message);
}
