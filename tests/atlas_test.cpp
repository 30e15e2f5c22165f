// The atlas on small worlds in memory: the PNG pictures decoded pixel by
// pixel, the ANSI art byte by byte, and the pages' escaping of every byte.
#include "atlas/atlas.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr MapCell kWater{9, 1, 219, 1};
constexpr MapCell kYellowAOnRed{14, 4, 'A', 0};
constexpr MapCell kWhiteUpperHalf{15, 0, 223, 0};
constexpr MapCell kWhiteLeftHalf{15, 0, 221, 0};
constexpr MapCell kBrownPaper{7, 6, ' ', 0};

struct Rgb {
  int red, green, blue;
  bool operator==(const Rgb&) const = default;
};
void PrintTo(const Rgb& rgb, std::ostream* out) {
  *out << "(" << rgb.red << ", " << rgb.green << ", " << rgb.blue << ")";
}

constexpr Rgb kBlack{0, 0, 0}, kBlue{0, 0, 170}, kGreen{0, 170, 0}, kRed{170, 0, 0};
constexpr Rgb kBrown{170, 85, 0}, kLightBlue{85, 85, 255}, kYellow{255, 255, 85};
constexpr Rgb kWhite{255, 255, 255};

MapRecord GrassMap() {
  MapRecord map;
  map.cells.fill(kGrassCell);
  return map;
}

// Two maps side by side at (3, 2) and (4, 2): the first with a pond, a
// letter, two half blocks and brown ground; the second all grass.
struct SmallWorld {
  WorldGrid grid;
  std::vector<MapRecord> maps{GrassMap(), GrassMap()};

  SmallWorld() {
    grid.At(3, 2) = 1;
    grid.At(4, 2) = 2;
    MapRecord& first = maps[0];
    first.Cell(5, 3) = kWater;
    first.Cell(6, 3) = kWater;
    first.Cell(10, 2) = kYellowAOnRed;
    first.Cell(1, 20) = kWhiteUpperHalf;
    first.Cell(2, 20) = kWhiteLeftHalf;
    first.Cell(80, 1) = kBrownPaper;
  }
  AtlasWorld View() const { return {grid, maps}; }
};

std::map<std::string, std::string> Export(const AtlasWorld& world, AtlasFormat format) {
  std::map<std::string, std::string> files;
  AtlasOutput output{[&files](std::string_view name, std::string_view bytes) {
                       EXPECT_FALSE(files.count(std::string(name))) << name << " written twice";
                       files[std::string(name)] = bytes;
                     },
                     {}};
  ExportAtlas(world, format, output);
  return files;
}

// A PNG decoded by libpng's reader into red, green and blue bytes.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;

  Rgb At(int x, int y) const {
    auto at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x)) *
              3;
    return {pixels[at], pixels[at + 1], pixels[at + 2]};
  }
};

Decoded DecodePng(const std::string& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
  image.format = PNG_FORMAT_RGB;
  Decoded decoded{static_cast<int>(image.width), static_cast<int>(image.height),
                  std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr))
      << image.message;
  return decoded;
}

// Every pixel of map cell (x, y) of a 640 by 320 picture, row by row.
std::vector<Rgb> CellPixels(const Decoded& picture, int x, int y) {
  std::vector<Rgb> pixels;
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 8; ++column) {
      pixels.push_back(picture.At((x - 1) * 8 + column, (y - 1) * 16 + row));
    }
  }
  return pixels;
}

bool AllOf(const std::vector<Rgb>& pixels, Rgb colour) {
  return std::all_of(pixels.begin(), pixels.end(), [&](Rgb pixel) { return pixel == colour; });
}

TEST(AtlasPng, MapPicturesShowEachCellInTheExactPalette) {
  auto files = Export(SmallWorld().View(), AtlasFormat::Png);
  ASSERT_TRUE(files.count("map001.png") && files.count("map002.png"));
  Decoded picture = DecodePng(files["map001.png"]);
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 320);

  EXPECT_TRUE(AllOf(CellPixels(picture, 1, 1), kGreen)) << "grass";
  EXPECT_TRUE(AllOf(CellPixels(picture, 5, 3), kLightBlue)) << "water fills its cell";
  EXPECT_TRUE(AllOf(CellPixels(picture, 80, 1), kBrown)) << "brown is brown";
  // The letter: its crossbar (row 7 of the glyph) is ink, its corners are paper.
  std::vector<Rgb> letter = CellPixels(picture, 10, 2);
  EXPECT_EQ(letter[7 * 8 + 0], kYellow);
  EXPECT_EQ(letter[0], kRed);
  EXPECT_EQ(letter[15 * 8 + 7], kRed);
  // The upper half block: white on its top row, black on its bottom row.
  std::vector<Rgb> half = CellPixels(picture, 1, 20);
  EXPECT_TRUE(AllOf({half.begin(), half.begin() + 8}, kWhite));
  EXPECT_TRUE(AllOf({half.end() - 8, half.end()}, kBlack));
}

TEST(AtlasPng, WorldPictureHasEveryMapInPlaceInMiniature) {
  auto files = Export(SmallWorld().View(), AtlasFormat::Png);
  Decoded world = DecodePng(files["world.png"]);
  ASSERT_EQ(world.width, 80 * 80);
  ASSERT_EQ(world.height, 20 * 40);
  // Map 1 at (3, 2) starts at pixel (160, 40); a cell is one pixel wide, two high.
  EXPECT_EQ(world.At(160, 40), kGreen);
  EXPECT_EQ(world.At(160 + 4, 40 + 4), kLightBlue) << "the pond at cell (5, 3)";
  // A miniature pixel is the average of the 8 by 8 pixels it stands for.
  EXPECT_EQ(world.At(160 + 1, 40 + 38), (Rgb{128, 128, 128})) << "left half block (2, 20)";
  EXPECT_EQ(world.At(240 + 79, 40 + 39), kGreen) << "map 2 at (4, 2)";
  EXPECT_EQ(world.At(0, 0), kBlack) << "an empty position";
}

// A world position or a warp that names no record is drawn as nothing, not
// read past the end of the maps.
TEST(AtlasPng, NumbersThatNameNoRecordAreEmpty) {
  SmallWorld world;
  world.grid.At(1, 1) = 3;
  world.grid.At(2, 1) = -1;
  auto files = Export(world.View(), AtlasFormat::Png);
  Decoded picture = DecodePng(files["world.png"]);
  EXPECT_EQ(picture.At(0, 0), kBlack);
  EXPECT_EQ(picture.At(80, 0), kBlack);
  EXPECT_EQ(files.size(), 3u);
}

// Row y of an ANSI file: the text between the (y - 1)th line end and the yth.
std::string AnsiRow(const std::string& art, int y, std::string_view line_end) {
  std::size_t start = 0;
  for (int row = 1; row < y; ++row) start = art.find(line_end, start) + line_end.size();
  return art.substr(start, art.find(line_end, start) - start);
}

std::string Repeated(std::string_view text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

TEST(AtlasAnsi, Cp437ArtSendsColoursOnChangeAndGlyphBytes) {
  SmallWorld world;
  world.maps[0].Cell(1, 1) = {12, 0, 27, 0};   // ← in light red on black: ESC must not go out
  world.maps[0].Cell(2, 1) = {20, 0, 176, 0};  // ░ in blinking red
  std::string art = Export(world.View(), AtlasFormat::Ansi)["map001.ans"];
  EXPECT_EQ(std::count(art.begin(), art.end(), '\n'), 20);
  // PC red (4) is ANSI red (1), PC brown (6) ANSI yellow (3).
  EXPECT_EQ(AnsiRow(art, 1, "\r\n"),
            "\x1b[0;1;31;40m\x11"
            "\x1b[0;5;31;40m\xB0"
            "\x1b[0;1;32;42m" +
                Repeated(" ", 77) + "\x1b[0;37;43m \x1b[0m");
  EXPECT_EQ(AnsiRow(art, 3, "\r\n"), "\x1b[0;1;32;42m    \x1b[0;1;34;44m\xDB\xDB\x1b[0;1;32;42m" +
                                         Repeated(" ", 74) + "\x1b[0m");
}

TEST(AtlasAnsi, Utf8ArtShowsEveryGlyphInItsUnicodeForm) {
  SmallWorld world;
  // Glyphs that are control codes in a terminal, and the two blanks.
  const std::array<std::uint8_t, 8> kGlyphs = {7, 8, 10, 13, 27, 0, 255, 219};
  for (std::size_t at = 0; at < kGlyphs.size(); ++at) {
    world.maps[1].Cell(static_cast<int>(at) + 1, 1) = {15, 1, kGlyphs[at], 0};
  }
  std::string art = Export(world.View(), AtlasFormat::AnsiUtf8)["map002.ans"];
  EXPECT_EQ(std::count(art.begin(), art.end(), '\n'), 20);
  EXPECT_EQ(art.find('\r'), std::string::npos);
  EXPECT_EQ(AnsiRow(art, 1, "\n"),
            "\x1b[0;97;44m\u2022\u25D8\u25D9\u266A\u2190  \u2588"
            "\x1b[0;92;42m" +
                Repeated(" ", 72) + "\x1b[0m");
}

// A world of nine maps whose texts hold every byte value, 0 to 255, in
// turn: map k's texts are bytes from 30 * (k - 1) on.
struct WorldWithTexts : SmallWorld {
  explicit WorldWithTexts(bool every_byte) {
    maps.assign(9, GrassMap());
    for (int k = 0; k < 9; ++k) {
      grid.At(k + 1, 1) = static_cast<std::int16_t>(k + 1);
      std::string text;
      for (int i = 0; i < 30; ++i) text += every_byte ? static_cast<char>(30 * k + i) : 'a';
      MapRecord& map = maps[static_cast<std::size_t>(k)];
      map.name.Set(text);
      map.script_file.Set(text);
      map.script_name.Set(text.substr(12));
      map.hotspots[0] = {2, 2, 0, 0, 0, {}, {}};
      map.hotspots[0].script_file.Set(text.substr(6));
      map.hotspots[0].script_name.Set(text.substr(18));
    }
  }
};

// The characters that build markup, counted: escaped texts add none.
std::array<long, 4> MarkupCharacters(const std::string& html) {
  return {std::count(html.begin(), html.end(), '<'), std::count(html.begin(), html.end(), '>'),
          std::count(html.begin(), html.end(), '"'), std::count(html.begin(), html.end(), '\'')};
}

bool HasControlBytes(const std::string& html) {
  return std::any_of(html.begin(), html.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\n') || byte == 0x7F;
  });
}

TEST(AtlasHtml, NoByteOfAFileTextReachesTheMarkup) {
  auto plain = Export(WorldWithTexts(false).View(), AtlasFormat::Html);
  auto files = Export(WorldWithTexts(true).View(), AtlasFormat::Html);
  ASSERT_EQ(files.size(), plain.size());
  for (const auto& [name, page] : files) {
    if (!name.ends_with(".html")) continue;
    EXPECT_EQ(MarkupCharacters(page), MarkupCharacters(plain[name])) << name;
    EXPECT_FALSE(HasControlBytes(page)) << name;
  }
}

TEST(AtlasHtml, AHostileNameIsShownAsText) {
  SmallWorld world;
  world.maps[0].name.Set("<script>x</script>\"&\x1b");
  auto files = Export(world.View(), AtlasFormat::Html);
  const std::string kShown = "&lt;script&gt;x&lt;/script&gt;&quot;&amp;\u241B";
  EXPECT_NE(files["map001.html"].find("<title>Map 1: " + kShown + "</title>"), std::string::npos);
  EXPECT_NE(files["map001.html"].find("<h1>Map 1: " + kShown + "</h1>"), std::string::npos);
  EXPECT_NE(files["index.html"].find("title=\"(3, 2) Map 1: " + kShown + "\""), std::string::npos);
  EXPECT_EQ(files["index.html"].find("<script"), std::string::npos);
}

TEST(AtlasHtml, WarpsLinkToTheTargetCellOfTheTargetPage) {
  SmallWorld world;
  world.maps[0].hotspots[0] = {7, 8, 40, 10, 2, {}, {}};  // to map 2 at (40, 10)
  world.maps[0].hotspots[1] = {9, 8, 1, 1, 9, {}, {}};    // to map 9, which is missing
  auto files = Export(world.View(), AtlasFormat::Html);
  EXPECT_NE(files["map001.html"].find("href=\"map002.html#c40-10\" title=\"hotspot 1 warps to map "
                                      "2 at (40, 10)\""),
            std::string::npos);
  EXPECT_NE(files["map002.html"].find(" id=c40-10>"), std::string::npos);
  EXPECT_NE(files["map001.html"].find("<i class=\"a2a h bad\" title=\"hotspot 2 warps to map 9 "
                                      "at (1, 1), which MAP.DAT does not hold\">"),
            std::string::npos);
}

// The files a world of n maps exports to, and the progress heard on the way.
TEST(AtlasExport, EveryFormatWritesOneFileAMapAndReportsEachMap) {
  struct Case {
    AtlasFormat format;
    std::vector<std::string> files;
  };
  const Case kCases[] = {
      {AtlasFormat::Html, {"atlas.css", "index.html", "map001.html", "map002.html", "world.png"}},
      {AtlasFormat::Png, {"map001.png", "map002.png", "world.png"}},
      {AtlasFormat::Ansi, {"map001.ans", "map002.ans"}},
      {AtlasFormat::AnsiUtf8, {"map001.ans", "map002.ans"}},
  };
  for (const Case& test : kCases) {
    std::vector<std::string> names;
    std::vector<std::pair<int, int>> progress;
    SmallWorld world;
    ExportAtlas(world.View(), test.format,
                {[&](std::string_view name, std::string_view) { names.emplace_back(name); },
                 [&](int done, int count) { progress.emplace_back(done, count); }});
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, test.files);
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  }
  EXPECT_EQ(AtlasMapFileName(7, "png"), "map007.png");
  EXPECT_EQ(AtlasMapFileName(1600, "html"), "map1600.html");
}

// Maps are drawn ahead on other threads but written in their order, and a
// file that cannot be kept ends the export there.
TEST(AtlasExport, FilesComeInMapOrderAndAFailedWriteEndsTheExport) {
  WorldGrid grid;
  std::vector<MapRecord> maps(100, GrassMap());
  for (AtlasFormat format : {AtlasFormat::Html, AtlasFormat::Png, AtlasFormat::Ansi}) {
    std::vector<std::string> names;
    ExportAtlas({grid, maps}, format,
                {[&](std::string_view name, std::string_view) { names.emplace_back(name); }, {}});
    ASSERT_GE(names.size(), 100u);
    for (int number = 1; number <= 100; ++number) {
      EXPECT_TRUE(
          names[static_cast<std::size_t>(number - 1)].starts_with(AtlasMapFileName(number, "")));
    }
    names.clear();
    auto fail_at_the_fifth = [&](std::string_view name, std::string_view) {
      names.emplace_back(name);
      if (names.size() == 5) throw std::runtime_error("disk full");
    };
    EXPECT_THROW(ExportAtlas({grid, maps}, format, {fail_at_the_fifth, {}}), std::runtime_error);
    EXPECT_EQ(names.size(), 5u);
  }
}

}  // namespace
