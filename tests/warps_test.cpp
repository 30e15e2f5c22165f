// Following warps in the map editor (j, J) and the list of warps that lead
// to a map (W), on the screen model of whole scripted runs.
#include "editor/warps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/script.h"
#include "format/position.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

std::string StatusLine() { return Trimmed(RowText(21)); }
// "X: 7  Y: 8  Map: 2": where the editor stands.
std::string Standing(int x, int y, int map) {
  return "X: " + std::to_string(x) + "  Y: " + std::to_string(y) + "  Map: " + std::to_string(map);
}
std::string StandingNow() {
  const std::string status = StatusLine();
  return status.substr(0, status.find("  Solid"));
}

void AddWarp(MapRecord& map, int slot, Position at, int to_map, Position to) {
  Hotspot& hotspot = map.hotspots[static_cast<std::size_t>(slot)];
  hotspot.x = static_cast<std::int8_t>(at.x);
  hotspot.y = static_cast<std::int8_t>(at.y);
  hotspot.destination_map = static_cast<std::int16_t>(to_map);
  hotspot.destination_x = static_cast<std::int8_t>(to.x);
  hotspot.destination_y = static_cast<std::int8_t>(to.y);
}

// The keys that move the map cursor from (1, 1) to (x, y).
std::string MoveFromCorner(int x, int y) {
  return std::string(static_cast<std::size_t>(x - 1), 'M') +
         std::string(static_cast<std::size_t>(y - 1), 'P');
}

// Three maps at three positions, in a ring of warps 1 -> 2 -> 3 -> 1, and a
// fourth record that no position names. Map 1 has a cell for each way a
// warp cannot be followed.
class WarpsTest : public InTempDir {
 protected:
  static constexpr Position kMap1At{1, 1}, kMap2At{5, 3}, kMap3At{10, 7};
  static constexpr Position kWarp1{4, 4}, kWarp2{7, 8}, kWarp3{2, 2};

  void SetUp() override {
    InTempDir::SetUp();
    std::vector<MapRecord> maps(4, GrassMap());
    AddWarp(maps[0], 0, kWarp1, 2, kWarp2);
    AddWarp(maps[1], 3, kWarp2, 3, kWarp3);
    AddWarp(maps[2], 9, kWarp3, 1, kWarp1);
    AddWarp(maps[0], 1, {10, 1}, 4, {1, 1});  // a map no position names
    AddWarp(maps[0], 2, {11, 1}, 5, {1, 1});  // past the end of MAP.DAT
    AddWarp(maps[0], 3, {12, 1}, 0, {3, 3});  // map 0
    AddWarp(maps[0], 4, {13, 1}, 0, {0, 0});  // a script hotspot
    maps[0].hotspots[4].script_name.Set("DOOR");
    AddWarp(maps[0], 5, {14, 1}, 2, {0, 0});  // the map alone: its first cell
    Bytes records;
    for (const MapRecord& map : maps) records = Joined(records, EncodeMap(map));
    WriteFileBytes("MAP.DAT", records);
    WriteFileBytes("WORLD.DAT", WorldBytes({{kMap1At.x, kMap1At.y, 1},
                                            {kMap2At.x, kMap2At.y, 2},
                                            {kMap3At.x, kMap3At.y, 3}}));
    before_ = ReadDataFiles();
  }
  DataFiles before_;
};

TEST_F(WarpsTest, JFollowsTheRingAndJComesBackTheSameWay) {
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>" + MoveFromCorner(kWarp1.x, kWarp1.y) + "j");
  keys.Then([] {
    EXPECT_EQ(StandingNow(), Standing(kWarp2.x, kWarp2.y, 2));
    EXPECT_EQ(MessageLine(), "Warped to map 2 (7,8); J goes back");
    EXPECT_EQ(TheScreen().At(kWarp2.x, kWarp2.y + 1).glyph, 24) << "the marker under the cursor";
  });
  keys.Char('j').Then([] { EXPECT_EQ(StandingNow(), Standing(kWarp3.x, kWarp3.y, 3)); });
  keys.Char('J').Then([] {
    EXPECT_EQ(StandingNow(), Standing(kWarp2.x, kWarp2.y, 2));
    EXPECT_EQ(MessageLine(), "");
  });
  keys.Char('J').Then([] { EXPECT_EQ(StandingNow(), Standing(kWarp1.x, kWarp1.y, 1)); });
  keys.Char('J').Then([] {
    EXPECT_EQ(StandingNow(), Standing(kWarp1.x, kWarp1.y, 1));
    EXPECT_EQ(MessageLine(), "No warp to go back from");
  });
  // The world screen's cursor comes back on the map last edited.
  keys.Char('j').Char('q').Then([] { EXPECT_EQ(StatusLine(), "X: 5 Y:  3  Map Number: 2"); });
  RunToEnd(keys);
  EXPECT_EQ(ReadDataFiles(), before_) << "following warps writes nothing";
}

TEST_F(WarpsTest, TheTrailGoesBackTwentyFourWarps) {
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>" + MoveFromCorner(kWarp1.x, kWarp1.y) + std::string(24, 'j'));
  const std::string ring[] = {Standing(kWarp1.x, kWarp1.y, 1), Standing(kWarp2.x, kWarp2.y, 2),
                              Standing(kWarp3.x, kWarp3.y, 3)};
  for (int hops = 23; hops >= 0; --hops) {
    keys.Char('J').Then([&ring, hops] { EXPECT_EQ(StandingNow(), ring[hops % 3]) << hops; });
  }
  keys.Char('J').Then([] { EXPECT_EQ(MessageLine(), "No warp to go back from"); });
  RunToEnd(keys);
}

TEST_F(WarpsTest, AWarpThatCannotBeFollowedSaysWhyAndNothingMoves) {
  struct Case {
    Position cell;
    const char* message;
  };
  const Case cases[] = {
      {{3, 1}, "No warp on this cell"},
      {{13, 1}, "No warp on this cell"},  // a hotspot that runs a script
      {{10, 1}, "The warp leads to map 4, which no position names"},
      {{11, 1}, "The warp leads to map 5, past the end of MAP.DAT (4 maps)"},
      {{12, 1}, "The warp leads to map 0, which is no map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScriptedKeys keys;
    PressKeys(keys, " <Enter>" + MoveFromCorner(c.cell.x, c.cell.y) + "j");
    keys.Then([&c] {
      EXPECT_EQ(StandingNow(), Standing(c.cell.x, c.cell.y, 1));
      EXPECT_EQ(MessageLine(), c.message);
    });
    keys.Char('M').Then([] { EXPECT_EQ(MessageLine(), "") << "the next key clears it"; });
    RunToEnd(keys);
  }
}

// A block or a pen belongs to the map it was begun on.
TEST_F(WarpsTest, AWarpDropsTheBlockAndLiftsThePen) {
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>" + MoveFromCorner(kWarp1.x, kWarp1.y) + "vdj");
  keys.Then([] { EXPECT_EQ(MessageLine(), "Warped to map 2 (7,8); J goes back"); });
  PressKeys(keys, "<Right>").Then([] { EXPECT_EQ(MessageLine(), "") << "no block, no pen"; });
  PressKeys(keys, "1").Then([] {
    const MapRecord map = DecodeMap(ReadFileBytes("MAP.DAT"), 2);
    EXPECT_EQ(map.Cell(kWarp2.x + 1, kWarp2.y).foreground, 1);
    EXPECT_EQ(map.Cell(kWarp2.x, kWarp2.y), kGrassCell) << "only the cursor cell changed";
  });
  RunToEnd(keys);
}

TEST_F(WarpsTest, AWarpWithoutACellOpensTheMapAtItsFirstCell) {
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>" + MoveFromCorner(14, 1) + "j");
  keys.Then([] { EXPECT_EQ(StandingNow(), Standing(1, 1, 2)); });
  RunToEnd(keys);
}

// Warps to map 2 from several maps; the record that no position names has
// one too, which is not listed, since no position could open it.
class WarpListTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    std::vector<MapRecord> maps(4, GrassMap());
    for (std::size_t k = 0; k < maps.size(); ++k) maps[k].name.Set("Map " + std::to_string(k + 1));
    maps[2].name.Set("Map `43 `%Mill");  // shown in the list without its codes
    AddWarp(maps[2], 0, {30, 2}, 2, {5, 5});
    AddWarp(maps[0], 0, {34, 7}, 2, {5, 6});
    AddWarp(maps[0], 1, {3, 3}, 3, {1, 1});  // to another map
    AddWarp(maps[0], 2, {9, 9}, 2, {80, 20});
    AddWarp(maps[1], 0, {1, 1}, 2, {2, 2});  // the map to itself
    AddWarp(maps[3], 0, {1, 1}, 2, {2, 2});  // on the record no position names
    Bytes records;
    for (const MapRecord& map : maps) records = Joined(records, EncodeMap(map));
    WriteFileBytes("MAP.DAT", records);
    // Map 2 is the world's first position, so Enter opens it.
    WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 2}, {4, 2, 1}, {7, 9, 3}}));
  }
};

// The box lists lines whose text contains needle, on the rows of its list.
int RowHolding(const std::string& needle) {
  for (int row = 1; row <= kScreenRows; ++row) {
    if (RowText(row).find(needle) != std::string::npos) return row;
  }
  return 0;
}

// Each line names the map its warp stands on, without the name's colour
// codes, cut so the line fits the box.
TEST(WarpLineTextTest, TheLineEndsWithTheNameOfTheMapCutToFit) {
  WarpHere warp{{1, 1}, 12, {34, 7}, {5, 5}, ""};
  EXPECT_EQ(WarpLineText(warp), "map 12 (34,7) -> (5,5)");
  warp.name = "Harbour";
  EXPECT_EQ(WarpLineText(warp), "map 12 (34,7) -> (5,5)  Harbour");
  warp.name = std::string(40, 'n');
  const std::string line = WarpLineText(warp);
  EXPECT_EQ(line.size(), 56u) << line;
  EXPECT_EQ(line.substr(0, 24), "map 12 (34,7) -> (5,5)  ");
}

TEST_F(WarpListTest, WListsEveryWarpHereByMapAndEnterOpensOne) {
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>MMPW");
  keys.Then([] {
    const int first = RowHolding("map 1 (34,7) -> (5,6)");
    ASSERT_GT(first, 0);
    EXPECT_NE(RowHolding("Warps to map 2"), 0);
    EXPECT_EQ(RowHolding("map 1 (9,9) -> (80,20)"), first + 1);
    EXPECT_EQ(RowHolding("map 2 (1,1) -> (2,2)"), first + 2);
    EXPECT_EQ(RowHolding("map 3 (30,2) -> (5,5)  Map 3 Mill"), first + 3);
    EXPECT_EQ(RowHolding("(3,3)"), 0) << "a warp to another map";
    EXPECT_NE(RowHolding("1 to 4 of 4"), 0);
    const int column = static_cast<int>(RowText(first).find("map 1")) + 1;
    EXPECT_EQ(TheScreen().At(column, first).attribute, 0x71) << "the chosen line in inverse";
    EXPECT_EQ(TheScreen().At(column, first + 1).attribute, 0x1F);
  });
  PressKeys(keys, "<Down><Down><Down><Down><Up>").Then([] {
    const int row = RowHolding("map 2 (1,1) -> (2,2)");
    const int column = static_cast<int>(RowText(row).find("map 2")) + 1;
    EXPECT_EQ(TheScreen().At(column, row).attribute, 0x71);
  });
  PressKeys(keys, "<Enter>").Then([] {
    EXPECT_EQ(StandingNow(), Standing(1, 1, 2));
    EXPECT_EQ(RowHolding("Warps to map"), 0) << "the box is gone";
  });
  // The first line leads to map 1 at (4, 2) of the world.
  PressKeys(keys, "W<Enter>").Then([] { EXPECT_EQ(StandingNow(), Standing(34, 7, 1)); });
  PressKeys(keys, "J").Then([] { EXPECT_EQ(StandingNow(), Standing(1, 1, 2)); });
  PressKeys(keys, "J").Then([] { EXPECT_EQ(StandingNow(), Standing(3, 2, 2)); });
  RunToEnd(keys);
}

TEST_F(WarpListTest, EscapeClosesTheBoxAndAMapWithoutWarpsHereSaysSo) {
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>W<Esc>").Then([] {
    EXPECT_EQ(RowHolding("Warps to map"), 0);
    EXPECT_EQ(TheScreen().At(40, 10).attribute, 0x2A) << "the map drawn again";
    EXPECT_EQ(StandingNow(), Standing(1, 1, 2));
  });
  RunToEnd(keys);

  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 3}}));
  ScriptedKeys only_map_3;
  PressKeys(only_map_3, " <Enter>W").Then([] {
    EXPECT_EQ(MessageLine(), "No warp in the world leads to map 3");
    EXPECT_NE(StatusLine().find("Name: Map 3"), std::string::npos) << "the map read, not another";
  });
  RunToEnd(only_map_3);
}

TEST_F(WarpListTest, ALongListScrolls) {
  std::vector<MapRecord> maps(3, GrassMap());
  for (int map = 0; map < 3; ++map) {
    for (int slot = 0; slot < kHotspotSlots; ++slot) {
      AddWarp(maps[static_cast<std::size_t>(map)], slot, {slot + 1, map + 1}, 1, {1, 1});
    }
  }
  Bytes records;
  for (const MapRecord& map : maps) records = Joined(records, EncodeMap(map));
  WriteFileBytes("MAP.DAT", records);
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}, {2, 1, 2}, {3, 1, 3}}));

  ScriptedKeys keys;
  PressKeys(keys, " <Enter>W").Then([] {
    EXPECT_NE(RowHolding("1 to 11 of 30"), 0);
    EXPECT_NE(RowHolding("map 2 (1,2)"), 0) << "the 11th line";
    EXPECT_EQ(RowHolding("map 2 (2,2)"), 0);
  });
  keys.Extended(scan::kPageDown).Then([] {
    EXPECT_NE(RowHolding("2 to 12 of 30"), 0) << "the 12th line chosen, at the bottom";
  });
  keys.Extended(scan::kPageDown).Extended(scan::kPageDown).Then([] {
    EXPECT_NE(RowHolding("20 to 30 of 30"), 0);
    EXPECT_NE(RowHolding("map 3 (10,3)"), 0);
  });
  keys.Extended(scan::kDown).Char(character::kEnter).Then([] {
    EXPECT_EQ(StandingNow(), Standing(10, 3, 3)) << "the last line, still chosen";
  });
  RunToEnd(keys);
}

}  // namespace
