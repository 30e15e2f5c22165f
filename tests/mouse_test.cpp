// The mouse in every window, driven through the whole program with scripted
// keys and mouse reports: the cursors, the block, the cells on disk and the
// boxes, read at the moments the program waits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/script.h"
#include "editor/tools.h"
#include "editor/workspace.h"
#include "format/position.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

constexpr MouseButton kLeft = MouseButton::Left, kRight = MouseButton::Right;

ScriptedKeys& Press(ScriptedKeys& keys, int x, int y, MouseButton button = kLeft) {
  return keys.Mouse(x, y, button, MouseAction::Press);
}
ScriptedKeys& Drag(ScriptedKeys& keys, int x, int y) {
  return keys.Mouse(x, y, kLeft, MouseAction::Drag);
}
ScriptedKeys& Release(ScriptedKeys& keys, int x, int y, MouseButton button = kLeft) {
  return keys.Mouse(x, y, button, MouseAction::Release);
}
// A press and its release on one cell, as a terminal sends a click.
ScriptedKeys& Click(ScriptedKeys& keys, int x, int y, MouseButton button = kLeft) {
  return Release(Press(keys, x, y, button), x, y, button);
}

std::string StatusLine() { return Trimmed(RowText(21)); }
std::string StatusStart(std::size_t length) { return StatusLine().substr(0, length); }
const Cell& ScreenAt(int column, int row) { return TheScreen().At(column, row); }
Position WorldCursor() { return RunningWorkspace().world_cursor; }
Position MapCursor() { return RunningWorkspace().map_cursor; }
MapRecord MapOnDisk(int number = 1) { return DecodeMap(ReadFileBytes("MAP.DAT"), number); }
int MapsOnDisk() { return static_cast<int>(ReadFileBytes("MAP.DAT").size() / kMapRecordSize); }

constexpr MapCell kGrass{10, 2, 32, 0};
constexpr MapCell kStartBuffer{0, 0, 32, 1};  // the copy buffer before any copy

class MouseTest : public InTempDir {
 protected:
  // Map 1 at world position (1, 1).
  static void PrepareOneMap(const MapRecord& map = GrassMap()) {
    WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
    WriteFileBytes("MAP.DAT", EncodeMap(map));
  }
};

TEST_F(MouseTest, OnTheWorldScreenAClickMovesAndASecondClickActsAsEnter) {
  PrepareOneMap();
  ScriptedKeys keys;
  Click(keys, 40, 12).Then([] {
    EXPECT_EQ(WorldCursor(), (Position{1, 1})) << "the about screen";
  });
  Click(keys, 10, 5).Then([] {
    EXPECT_EQ(WorldCursor(), (Position{10, 5}));
    EXPECT_EQ(StatusStart(11), "X: 10 Y:  5");
  });
  // Rows 21 to 25, the right button, the wheel and stray drags and releases move nothing.
  Click(keys, 10, 21);
  Click(keys, 3, 25);
  Click(keys, 3, 3, kRight);
  keys.Mouse(3, 3, MouseButton::WheelUp, MouseAction::Press);
  Release(Drag(keys, 3, 3), 3, 3).Then([] {
    EXPECT_EQ(WorldCursor(), (Position{10, 5}));
    EXPECT_EQ(MapsOnDisk(), 1);
  });
  Click(keys, 10, 5).Then([] {
    EXPECT_EQ(MapsOnDisk(), 2) << "a new map, as Enter makes on an empty position";
    EXPECT_EQ(ScreenAt(10, 5).attribute >> 4, 2) << "the position green: it holds a map";
    EXPECT_EQ(StatusLine(), "X: 10 Y:  5  Map Number: 2");
  });
  // The overview, the same; a click on the cursor's map opens the editor.
  keys.Char('o');
  Click(keys, 1, 1).Then([] {
    EXPECT_EQ(WorldCursor(), (Position{1, 1}));
    EXPECT_EQ(MessageLine(), "Name:");
  });
  Press(keys, 1, 1).Then([] { EXPECT_EQ(StatusStart(18), "X: 1  Y: 1  Map: 1"); });
  // The release and a drag of that click reach the editor, which saw no press.
  Release(Drag(keys, 6, 6), 6, 6).Then([] {
    EXPECT_EQ(MapCursor(), (Position{1, 1}));
    EXPECT_EQ(MessageLine(), "") << "no block";
  });
  RunToEnd(keys);
}

TEST_F(MouseTest, InTheMapEditorAClickMovesTheCursorAndADragMarksABlock) {
  PrepareOneMap();
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>");
  Click(keys, 10, 5).Then([] {
    EXPECT_EQ(StatusStart(19), "X: 10  Y: 5  Map: 1");
    EXPECT_EQ(ScreenAt(10, 6).glyph, 24) << "the marker under the cursor";
    EXPECT_NE(ScreenAt(1, 2).glyph, 24) << "and not where it was";
    EXPECT_EQ(MessageLine(), "");
  });
  Press(keys, 3, 3);
  Drag(keys, 5, 4);
  Drag(keys, 12, 6);
  Release(keys, 12, 6).Then([] {
    EXPECT_EQ(MapCursor(), (Position{12, 6}));
    EXPECT_EQ(MessageLine(), "Block 10 x 4");
  });
  // The status line, row 22, the footers and the wheel take no click.
  for (int row : {21, 22, 23, 25}) Click(keys, 30, row);
  keys.Mouse(30, 10, MouseButton::WheelDown, MouseAction::Press);
  keys.Mouse(30, 10, MouseButton::Middle, MouseAction::Press).Then([] {
    EXPECT_EQ(MapCursor(), (Position{12, 6}));
    EXPECT_EQ(MessageLine(), "Block 10 x 4");
  });
  // The block is the arrows' block: a cell key changes every cell of it.
  keys.Char('1').Then([] {
    const MapRecord map = MapOnDisk();
    EXPECT_EQ(map.Cell(3, 3).foreground, 1);
    EXPECT_EQ(map.Cell(12, 6).foreground, 1);
    EXPECT_EQ(map.Cell(13, 6).foreground, 10);
    EXPECT_EQ(map.Cell(3, 7).foreground, 10);
  });
  keys.Char('v');
  // A drag past the map's edge holds to it; a terminal that reports no
  // drags sends the press and the release alone.
  Press(keys, 70, 18);
  Drag(keys, 75, 24);
  Release(keys, 75, 24).Then([] { EXPECT_EQ(MessageLine(), "Block 6 x 3"); });
  keys.Char('v');
  Press(keys, 1, 1);
  Release(keys, 4, 2).Then([] { EXPECT_EQ(MessageLine(), "Block 4 x 2"); });
  RunToEnd(keys);
}

// However far the pointer goes between two reports, the line between them
// is drawn; each report is one step of the map's history.
TEST_F(MouseTest, WithThePenDownADragPaintsEveryCellOfItsPath) {
  PrepareOneMap();
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>d");
  Press(keys, 2, 2);
  Drag(keys, 20, 2);
  Drag(keys, 20, 10);
  Drag(keys, 30, 15);
  Release(keys, 30, 15).Then([] {
    std::vector<Position> path = LineOfCells({2, 2}, {20, 2});
    for (Position from : {Position{20, 2}, Position{20, 10}}) {
      const Position to = from.y == 2 ? Position{20, 10} : Position{30, 15};
      const std::vector<Position> part = LineOfCells(from, to);
      path.insert(path.end(), part.begin() + 1, part.end());
    }
    const MapRecord map = MapOnDisk();
    int painted = 0;
    for (const MapCell& cell : map.cells) painted += cell == kStartBuffer ? 1 : 0;
    EXPECT_EQ(painted, static_cast<int>(path.size())) << "the path and nothing else";
    for (Position cell : path) EXPECT_EQ(map.Cell(cell.x, cell.y), kStartBuffer);
    EXPECT_EQ(ScreenAt(11, 2).attribute, 0x00) << "drawn black on black";
    EXPECT_EQ(MessageLine(), "Pen down") << "no block with the pen down";
    EXPECT_EQ(MapCursor(), (Position{30, 15}));
  });
  keys.Char('u').Then([] {
    EXPECT_EQ(MapOnDisk().Cell(25, 12), kGrass) << "the last line undone";
    EXPECT_EQ(MapOnDisk().Cell(20, 5), kStartBuffer) << "the one before kept";
  });
  RunToEnd(keys);
}

TEST_F(MouseTest, TheRightButtonCopiesTheCellUnderThePointer) {
  MapRecord map = GrassMap();
  map.Cell(5, 5) = MapCell{14, 4, 3, 0};
  PrepareOneMap(map);
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>");
  Click(keys, 30, 22, kRight);  // not a cell of the map
  keys.Char('s').Then([] { EXPECT_EQ(MapOnDisk().Cell(1, 1), kStartBuffer); });
  Click(keys, 5, 5, kRight).Then([] { EXPECT_EQ(MapCursor(), (Position{1, 1})); });
  keys.Char('s').Then([] { EXPECT_EQ(MapOnDisk().Cell(1, 1), (MapCell{14, 4, 3, 0})); });
  RunToEnd(keys);
}

TEST_F(MouseTest, TheGlyphTableTakesAClickToChooseAndASecondToPut) {
  PrepareOneMap();
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>a");
  // Glyph 65 stands in the table's second column of its fifth row.
  Click(keys, 27, 7).Then([] { EXPECT_EQ(MessageLine().substr(0, 10), "Glyph: 65 "); });
  Click(keys, 28, 7);  // the space between two glyphs
  Click(keys, 27, 22).Then([] { EXPECT_EQ(MessageLine().substr(0, 10), "Glyph: 65 "); });
  Click(keys, 27, 7).Then([] {
    EXPECT_EQ(MapOnDisk().Cell(1, 1).glyph, 65);
    EXPECT_EQ(MessageLine(), "");
    EXPECT_EQ(StatusStart(18), "X: 1  Y: 1  Map: 1");
  });
  RunToEnd(keys);
}

TEST_F(MouseTest, BoxesWaitingForAKeyCloseOnAClickAndTheYesNoBoxDoesNot) {
  PrepareOneMap();
  ScriptedKeys keys;
  keys.Char(' ').Char('/');
  keys.Mouse(40, 10, MouseButton::WheelUp, MouseAction::Press).Then([] {
    EXPECT_NE(RowText(6).find("World Help"), std::string::npos) << "the wheel is no click";
  });
  Click(keys, 40, 10).Then([] {
    EXPECT_EQ(RowText(6).find("World Help"), std::string::npos);
    EXPECT_EQ(WorldCursor(), (Position{1, 1})) << "the click only closed the box";
  });
  keys.Char(character::kEnter).Char('?');
  Click(keys, 3, 3).Then([] {
    EXPECT_EQ(RowText(4).find("Map Editing Help"), std::string::npos);
    EXPECT_EQ(MapCursor(), (Position{1, 1}));
  });
  keys.Char('*');
  Click(keys, 3, 3, kRight).Then([] { EXPECT_EQ(Trimmed(RowText(25)).find("? for help."), 34u); });
  keys.Char('S');
  Click(keys, 40, 10).Then([] {
    EXPECT_NE(RowText(10).find("stamp the entire screen?"), std::string::npos);
  });
  keys.Char('n').Then([] { EXPECT_EQ(MapOnDisk().cells, GrassMap().cells); });
  RunToEnd(keys);
}

TEST_F(MouseTest, AClickChoosesALineOfTheWarpListAndASecondOpensIt) {
  std::vector<MapRecord> maps(3, GrassMap());
  for (int k : {1, 2}) {  // maps 2 and 3 warp to map 1
    Hotspot& hotspot = maps[static_cast<std::size_t>(k)].hotspots[0];
    hotspot = Hotspot{static_cast<std::int8_t>(4 + k), 6, 1, 1, 1, {}, {}};
  }
  WriteFileBytes("MAP.DAT",
                 Joined(Joined(EncodeMap(maps[0]), EncodeMap(maps[1])), EncodeMap(maps[2])));
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}, {2, 1, 2}, {3, 1, 3}}));
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>W");
  auto selected = [](int row) { return ScreenAt(40, row).attribute == 0x71; };
  keys.Then([&] { EXPECT_TRUE(selected(6)); });
  Click(keys, 20, 7).Then([&] {
    EXPECT_TRUE(selected(7));
    EXPECT_FALSE(selected(6));
  });
  Click(keys, 40, 8).Then([&] { EXPECT_TRUE(selected(7)) << "a row with no line"; });
  Click(keys, 20, 7).Then([] { EXPECT_EQ(StatusStart(18), "X: 6  Y: 6  Map: 3"); });
  RunToEnd(keys);
}

constexpr int kOddsColumn = 12 + 36;  // after "Odds of running random ZEB is 1 in: "

// The screen info's fields, in order: the name, the script's file and name,
// the odds. A click goes forward only, and never past a field that Enter
// would not leave.
TEST_F(MouseTest, ADialogsClickGoesOnlyToALaterField) {
  MapRecord map = GrassMap();
  map.script_file.Set("OLD.ZEB");
  PrepareOneMap(map);
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>iHill");
  Click(keys, kOddsColumn + 1, 10).Then([] {
    EXPECT_EQ(TheScreen().row, 10);
    EXPECT_EQ(TheScreen().column, kOddsColumn);
  });
  Click(keys, 30, 7).Then([] { EXPECT_EQ(TheScreen().row, 10) << "no way back"; });
  PressKeys(keys, "7<Enter>").Then([] {
    const MapRecord saved = MapOnDisk();
    EXPECT_EQ(saved.name.Text(), "Hill");
    EXPECT_EQ(saved.script_file.Text(), "OLD.ZEB") << "the field passed over kept";
    EXPECT_EQ(saved.odds, 7);
    EXPECT_EQ(StatusStart(18), "X: 1  Y: 1  Map: 1");
  });
  // The hotspot dialog's x, not a number: the click leaves it be.
  keys.Char('e').Char('-');
  Click(keys, 22, 13).Then([] { EXPECT_EQ(TheScreen().row, 7); });
  PressKeys(keys, "<Esc>");
  Click(keys, 22, 13).Then([] {
    EXPECT_EQ(TheScreen().row, 13);
    EXPECT_EQ(TheScreen().column, 22);
  });
  PressKeys(keys, "DOOR.ZEB<Enter><Enter>").Then([] {
    const Hotspot saved = MapOnDisk().hotspots[0];
    EXPECT_EQ(saved.x, 1);
    EXPECT_EQ(saved.y, 1);
    EXPECT_EQ(saved.script_file.Text(), "DOOR.ZEB");
  });
  RunToEnd(keys);
}

TEST(LineOfCells, GoesCellByCellWithNoGap) {
  const std::pair<Position, Position> cases[] = {
      {{5, 5}, {5, 5}},   {{1, 1}, {80, 1}},  {{3, 20}, {3, 1}},
      {{1, 1}, {80, 20}}, {{70, 2}, {2, 19}}, {{10, 10}, {13, 18}},
  };
  for (const auto& [from, to] : cases) {
    const std::vector<Position> line = LineOfCells(from, to);
    SCOPED_TRACE(PositionText(from) + " to " + PositionText(to));
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.front(), from);
    EXPECT_EQ(line.back(), to);
    const int dx = std::abs(to.x - from.x), dy = std::abs(to.y - from.y);
    EXPECT_EQ(static_cast<int>(line.size()), std::max(dx, dy) + 1) << "one cell a step";
    for (std::size_t k = 1; k < line.size(); ++k) {
      EXPECT_LE(std::abs(line[k].x - line[k - 1].x), 1);
      EXPECT_LE(std::abs(line[k].y - line[k - 1].y), 1);
    }
  }
}

}  // namespace
