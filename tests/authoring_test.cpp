// The authoring tools, driven through the whole program with scripted keys:
// text typed onto a map, the mask, lines that join, maps deleted from the world and found on it.
// MAP.DAT and row 22 are read when the editor waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "commands/commands.h"
#include "console/console.h"
#include "console/script.h"
#include "editor/tools.h"
#include "format/position.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

constexpr MapCell kBrick{4, 6, 177, 1};

MapRecord MapOnDisk() { return DecodeMap(ReadFileBytes("MAP.DAT")); }

// Grass with a solid brick cell at (3, 1), whose colours and flag text keeps.
MapRecord StartMap() {
  MapRecord map = GrassMap();
  map.Cell(3, 1) = kBrick;
  return map;
}

class AuthoringTest : public InTempDir {
 protected:
  // A world of its own: no journal, so no history, from an earlier case.
  static void PrepareOneMap(const MapRecord& map) {
    std::remove("JOURNAL.DAT");
    WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
    WriteFileBytes("MAP.DAT", EncodeMap(map));
  }
  // Dismisses the about screen, opens the map at (1, 1) and types notation.
  static ScriptedKeys& OpenAndType(ScriptedKeys& keys, std::string_view notation) {
    return PressKeys(keys.Char(' ').Char(13), notation);
  }
};

// The glyphs a text leaves on row y from column x, the other parts kept.
std::function<void(MapRecord&)> Glyphs(int x, int y, std::string_view text) {
  return [=](MapRecord& map) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      map.Cell(x + static_cast<int>(i), y).glyph = static_cast<std::uint8_t>(text[i]);
    }
  };
}

// Each text, on disk with the cursor where the next character goes; then u
// takes the whole run back to the start map, and U makes it again.
TEST_F(AuthoringTest, TextWritesGlyphsAndIsOneUndoStep) {
  using Change = std::function<void(MapRecord&)>;
  struct Case {
    const char* name;
    std::string lead;  // keys before t
    std::string typed;
    Change change;
    Position cursor;
  };
  const Case cases[] = {
      {"a word over a brick keeps its colours and flag",
       "",
       "Hello",
       Glyphs(1, 1, "Hello"),
       {6, 1}},
      {"the letters that move the cursor elsewhere", "", "HPKM", Glyphs(1, 1, "HPKM"), {5, 1}},
      {"Enter goes below where the text began",
       "<Right>",
       "ab<Enter>cd",
       [](MapRecord& map) {
         Glyphs(2, 1, "ab")(map);
         Glyphs(2, 2, "cd")(map);
       },
       {4, 2}},
      {"Backspace gives the cell back what it held",
       "",
       "abc<BS><BS>x",
       Glyphs(1, 1, "ax"),
       {3, 1}},
      {"Backspace at the first cell is refused", "", "<BS>a", Glyphs(1, 1, "a"), {2, 1}},
      {"a character beyond ASCII", "", "<130><219>", Glyphs(1, 1, "\x82\xdb"), {3, 1}},
      {"the cursor stops at column 80", "<Left><Left>", "abcd", Glyphs(79, 1, "ab"), {80, 1}},
      {"Enter on row 20 is refused", "<Up>", "a<Enter>b", Glyphs(1, 20, "ab"), {3, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapRecord start = StartMap();
    PrepareOneMap(start);
    MapRecord expected = start;
    c.change(expected);
    ScriptedKeys keys;
    OpenAndType(keys, c.lead + "t").Then([] {
      EXPECT_EQ(MessageLine(), "Text: type, Escape ends");
    });
    PressKeys(keys, c.typed).Then([&c, &expected] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
      EXPECT_EQ(RunningWorkspace().map_cursor, c.cursor);
    });
    PressKeys(keys, "<Esc>u").Then([&start] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(start));
      EXPECT_EQ(MessageLine(), "Undone: text (0 more)");
    });
    PressKeys(keys, "U").Then([&expected] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
      EXPECT_EQ(MessageLine(), "Redone: text (0 more)");
    });
    RunToEnd(keys);
  }
}

// Each character is on disk before the next key; two runs are two steps.
TEST_F(AuthoringTest, EachCharacterIsOnDiskAtOnceAndRunsAreSeparateSteps) {
  PrepareOneMap(StartMap());
  ScriptedKeys keys;
  OpenAndType(keys, "tA").Then([] { EXPECT_EQ(MapOnDisk().Cell(1, 1).glyph, 'A'); });
  PressKeys(keys, "B<Esc>tC<Esc>").Then([] {
    EXPECT_EQ(MapOnDisk().Cell(2, 1).glyph, 'B');
    EXPECT_EQ(MapOnDisk().Cell(3, 1).glyph, 'C') << "the second run began where the first ended";
  });
  PressKeys(keys, "u").Then([] {
    EXPECT_EQ(MessageLine(), "Undone: text (1 more)");
    EXPECT_EQ(MapOnDisk().Cell(3, 1), kBrick);
    EXPECT_EQ(MapOnDisk().Cell(2, 1).glyph, 'B');
    EXPECT_EQ(MapOnDisk().Cell(1, 1).glyph, 'A');
  });
  PressKeys(keys, "u").Then([] {
    EXPECT_EQ(MessageLine(), "Undone: text (0 more)");
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(StartMap()));
  });
  RunToEnd(keys);
}

// The run is one step in the journal too: after quitting and starting
// again, one u takes the whole text back.
TEST_F(AuthoringTest, ATextIsOneStepAfterARestart) {
  PrepareOneMap(StartMap());
  ScriptedKeys typing;
  OpenAndType(typing, "tabc<BS>d<Esc>qq");
  EXPECT_EQ(RunWithKeys(typing).exit_code, 0);
  MapRecord typed = StartMap();
  Glyphs(1, 1, "abd")(typed);
  ASSERT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(typed));
  ScriptedKeys undoing;
  OpenAndType(undoing, "u").Then([] {
    EXPECT_EQ(MessageLine(), "Undone: text (0 more)");
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(StartMap()));
  });
  RunToEnd(undoing);
}

// A character code page 437 lacks is refused with a bell; the text goes on.
TEST_F(AuthoringTest, TextRefusesACharacterCodePage437Lacks) {
  PrepareOneMap(StartMap());
  ScriptedKeys keys;
  int bells = 0;
  OpenAndType(keys, "ta").Then([&bells] { bells = TheScreen().bells; });
  keys.Send(UncodedCharacter{U'\u20ac'}).Then([&bells] {
    EXPECT_EQ(TheScreen().bells, bells + 1);
    EXPECT_EQ(MessageLine(), "U+20AC is not in code page 437: not typed");
    EXPECT_EQ(RunningWorkspace().map_cursor, (Position{2, 1}));
  });
  PressKeys(keys, "b").Then([] {
    MapRecord expected = StartMap();
    Glyphs(1, 1, "ab")(expected);
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
    EXPECT_EQ(MessageLine(), "Text: type, Escape ends");
  });
  RunToEnd(keys);
}

// Escape, or an extended key, ends the text: the keys after it are commands.
TEST_F(AuthoringTest, EscapeOrAnArrowEndsTheText) {
  const MapCell water{9, 1, 219, 1};
  struct Case {
    const char* typed;
    Position painted;
  };
  for (const Case& c : {Case{"ab<Esc>w", {3, 1}}, Case{"ab<Down>w", {3, 2}}}) {
    SCOPED_TRACE(c.typed);
    PrepareOneMap(GrassMap());
    MapRecord expected = GrassMap();
    Glyphs(1, 1, "ab")(expected);
    expected.Cell(c.painted.x, c.painted.y) = water;
    ScriptedKeys keys;
    OpenAndType(keys, std::string("t") + c.typed).Then([&expected] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
      EXPECT_EQ(MessageLine(), "");
    });
    RunToEnd(keys);
  }
}

// ---- The mask.

// A brick at (3, 1) copied into the buffer, then the mask set in its box,
// then a tool on grass; the expected map from the start map.
TEST_F(AuthoringTest, TheMaskChoosesWhatTheToolsWriteAndCompare) {
  using Change = std::function<void(MapRecord&)>;
  const MapCell grass_glyph_brick{10, 2, 177, 0};  // the brick's glyph on grass
  struct Case {
    const char* name;
    std::string mask;  // keys in the mask box
    std::string tool;  // keys after it, from (1, 1)
    Change change;
    const char* row22;
  };
  const Case cases[] = {
      {"glyph only: s changes no colour", "fbs<Enter>", "s",
       [&](MapRecord& map) { map.Cell(1, 1) = grass_glyph_brick; }, "Writes: glyph"},
      {"Space toggles the chosen switch", "<Down> <Down> <Down> <Enter>", "s",
       [&](MapRecord& map) { map.Cell(1, 1) = grass_glyph_brick; }, "Writes: glyph"},
      {"Escape leaves the mask as it was", "fbs<Esc>", "s",
       [](MapRecord& map) { map.Cell(1, 1) = kBrick; }, ""},
      {"colours only on a block", "gs<Enter>", "v<Right><Down>sv",
       [](MapRecord& map) {
         for (int x = 1; x <= 2; ++x) {
           for (int y = 1; y <= 2; ++y) map.Cell(x, y) = {4, 6, 32, 0};
         }
       },
       "Writes: foreground, background"},
      {"the pen writes through the mask", "fbs<Enter>", "d<Down>d",
       [&](MapRecord& map) { map.Cell(1, 2) = grass_glyph_brick; }, "Writes: glyph"},
      {"text takes the buffer's colours with a mask", "gs<Enter>", "tab<Esc>",
       [](MapRecord& map) {
         map.Cell(1, 1) = {4, 6, 'a', 0};
         map.Cell(2, 1) = {4, 6, 'b', 0};
       },
       "Writes: foreground, background"},
      {"nothing in the mask: s writes nothing and says so", "gfbs<Enter>", "s", [](MapRecord&) {},
       "The mask writes nothing: m chooses what the tools write"},
      {"nothing in the mask: S asks nothing", "gfbs<Enter>", "S", [](MapRecord&) {},
       "The mask writes nothing: m chooses what the tools write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapRecord start = StartMap();
    PrepareOneMap(start);
    MapRecord expected = start;
    c.change(expected);
    ScriptedKeys keys;
    OpenAndType(keys, "<Right><Right>c<Left><Left>m").Then([] {
      EXPECT_NE(RowText(9).find("[x] Glyph"), std::string::npos);
      EXPECT_NE(RowText(12).find("[x] Solid"), std::string::npos);
    });
    PressKeys(keys, c.mask + c.tool).Then([&c, &expected] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
      EXPECT_EQ(MessageLine(), c.row22);
    });
    RunToEnd(keys);
  }
}

// F and E compare only the parts the mask names, and say how many cells
// they changed.
TEST_F(AuthoringTest, FillsCompareThroughTheMaskAndCountTheirCells) {
  MapRecord start = GrassMap();
  start.Cell(1, 1) = {10, 2, 'o', 0};  // copied into the buffer
  start.Cell(2, 1) = {4, 0, 32, 0};    // a blank like the grass but red on black
  start.Cell(5, 5) = {10, 2, 'x', 0};
  struct Case {
    const char* name;
    const char* keys;  // from (3, 1), a grass cell
    int changed;
    const char* row22;
  };
  const Case cases[] = {
      {"E, glyph only: every blank", "mfbs<Enter>E", 1598, "Replaced 1598 cells"},
      {"E, all four: the grass alone", "E", 1597, "Replaced 1597 cells"},
      {"F, all four", "F", 1597, "Filled 1597 cells"},
      {"F, glyph only, joins the red blank", "mfbs<Enter>F", 1598, "Filled 1598 cells"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareOneMap(start);
    ScriptedKeys keys;
    OpenAndType(keys, std::string("c<Right><Right>") + c.keys).Then([&c, &start] {
      const MapRecord now = MapOnDisk();
      int changed = 0;
      for (int x = 1; x <= kMapColumns; ++x) {
        for (int y = 1; y <= kMapRows; ++y) {
          if (now.Cell(x, y) == start.Cell(x, y)) continue;
          ++changed;
          EXPECT_EQ(now.Cell(x, y).glyph, 'o');
        }
      }
      EXPECT_EQ(changed, c.changed);
      EXPECT_EQ(MessageLine(), c.row22);
    });
    RunToEnd(keys);
  }
}

// ---- Lines.

// A map of grass with these line glyphs already on it.
struct Glyphed {
  Position at;
  std::uint8_t glyph;
};

// The glyph each cell takes from the line cells beside it: cells drawn in a
// style over lines already there, and the glyphs expected after.
TEST(LineGlyphs, EachCellJoinsEveryLineCellBesideIt) {
  const std::vector<Position> row{{2, 2}, {3, 2}, {4, 2}};
  struct Case {
    const char* name;
    std::vector<Glyphed> before;
    std::vector<Position> drawn;
    int style;
    std::vector<Glyphed> after;
  };
  const Case cases[] = {
      {"a level line", {}, row, 1, {{{2, 2}, 196}, {{3, 2}, 196}, {{4, 2}, 196}}},
      {"a double level line", {}, row, 2, {{{2, 2}, 205}, {{4, 2}, 205}}},
      {"one cell alone", {}, {{5, 5}}, 1, {{{5, 5}, 196}}},
      {"a bend", {}, {{2, 2}, {3, 2}, {3, 3}}, 1, {{{2, 2}, 196}, {{3, 2}, 191}, {{3, 3}, 179}}},
      {"a double bend up",
       {},
       {{2, 2}, {2, 1}, {3, 1}},
       2,
       {{{2, 2}, 186}, {{2, 1}, 201}, {{3, 1}, 205}}},
      {"single across double",
       {{{3, 1}, 186}, {{3, 2}, 186}, {{3, 3}, 186}},
       row,
       1,
       {{{3, 1}, 186}, {{3, 2}, 215}, {{3, 3}, 186}, {{2, 2}, 196}}},
      {"double across single",
       {{{3, 1}, 179}, {{3, 2}, 179}, {{3, 3}, 179}},
       row,
       2,
       {{{3, 2}, 216}, {{4, 2}, 205}}},
      {"single across single",
       {{{3, 1}, 179}, {{3, 2}, 179}, {{3, 3}, 179}},
       row,
       1,
       {{{3, 2}, 197}}},
      {"a T down from a double line",
       {{{2, 2}, 205}, {{3, 2}, 205}, {{4, 2}, 205}},
       {{3, 3}, {3, 4}},
       1,
       {{{3, 2}, 209}, {{3, 3}, 179}, {{3, 4}, 179}, {{2, 2}, 205}}},
      {"a T into a single line from the left",
       {{{4, 1}, 179}, {{4, 2}, 179}, {{4, 3}, 179}},
       {{2, 2}, {3, 2}},
       2,
       {{{4, 2}, 181}, {{3, 2}, 205}}},
      {"an end of a line carries on to the line it meets",
       {{{2, 2}, 196}},
       {{3, 2}, {3, 3}},
       1,
       {{{2, 2}, 196}, {{3, 2}, 191}}},
      {"a T from a line on the left edge",
       {{{1, 1}, 179}, {{1, 2}, 179}, {{1, 3}, 179}},
       {{2, 2}},
       1,
       {{{1, 2}, 195}, {{2, 2}, 196}}},
      {"a T down from a line on the top row",
       {{{1, 1}, 205}, {{2, 1}, 205}, {{3, 1}, 205}},
       {{2, 2}},
       1,
       {{{2, 1}, 209}, {{2, 2}, 179}}},
      {"a corner of a box becomes a T",
       {{{2, 2}, 218}, {{3, 2}, 196}, {{2, 3}, 179}},
       {{2, 1}},
       1,
       {{{2, 2}, 195}, {{2, 1}, 179}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapRecord map = GrassMap();
    map.Cell(2, 2).foreground = 4;  // colours stay
    for (const Glyphed& cell : c.before) map.Cell(cell.at.x, cell.at.y).glyph = cell.glyph;
    DrawLineCells(map, c.drawn, c.style, CellMask{}, MapCell{});
    for (const Glyphed& cell : c.after) {
      EXPECT_EQ(map.Cell(cell.at.x, cell.at.y).glyph, cell.glyph)
          << "at " << cell.at.x << ", " << cell.at.y;
    }
    EXPECT_EQ(map.Cell(2, 2).foreground, 4);
    EXPECT_EQ(map.Cell(2, 2).solid, 0);
  }
}

// Every line glyph's arms give the glyph back, and none has an arm alone.
TEST(LineGlyphs, TheTableGoesBothWays) {
  int lines = 0;
  for (int glyph = 0; glyph <= 255; ++glyph) {
    const auto arms = ArmsOfGlyph(static_cast<std::uint8_t>(glyph));
    if (!arms) continue;
    ++lines;
    EXPECT_EQ(GlyphOfArms(*arms), glyph);
    const int count = (arms->up > 0) + (arms->down > 0) + (arms->left > 0) + (arms->right > 0);
    EXPECT_GE(count, 2) << glyph;
  }
  EXPECT_EQ(lines, 40) << "179 to 218";
}

// A box around a 5 by 3 block and a line down through it; each move one
// step, the box one step.
TEST_F(AuthoringTest, LinesAndBoxesDrawnWithKeysAndUndone) {
  PrepareOneMap(GrassMap());
  ScriptedKeys keys;
  OpenAndType(keys, "<Down>v<Right><Right><Right><Right><Down><Down>l").Then([] {
    const MapRecord map = MapOnDisk();
    EXPECT_EQ(map.Cell(1, 2).glyph, 218);
    EXPECT_EQ(map.Cell(3, 2).glyph, 196);
    EXPECT_EQ(map.Cell(5, 2).glyph, 191);
    EXPECT_EQ(map.Cell(1, 3).glyph, 179);
    EXPECT_EQ(map.Cell(3, 3).glyph, 32) << "inside";
    EXPECT_EQ(map.Cell(1, 4).glyph, 192);
    EXPECT_EQ(map.Cell(5, 4).glyph, 217);
    EXPECT_EQ(map.Cell(1, 2).background, 2) << "colours kept";
    EXPECT_EQ(MessageLine(), "") << "the block is dropped";
  });
  Bytes box;
  PressKeys(keys, "<Left><Left><Up><Up><Up>Ll").Then([&box] {
    EXPECT_EQ(MessageLine(), "Lines: double");
    box = ReadFileBytes("MAP.DAT");
  });
  PressKeys(keys, "<Down><Down>").Then([] {
    const MapRecord map = MapOnDisk();
    EXPECT_EQ(map.Cell(3, 2).glyph, 215) << "double down through single";
    EXPECT_EQ(map.Cell(3, 4).glyph, 208) << "the box's edge below joins the line above it";
  });
  PressKeys(keys, "<Down><Down>").Then([] {
    const MapRecord map = MapOnDisk();
    EXPECT_EQ(map.Cell(3, 1).glyph, 186);
    EXPECT_EQ(map.Cell(3, 2).glyph, 215) << "double down through single";
    EXPECT_EQ(map.Cell(3, 3).glyph, 186);
    EXPECT_EQ(map.Cell(3, 4).glyph, 215);
    EXPECT_EQ(map.Cell(3, 5).glyph, 186);
  });
  PressKeys(keys, "u").Then([] {
    const MapRecord map = MapOnDisk();
    EXPECT_EQ(map.Cell(3, 5).glyph, 32) << "the last move alone is undone";
    EXPECT_EQ(map.Cell(3, 4).glyph, 208) << "as the line's end left it, on the box";
  });
  // The move onto the joined edge changed nothing and made no step.
  PressKeys(keys, "uu").Then([&box] { EXPECT_EQ(ReadFileBytes("MAP.DAT"), box); });
  PressKeys(keys, "lu").Then([] {
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(GrassMap())) << "the box is one step";
  });
  RunToEnd(keys);
}

// ---- Deleting a map.

// Four maps, record k's cell (1, 1) glyph k; map 2 at two positions. Map 1
// warps to 2, 3 and 4, map 4 to 2 and 1, map 3 to itself; a free slot of
// map 1 names map 3 and is no warp.
struct DeleteWorld {
  std::vector<WorldEntry> world{{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 1, 4}, {6, 6, 2}};
  std::vector<MapRecord> maps;

  DeleteWorld() {
    for (int k = 1; k <= 4; ++k) {
      MapRecord map = GrassMap();
      map.Cell(1, 1).glyph = static_cast<std::uint8_t>(k);
      maps.push_back(map);
    }
    maps[0].hotspots[0] = {5, 5, 1, 1, 2, {}, {}};
    maps[0].hotspots[1] = {6, 5, 2, 2, 3, {}, {}};
    maps[0].hotspots[2] = {7, 5, 3, 3, 4, {}, {}};
    maps[0].hotspots[3] = {0, 0, 0, 0, 3, {}, {}};
    maps[3].hotspots[0] = {5, 5, 1, 1, 2, {}, {}};
    maps[3].hotspots[4] = {9, 9, 4, 4, 1, {}, {}};
    maps[2].hotspots[0] = {5, 5, 8, 8, 3, {}, {}};
  }
  Bytes MapBytes() const {
    Bytes bytes;
    for (const MapRecord& map : maps) {
      const Bytes record = EncodeMap(map);
      bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
  }
  // The model of a delete, written out by hand for the slots above.
  DeleteWorld WithoutMap2() const {
    DeleteWorld after = *this;
    after.world = {{1, 1, 1}, {3, 1, 2}, {4, 1, 3}};
    after.maps.erase(after.maps.begin() + 1);
    after.maps[0].hotspots[0].destination_map = 0;
    after.maps[0].hotspots[1].destination_map = 2;
    after.maps[0].hotspots[2].destination_map = 3;
    after.maps[2].hotspots[0].destination_map = 0;
    after.maps[1].hotspots[0].destination_map = 2;
    return after;
  }
};

std::vector<std::string> CheckCodes() {
  std::vector<std::string> codes;
  ReadWorldDirectory(".", [&codes](const WorldSource& world) {
    codes.clear();
    CheckWorld(world, [&codes](const Problem& problem) { codes.push_back(problem.code); });
  });
  return codes;
}

TEST_F(AuthoringTest, DeleteRenumbersRecordsPositionsAndWarpsAndUndoesWhole) {
  const DeleteWorld start;
  const DeleteWorld model = start.WithoutMap2();
  PutDataFiles({WorldBytes(start.world), start.MapBytes()});
  ScriptedKeys keys;
  PressKeys(keys, " <Right>X").Then([] {
    EXPECT_NE(RowText(8).find("Deleting a map"), std::string::npos);
    EXPECT_NE(RowText(10).find("Delete map 2 and its record?"), std::string::npos);
  });
  PressKeys(keys, "n").Then([&start] { EXPECT_EQ(ReadFileBytes("MAP.DAT"), start.MapBytes()); });
  PressKeys(keys, "Xy").Then([&model] {
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes(model.world));
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), model.MapBytes());
    EXPECT_EQ(MessageLine(),
              "Deleted map 2: maps 3 to 4 are a number lower; 2 warps now lead nowhere (map 0)");
    EXPECT_EQ(CheckCodes(), (std::vector<std::string>{"warp-to-map-0", "warp-to-map-0"}));
  });
  PressKeys(keys, "u").Then([&start] {
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes(start.world));
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), start.MapBytes());
    EXPECT_EQ(MessageLine(), "Undone: delete map 2 (0 more)");
  });
  PressKeys(keys, "U").Then([&model] {
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes(model.world));
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), model.MapBytes());
  });
  PressKeys(keys, "<Down>v").Then([] {
    EXPECT_EQ(MessageLine(), "Nothing is held: x or c on a map takes it up")
        << "a redo holds no cut";
  });
  RunToEnd(keys);
}

// A number past MAP.DAT's last record names no map: a delete leaves it, at a
// position and in a warp, as it found it, rather than making it name another.
TEST_F(AuthoringTest, DeleteLeavesNumbersPastTheLastRecordAsTheyAre) {
  MapRecord second = GrassMap();
  second.hotspots[0] = {5, 5, 1, 1, 9, {}, {}};
  Bytes maps = EncodeMap(GrassMap());
  const Bytes record = EncodeMap(second);
  maps.insert(maps.end(), record.begin(), record.end());
  PutDataFiles({WorldBytes({{1, 1, 1}, {2, 1, 2}, {8, 8, 9}}), maps});
  ScriptedKeys keys;
  PressKeys(keys, " Xy").Then([&second] {
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes({{2, 1, 1}, {8, 8, 9}}));
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(second)) << "the warp to 9 still leads to 9";
  });
  RunToEnd(keys);
}

// The first and the last of several maps, and the only one.
TEST_F(AuthoringTest, DeleteOfTheFirstTheLastAndTheOnlyMap) {
  struct Case {
    const char* name;
    int maps;
    std::string keys;
    std::vector<WorldEntry> world_after;
    int maps_after;
  };
  const Case cases[] = {
      {"map 1 of 3", 3, " X", {{1, 2, 1}, {1, 3, 2}}, 2},
      {"the last of 3", 3, " <Down><Down>X", {{1, 1, 1}, {1, 2, 2}}, 2},
      {"the only map", 1, " X", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("JOURNAL.DAT");
    PutDataFiles({WorldWithMaps(c.maps), NumberedMaps(c.maps)});
    const Bytes maps_before = NumberedMaps(c.maps);
    ScriptedKeys keys;
    PressKeys(keys, c.keys + "y").Then([&c] {
      EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes(c.world_after));
      EXPECT_EQ(ReadFileBytes("MAP.DAT").size(),
                kMapRecordSize * static_cast<std::size_t>(c.maps_after));
    });
    PressKeys(keys, "u").Then([&c, &maps_before] {
      EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldWithMaps(c.maps));
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), maps_before);
    });
    RunToEnd(keys);
  }
}

// Quitting with a cut map held: Enter deletes it, p puts it back, y leaves
// it cut, n stays.
TEST_F(AuthoringTest, QuittingWithACutMapDeletesItOrPutsItBack) {
  const std::vector<WorldEntry> start{{1, 1, 1}, {2, 1, 2}, {3, 1, 3}};
  Bytes without_first = NumberedMaps(3);
  without_first.erase(without_first.begin(), without_first.begin() + kMapRecordSize);
  // Records 2 and 3 of NumberedMaps(3), which mark themselves with glyphs 2 and 3.
  struct Case {
    const char* answer;
    std::vector<WorldEntry> world;
    Bytes maps;
  };
  const Case cases[] = {
      {"<Enter>", {{2, 1, 1}, {3, 1, 2}}, without_first},
      {"d", {{2, 1, 1}, {3, 1, 2}}, without_first},
      {"p", start, NumberedMaps(3)},
      {"y", {{2, 1, 2}, {3, 1, 3}}, NumberedMaps(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::remove("JOURNAL.DAT");
    PutDataFiles({WorldBytes(start), NumberedMaps(3)});
    ScriptedKeys keys;
    PressKeys(keys, " xyq").Then([] {
      EXPECT_NE(RowText(10).find("Map 1 is cut, on no position: quit?"), std::string::npos);
      EXPECT_NE(RowText(11).find("Enter deletes it, p puts it back, y leaves it, n stays"),
                std::string::npos);
    });
    PressKeys(keys, "k");  // no answer: the question stays
    PressKeys(keys, c.answer);
    EXPECT_EQ(RunWithKeys(keys).exit_code, 0);
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes(c.world));
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), c.maps);
  }
}

// ---- Finding a map.

TEST_F(AuthoringTest, FindGoesToTheNextMapByNumberOrNameAndWraps) {
  MapRecord village = GrassMap(), road = GrassMap(), old_village = GrassMap();
  village.name.Set("Village");
  road.name.Set("Forest road");
  old_village.name.Set("Old `4VILLAGE");
  Bytes maps = EncodeMap(village);
  for (const MapRecord* map : {&road, &old_village}) {
    const Bytes record = EncodeMap(*map);
    maps.insert(maps.end(), record.begin(), record.end());
  }
  PutDataFiles({WorldBytes({{5, 1, 1}, {2, 3, 2}, {1, 2, 3}}), maps});
  struct Step {
    const char* keys;
    Position cursor;
    const char* row22;
  };
  const Step steps[] = {
      {"f", {1, 1}, "Find a map's number or name:"},
      {"vill<Enter>", {5, 1}, "Map 1: Village; n finds the next"},
      {"n", {1, 2}, "Map 3: Old VILLAGE; n finds the next"},
      {"n", {5, 1}, "Map 1: Village; n finds the next"},
      {"f2<Enter>", {2, 3}, "Map 2: Forest road; n finds the next"},
      {"n", {2, 3}, "Map 2: Forest road; n finds the next"},
      {"fcastle<Enter>", {2, 3}, "Not found"},
      {"f<Esc>", {2, 3}, ""},
      {"f9<Enter>", {2, 3}, "Not found"},
  };
  ScriptedKeys keys;
  PressKeys(keys, " ");
  for (const Step& step : steps) {
    PressKeys(keys, step.keys).Then([&step] {
      SCOPED_TRACE(step.keys);
      EXPECT_EQ(RunningWorkspace().world_cursor, step.cursor);
      EXPECT_EQ(MessageLine(), step.row22);
    });
  }
  RunToEnd(keys);
}

TEST_F(AuthoringTest, FindInAWorldWithoutMaps) {
  PutDataFiles({WorldBytes({}), Bytes{}});
  ScriptedKeys keys;
  PressKeys(keys, " n").Then([] { EXPECT_EQ(MessageLine(), "f finds a map first"); });
  PressKeys(keys, "f1<Enter>").Then([] { EXPECT_EQ(MessageLine(), "Not found"); });
  RunToEnd(keys);
}

}  // namespace
