// The map editor's tools, driven through the whole program with scripted
// keys: blocks, paste, flood fill, replace, the pen, the glyph table and the
// tools' help. MAP.DAT and the screen model are read when the editor waits.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "console/console.h"
#include "console/script.h"
#include "format/position.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

constexpr MapCell kBlack{0, 0, 32, 1};  // the copy buffer at start
constexpr MapCell kWater{9, 1, 219, 1};
constexpr MapCell kRock{0, 2, 239, 1};
constexpr MapCell kBrick{4, 6, 177, 1};

std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4));
}
std::uint8_t AttributeOf(const MapCell& cell) {
  return Attribute(cell.foreground, cell.background);
}

const Cell& ScreenAt(int column, int row) { return TheScreen().At(column, row); }

MapRecord MapOnDisk() { return DecodeMap(ReadFileBytes("MAP.DAT")); }

// Every map cell on screen shows map's cell, but the cursor marker's.
void ExpectScreenShows(const MapRecord& map) {
  const Position cursor = RunningWorkspace().map_cursor;
  const int marker_row = cursor.y < kMapRows ? cursor.y + 1 : kMapRows - 1;
  int wrong = 0;
  for (int x = 1; x <= kMapColumns; ++x) {
    for (int y = 1; y <= kMapRows; ++y) {
      if (x == cursor.x && y == marker_row) continue;
      const Cell& shown = ScreenAt(x, y);
      if (shown.glyph != map.Cell(x, y).glyph || shown.attribute != AttributeOf(map.Cell(x, y))) {
        if (++wrong <= 3) ADD_FAILURE() << "cell " << x << ", " << y << " is not drawn as on disk";
      }
    }
  }
}

// A map of three areas: grass, with a pond of water at (5..7, 3..4), and a
// rock at (8, 5) that touches the pond only at a corner.
MapRecord PondMap() {
  MapRecord map = GrassMap();
  for (int x = 5; x <= 7; ++x) {
    for (int y = 3; y <= 4; ++y) map.Cell(x, y) = kWater;
  }
  map.Cell(8, 5) = kWater;
  map.Cell(20, 10) = kWater;  // a second pond, apart from the first
  map.name.Set("Pond");
  map.hotspots[0] = {6, 3, 1, 1, 1, {}, {}};
  return map;
}

class ToolsTest : public InTempDir {
 protected:
  static void PrepareOneMap(const MapRecord& map) {
    WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
    WriteFileBytes("MAP.DAT", EncodeMap(map));
  }
  // Dismisses the about screen, opens the map at (1, 1) and types notation.
  static ScriptedKeys& OpenAndType(ScriptedKeys& keys, std::string_view notation) {
    return PressKeys(keys.Char(' ').Char(13), notation);
  }
};

// Each tool's change, on disk and on screen: the keys, then the expected map
// made from the start map.
TEST_F(ToolsTest, ToolsChangeTheCellsTheyShould) {
  using Change = std::function<void(MapRecord&)>;
  auto area = [](int left, int top, int right, int bottom, const MapCell& cell) {
    return [=](MapRecord& map) {
      for (int x = left; x <= right; ++x) {
        for (int y = top; y <= bottom; ++y) map.Cell(x, y) = cell;
      }
    };
  };
  struct Case {
    const char* name;
    std::string keys;
    Change change;
  };
  const Case cases[] = {
      {"a brush on a block", "<Right>v<Right><Right><Down>wv", area(2, 1, 4, 2, kWater)},
      {"a block from the other corner", "<Right><Right><Down>v<Left><Left><Up>wv",
       area(1, 1, 3, 2, kWater)},
      {"a block past the left edge is not wrapped", "<Right><Right>v<Left><Left><Left>wv",
       area(3, 1, 80, 1, kWater)},
      {"a block past the top edge", "<Down>v<Up><Up>wv", area(1, 2, 1, 20, kWater)},
      {"colours and glyph entry on a block", "v<Right><Down>4z<Esc>Av",
       [](MapRecord& map) {
         for (int x = 1; x <= 2; ++x) {
           for (int y = 1; y <= 2; ++y) map.Cell(x, y) = {4, 2, 'A', map.Cell(x, y).solid};
         }
       }},
      {"stamp on a block", "<Right>c<Left>v<Down><Down>sv",
       [area](MapRecord& map) { area(1, 1, 1, 3, map.Cell(2, 1))(map); }},
      {"the solid toggle flips each cell of a block", "v<Right><Right>hv",
       [](MapRecord& map) {
         map.Cell(1, 1).solid = 1;
         map.Cell(2, 1).solid = 0;
         map.Cell(3, 1).solid = 2;
       }},
      {"copy a block and paste it", "<Right>v<Right><Down>c<Left><Down><Down>b",
       [](MapRecord& map) {
         for (int x = 2; x <= 3; ++x) {
           for (int y = 1; y <= 2; ++y) map.Cell(x, y + 3) = map.Cell(x, y);
         }
       }},
      {"a paste partly off the map is clipped", "v<Right><Down>c<Up><Up><Left><Left>b",
       [](MapRecord& map) {
         map.Cell(80, 20) = map.Cell(1, 1);  // only the block's top-left cell fits
       }},
      {"flood fill of a pond, not through a corner", "<Right>c<Right><Right><Right><Down><Down>F",
       [](MapRecord& map) {
         const MapCell paint = map.Cell(2, 1);
         for (int x = 5; x <= 7; ++x) {
           for (int y = 3; y <= 4; ++y) map.Cell(x, y) = paint;
         }
       }},
      {"flood fill of the whole grass", "F",
       [](MapRecord& map) {
         for (MapCell& cell : map.cells) {
           if (cell == kGrassCell) cell = kBlack;
         }
       }},
      {"replace everywhere", "<Right>c<Right><Right><Right><Down><Down>E",
       [](MapRecord& map) {
         const MapCell paint = map.Cell(2, 1);
         for (MapCell& cell : map.cells) {
           if (cell == kWater) cell = paint;
         }
       }},
      {"the pen stamps where the cursor arrives", "<Right>c<Left><Down>d<Right><Right>",
       [](MapRecord& map) {
         map.Cell(2, 2) = map.Cell(2, 1);
         map.Cell(3, 2) = map.Cell(2, 1);
       }},
      {"the pen across a wrap", "d<Left><Up>",
       [](MapRecord& map) {
         map.Cell(80, 1) = kBlack;
         map.Cell(80, 20) = kBlack;
       }},
      {"the pen up again stops", "d<Down>d<Down>", [](MapRecord& map) { map.Cell(1, 2) = kBlack; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapRecord start = PondMap();
    start.Cell(2, 1) = kBrick;
    start.Cell(3, 1).solid = 2;  // other software's flag, which h keeps
    start.Cell(3, 2) = kRock;
    PrepareOneMap(start);
    MapRecord expected = start;
    c.change(expected);
    ScriptedKeys keys;
    OpenAndType(keys, c.keys).Then([&expected] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
      ExpectScreenShows(expected);
    });
    RunToEnd(keys);
  }
}

// Nothing is written when nothing would change: after the copy, MAP.DAT
// keeps its inode, so it was not replaced, and its bytes.
TEST_F(ToolsTest, FillsThatChangeNothingWriteNothing) {
  const char* const keys_after_copy[] = {"F", "E", "d<Right><Left>", "d<Down><Up><Up>"};
  for (const char* typed : keys_after_copy) {
    SCOPED_TRACE(typed);
    PrepareOneMap(GrassMap());
    struct stat before {};
    Bytes bytes;
    ScriptedKeys keys;
    OpenAndType(keys, "c").Then([&before, &bytes] {
      ASSERT_EQ(stat("MAP.DAT", &before), 0);
      bytes = ReadFileBytes("MAP.DAT");
    });
    PressKeys(keys, typed).Then([&before, &bytes] {
      struct stat after {};
      ASSERT_EQ(stat("MAP.DAT", &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), bytes);
    });
    RunToEnd(keys);
  }
}

// u after each tool takes back exactly its one change: MAP.DAT is again as
// it was before the tool, and the screen shows it so.
TEST_F(ToolsTest, UndoTakesBackEachToolWhole) {
  struct Case {
    const char* name;
    const char* lead;  // keys before the tool, not undone
    const char* tool;
  };
  const Case cases[] = {
      {"a brush on a block", "", "v<Right><Right><Down>wv"},
      {"glyph entry on a block", "", "v<Right><Down><Esc>Av"},
      {"the glyph table on a block", "", "v<Right>a<Up><Enter>v"},
      {"a paste partly off the map", "<Right>v<Right><Down>c<Up><Up><Left><Left><Left>", "b"},
      {"a flood fill of the whole grass", "", "F"},
      {"a replace", "<Right>c<Right><Right><Right><Down><Down>", "E"},
      {"the pen's last stamp", "d<Right>", "<Right>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapRecord start = PondMap();
    start.Cell(2, 1) = kBrick;
    PrepareOneMap(start);
    Bytes before;
    MapRecord shown;
    ScriptedKeys keys;
    OpenAndType(keys, c.lead).Then([&before, &shown] {
      before = ReadFileBytes("MAP.DAT");
      shown = MapOnDisk();
    });
    PressKeys(keys, c.tool).Then([&before] { EXPECT_NE(ReadFileBytes("MAP.DAT"), before); });
    PressKeys(keys, "u").Then([&before, &shown] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), before);
      EXPECT_EQ(MessageLine().substr(0, 7), "Undone:");
      ExpectScreenShows(shown);
    });
    RunToEnd(keys);
  }
}

// A fill that changes nothing is no step: u after it has nothing to undo.
TEST_F(ToolsTest, FillsThatChangeNothingMakeNoUndoStep) {
  for (const char* fill : {"F", "E", "d<Right>"}) {
    SCOPED_TRACE(fill);
    PrepareOneMap(GrassMap());
    ScriptedKeys keys;
    PressKeys(OpenAndType(keys, "c"), fill);
    PressKeys(keys, "u").Then([] { EXPECT_EQ(MessageLine(), "Nothing to undo"); });
    RunToEnd(keys);
  }
}

TEST_F(ToolsTest, MarkedBlockShowsInInverseVideoWithItsSizeOnRow22) {
  MapRecord map = PondMap();
  map.Cell(6, 1) = kRock;
  PrepareOneMap(map);
  ScriptedKeys keys;
  OpenAndType(keys, "").Then([] { EXPECT_EQ(MessageLine(), ""); });
  PressKeys(keys, "<Right><Right><Right><Right>v<Right><Right><Down><Down>").Then([] {
    EXPECT_EQ(MessageLine(), "Block 3 x 3");
    EXPECT_EQ(Trimmed(RowText(21)), "X: 7  Y: 3  Map: 1  Solid: TRUE  Name: Pond");
    // Colours swapped; where they come out alike (light blue on blue gives
    // blue on blue), black on light grey.
    EXPECT_EQ(ScreenAt(6, 1).attribute, Attribute(2, 0));
    EXPECT_EQ(ScreenAt(6, 1).glyph, 239);
    EXPECT_EQ(ScreenAt(6, 3).attribute, Attribute(0, 7));
    EXPECT_EQ(ScreenAt(6, 3).glyph, 219);
    EXPECT_EQ(ScreenAt(5, 2).attribute, Attribute(0, 7)) << "grass, green on green";
    EXPECT_EQ(ScreenAt(4, 1).attribute, AttributeOf(kGrassCell)) << "left of the block";
    EXPECT_EQ(ScreenAt(7, 4).glyph, 24) << "the marker stays on top";
  });
  // Moving back shrinks the block, and the cells it left are drawn plainly.
  PressKeys(keys, "<Up><Left>").Then([] {
    EXPECT_EQ(MessageLine(), "Block 2 x 2");
    EXPECT_EQ(ScreenAt(7, 3).attribute, AttributeOf(kWater));
    EXPECT_EQ(ScreenAt(5, 3).attribute, AttributeOf(kWater));
    EXPECT_EQ(ScreenAt(7, 1).attribute, AttributeOf(kGrassCell));
    EXPECT_EQ(ScreenAt(6, 2).attribute, Attribute(0, 7));
  });
  PressKeys(keys, "v").Then([&map] {
    EXPECT_EQ(MessageLine(), "");
    ExpectScreenShows(map);
  });
  RunToEnd(keys);
}

// Like the copy buffer, the block clipboard outlasts the editor.
TEST_F(ToolsTest, CopiedBlockPastesIntoAnotherMap) {
  MapRecord first = GrassMap();
  first.Cell(1, 1) = kBrick;
  first.Cell(2, 1) = kRock;
  WriteFileBytes("WORLD.DAT", WorldWithMaps(2));  // map 1 at (1, 1), map 2 at (1, 2)
  WriteFileBytes("MAP.DAT", Joined(EncodeMap(first), EncodeMap(GrassMap())));
  ScriptedKeys keys;
  OpenAndType(keys, "v<Right>cq<Down><Enter><Down>b").Then([&first] {
    MapRecord second = GrassMap();
    second.Cell(1, 2) = kBrick;
    second.Cell(2, 2) = kRock;
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), Joined(EncodeMap(first), EncodeMap(second)));
  });
  RunToEnd(keys);
}

TEST_F(ToolsTest, Row22TellsThePenTheCopyAndAnEmptyClipboard) {
  PrepareOneMap(GrassMap());
  const Bytes before = ReadFileBytes("MAP.DAT");
  ScriptedKeys keys;
  OpenAndType(keys, "b").Then([&before] {
    EXPECT_EQ(MessageLine(), "Nothing to paste: mark a block with v and copy it with c first");
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), before);
  });
  PressKeys(keys, "<Right>").Then([] { EXPECT_EQ(MessageLine(), "") << "gone at the next key"; });
  PressKeys(keys, "d").Then([] { EXPECT_EQ(MessageLine(), "Pen down"); });
  PressKeys(keys, "v<Right>").Then([] { EXPECT_EQ(MessageLine(), "Block 2 x 1  Pen down"); });
  PressKeys(keys, "c").Then([] { EXPECT_EQ(MessageLine(), "Copied a block of 2 x 1"); });
  PressKeys(keys, "<Down>").Then([] { EXPECT_EQ(MessageLine(), "Pen down"); });
  PressKeys(keys, "q").Then([] { EXPECT_EQ(MessageLine(), "") << "not left on the world screen"; });
  PressKeys(keys, "<Enter>").Then([] { EXPECT_EQ(MessageLine(), "") << "the pen is up again"; });
  RunToEnd(keys);
}

// The table's cell of glyph: the table starts at column 25, row 3, one space
// between glyphs.
const Cell& TableCell(int glyph) { return ScreenAt(25 + 2 * (glyph % 16), 3 + glyph / 16); }

// The code the table shows as chosen, from row 22's "Glyph: n".
int ChosenCode() {
  const std::string row = MessageLine();
  EXPECT_EQ(row.substr(0, 7), "Glyph: ");
  return row.size() > 7 ? std::stoi(row.substr(7)) : -1;
}

TEST_F(ToolsTest, GlyphTableShowsEveryGlyphAndPutsTheChosenOne) {
  MapRecord map = GrassMap();
  map.Cell(1, 1).glyph = 'A';
  PrepareOneMap(map);
  ScriptedKeys keys;
  OpenAndType(keys, "a").Then([] {
    EXPECT_EQ(RowText(2).substr(32, 13), " Glyph Table ");
    for (int glyph = 0; glyph < 256; ++glyph) {
      ASSERT_EQ(TableCell(glyph).glyph, glyph) << "glyph " << glyph;
    }
    EXPECT_EQ(TheScreen().bells, 0) << "the bell's glyph only shows";
    EXPECT_EQ(TableCell('A').attribute, Attribute(1, 7)) << "the chosen glyph";
    EXPECT_EQ(TableCell('B').attribute, Attribute(15, 1));
    EXPECT_EQ(ChosenCode(), 65);
    EXPECT_EQ(TheScreen().column, 25 + 2 * 1);
    EXPECT_EQ(TheScreen().row, 3 + 4);
  });
  // Up from the top row wraps to the bottom; left from column 0 to 15.
  PressKeys(keys, "<Up><Up><Up><Up><Up>").Then([] {
    EXPECT_EQ(ChosenCode(), 241);
    EXPECT_EQ(TableCell('A').attribute, Attribute(15, 1));
  });
  PressKeys(keys, "<Down><Down><Left><Left>").Then([] { EXPECT_EQ(ChosenCode(), 31); });
  PressKeys(keys, "qS<Down><Left><Left><Left><Left><Left>").Then([] {
    EXPECT_EQ(ChosenCode(), 42) << "letters choose nothing";
  });
  // The characters with the arrows' codes move as the arrows, as on the map.
  PressKeys(keys, "HHK").Then([] { EXPECT_EQ(ChosenCode(), 9); });
  PressKeys(keys, "PPM").Then([] { EXPECT_EQ(ChosenCode(), 42); });
  PressKeys(keys, "<Enter>").Then([] {
    EXPECT_EQ(MapOnDisk().Cell(1, 1), (MapCell{10, 2, 42, 0}));
    EXPECT_EQ(ScreenAt(1, 1).glyph, 42);
    EXPECT_EQ(MessageLine(), "");
    EXPECT_EQ(Trimmed(RowText(10)), "") << "the table is gone";
    EXPECT_EQ(Trimmed(RowText(25)).substr(34), "? for help.");
  });
  RunToEnd(keys);
}

// Control glyphs from the table: stored as they are, and Escape stores nothing.
TEST_F(ToolsTest, GlyphTableChoosesControlGlyphsAndEscapeLeavesTheMap) {
  struct Case {
    const char* keys;
    std::uint8_t glyph;
  };
  // The table opens on the cell's glyph, a space: 32, row 2, column 0.
  const Case cases[] = {
      {"<Up><Up><Right><Right><Right><Right><Right><Right><Right>", 7},
      {"<Up><Up><Right><Right><Right><Right><Right><Right><Right><Right>", 8},
      {"<Up><Up><Right><Right><Right><Right><Right><Right><Right><Right><Right><Right>", 10},
      {"<Up><Up><Left><Left><Left>", 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.glyph));
    PrepareOneMap(GrassMap());
    const Bytes before = ReadFileBytes("MAP.DAT");
    ScriptedKeys keys;
    PressKeys(OpenAndType(keys, "a"), c.keys).Then([&c] {
      EXPECT_EQ(ChosenCode(), c.glyph);
      EXPECT_EQ(TheScreen().bells, 0);
    });
    PressKeys(keys, "<Esc>").Then([&before] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), before);
      EXPECT_EQ(MessageLine(), "");
    });
    // Into both cells of a block.
    PressKeys(PressKeys(keys, "v<Right>a"), c.keys);
    PressKeys(keys, "<Enter>v").Then([&c] {
      MapCell expected = kGrassCell;
      expected.glyph = c.glyph;
      EXPECT_EQ(MapOnDisk().Cell(1, 1), expected);
      EXPECT_EQ(MapOnDisk().Cell(2, 1), expected);
      EXPECT_EQ(MapOnDisk().Cell(3, 1), kGrassCell);
    });
    RunToEnd(keys);
  }
}

TEST_F(ToolsTest, ToolsHelpListsTheKeysAndPutsTheMapBack) {
  PrepareOneMap(PondMap());
  const Bytes before = ReadFileBytes("MAP.DAT");
  ScriptedKeys keys;
  OpenAndType(keys, "/").Then([] {
    EXPECT_EQ(RowText(4).substr(31, 16), " Map Tools Help ");
    EXPECT_NE(RowText(6).find("<v> Mark a block"), std::string::npos);
    EXPECT_NE(RowText(12).find("<a> Glyph table"), std::string::npos);
    EXPECT_NE(RowText(13).find("<j> Follow the warp here <J> Back again"), std::string::npos);
    EXPECT_NE(RowText(14).find("<W> The warps that lead to this map"), std::string::npos);
    EXPECT_NE(RowText(15).find("<u> Undo <U> Redo"), std::string::npos);
    EXPECT_EQ(ScreenAt(10, 18).glyph, 192) << "the box ends below its last line";
    EXPECT_EQ(TheScreen().shape, CursorShape::Hidden);
  });
  PressKeys(keys, "w").Then([&before] {
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), before) << "the key that closes the help runs nothing";
    ExpectScreenShows(PondMap());
    EXPECT_EQ(TheScreen().shape, CursorShape::Block);
  });
  RunToEnd(keys);
}

}  // namespace
