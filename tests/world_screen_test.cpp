// The world screen's overview and help box, on the screen model of whole
// scripted runs over fixture worlds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/overview.h"
#include "console/console.h"
#include "console/script.h"
#include "session/world_session.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

// Packs two colours into a text attribute: the low four bits of the foreground, the background's
// three bits above them, and bit 7 for a foreground of 16 or more, which blinks. Attribute(20, 3)
// is 0x04 | 0x30 | 0x80 = 0xB4.
std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4) |
                                   (foreground >= 16 ? 0x80 : 0));
}

// A map whose cells are the given cells, each repeated count times, in order.
struct CellRun {
  MapCell cell;
  int count;
};
// The counts must add up to the whole map: at() throws on a cell too many, and the check after the
// loop catches a cell too few.
MapRecord MapOfRuns(const std::vector<CellRun>& runs) {
  MapRecord map;
  std::size_t at = 0;
  for (const CellRun& run : runs) {
    for (int k = 0; k < run.count; ++k) map.cells.at(at++) = run.cell;
  }
  EXPECT_EQ(at, map.cells.size());
  return map;
}

// A map and the one screen cell the overview must draw for it; its place in miniatures_, counted
// from 1, is both its number and its column.
struct Miniature {
  const char* what;
  MapRecord map;
  Cell shown;
};

class OverviewTest : public InTempDir {
 protected:
  // Map k stands at (k, 1); a position at (1, 5) names a map past the end.
  void PutMaps() {
    Bytes records;
    // Only as many records as miniatures are written, five, so number 99 has none in MAP.DAT.
    std::vector<WorldEntry> entries{{1, 5, 99}};
    int number = 0;
    for (Miniature& miniature : miniatures_) {
      ++number;
      // The `4 is a colour code that acts on the number after it, which lets the test see whether
      // the message line obeys codes in a name.
      miniature.map.name.Set("Map `4" + std::to_string(number));
      records = Joined(records, EncodeMap(miniature.map));
      entries.push_back({number, 1, number});
    }
    WriteFileBytes("MAP.DAT", records);
    WriteFileBytes("WORLD.DAT", WorldBytes(entries));
  }

  // In the second map foreground 1 is counted 600 + 500 = 1100 times, background 6 1000 times and
  // glyph 'x' 1100 times, so the miniature is (1, 6, 'x'), which is in none of the runs. In the
  // third each field ties at 800 and takes its lower value by itself: foreground 3 from one run,
  // background 2 and 'a' from the other.
  std::vector<Miniature> miniatures_{
      {"a lake with a shore",
       MapOfRuns({{{9, 1, 219, 1}, 1500}, {kGrassCell, 100}}),
       {219, Attribute(9, 1)}},
      // Each field counted on its own: no cell of the map is blue on brown.
      {"fields apart",
       MapOfRuns({{{1, 4, 'x', 0}, 600}, {{1, 6, 'y', 0}, 500}, {{2, 6, 'x', 0}, 500}}),
       {'x', Attribute(1, 6)}},
      {"a tie goes to the lower value",
       MapOfRuns({{{3, 5, 'b', 0}, 800}, {{4, 2, 'a', 0}, 800}}),
       {'a', Attribute(3, 2)}},
      {"a control byte shows as its symbol",
       MapOfRuns({{{14, 0, 10, 0}, 1600}}),
       {10, Attribute(14, 0)}},
      {"a blinking foreground",
       MapOfRuns({{{20, 3, 1, 0}, 1000}, {{7, 3, 1, 0}, 600}}),
       {1, Attribute(20, 3)}},
  };
};

TEST_F(OverviewTest, OShowsEveryMapInMiniatureAndOAgainThePlainGrid) {
  PutMaps();
  // Read before the run starts, so that the comparison at the end takes in whatever the run might
  // write.
  const DataFiles before = ReadDataFiles();
  ScriptedKeys keys;
  // Keys and checks are queued here and played in order by RunToEnd; each Then sees the screen as
  // the keys before it left it. The space leaves the about screen. The mask 0x70 keeps the
  // background alone: 0x20 is green, a position with a map number, and 0x10 blue, an empty one.
  PressKeys(keys, " ").Then([] {
    EXPECT_EQ(TheScreen().At(1, 1).attribute & 0x70, 0x20) << "off at start";
    EXPECT_EQ(TheScreen().At(1, 1).glyph, ' ');
    EXPECT_EQ(MessageLine(), "");
  });
  PressKeys(keys, "o").Then([this] {
    for (std::size_t k = 0; k < miniatures_.size(); ++k) {
      SCOPED_TRACE(miniatures_[k].what);
      const Cell& cell = TheScreen().At(static_cast<int>(k) + 1, 1);
      EXPECT_EQ(cell.glyph, miniatures_[k].shown.glyph);
      EXPECT_EQ(cell.attribute, miniatures_[k].shown.attribute);
    }
    EXPECT_EQ(TheScreen().At(6, 1).attribute & 0x70, 0x10) << "an empty position stays blue";
    EXPECT_EQ(TheScreen().At(1, 5).attribute & 0x70, 0x20) << "a number past the end: green";
    EXPECT_EQ(MessageLine(), "Name: Map 1");
    // "Name: Map " fills columns 1 to 10, so column 11 holds the digit after the colour code.
    EXPECT_EQ(TheScreen().At(11, 22).attribute, Attribute(4, 0)) << "codes in the name act";
  });
  PressKeys(keys, "<Right>").Then([] { EXPECT_EQ(MessageLine(), "Name: Map 2"); });
  // M moves right as the Right key does: four of them go from (2, 1) to (6, 1), one past the last
  // miniature.
  PressKeys(keys, "MMMM").Then([] { EXPECT_EQ(MessageLine(), "") << "no map at (6, 1)"; });
  // Five steps left lead back to (1, 1) and four down to (1, 5), the entry with number 99.
  PressKeys(keys, "<Left><Left><Left><Left><Left><Down><Down><Down><Down>").Then([] {
    EXPECT_EQ(MessageLine(), "Map 99 is not in MAP.DAT");
  });
  // The cursor is still on (1, 5), so the message about map 99 has to go together with the
  // overview.
  PressKeys(keys, "o").Then([] {
    EXPECT_EQ(TheScreen().At(1, 1).glyph, ' ');
    EXPECT_EQ(TheScreen().At(1, 1).attribute & 0x70, 0x20);
    EXPECT_EQ(TheScreen().At(4, 1).glyph, ' ');
    EXPECT_EQ(MessageLine(), "");
  });
  RunToEnd(keys);
  EXPECT_EQ(ReadDataFiles(), before) << "the overview writes nothing";
}

TEST_F(OverviewTest, TheOverviewStaysOnAcrossTheMapEditorAndANewMap) {
  PutMaps();
  ScriptedKeys keys;
  // Map 1 stamped all over with a rocky cell, in the map editor.
  PressKeys(keys, " o<Enter>rcSyq").Then([] {
    // The glyph decides here: the plain grid's cell for a map is green too, but blank.
    EXPECT_EQ(TheScreen().At(1, 1).glyph, 239) << "the map as it is now";
    EXPECT_EQ(TheScreen().At(1, 1).attribute, Attribute(0, 2));
    // Map 2 was not edited; its miniature shows that the overview as a whole is still on after the
    // editor closes.
    EXPECT_EQ(TheScreen().At(2, 1).glyph, 'x');
  });
  // (1, 2) is empty, so Enter makes a map there. A grass miniature is a blank on green, much like
  // the plain grid's cell, so the check takes the whole attribute, foreground 10 included.
  PressKeys(keys, "<Down><Enter>").Then([] {
    EXPECT_EQ(TheScreen().At(1, 2).glyph, ' ');
    EXPECT_EQ(TheScreen().At(1, 2).attribute, Attribute(10, 2)) << "a new map is grass";
    EXPECT_EQ(MessageLine(), "Name:");
  });
  RunToEnd(keys);
}

// A miniature is counted by runs of like cells and of like columns; here it
// is held against each field counted cell by cell, over maps made to break
// those runs.
TEST(MiniatureTest, RunsCountAsTheCellsOneByOne) {
  // The slow count MiniatureOf is held against. max_element returns the first of equal maxima, so
  // a tie goes to the lower value. The solid flag is not counted and comes out as 0.
  const auto counted_one_by_one = [](const MapRecord& map) {
    std::array<std::array<int, 256>, 3> counts{};
    for (const MapCell& cell : map.cells) {
      ++counts[0][cell.foreground];
      ++counts[1][cell.background];
      ++counts[2][cell.glyph];
    }
    std::array<std::uint8_t, 3> best{};
    for (std::size_t field = 0; field < 3; ++field) {
      const auto& field_counts = counts[field];
      best[field] = static_cast<std::uint8_t>(
          std::max_element(field_counts.begin(), field_counts.end()) - field_counts.begin());
    }
    return MapCell{best[0], best[1], best[2], 0};
  };
  // cell gives the map's cell at column x and row y, both counted from 1.
  struct Case {
    const char* what;
    std::function<MapCell(int x, int y)> cell;
  };
  // A fixed seed makes the same cells in each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    // The product wraps modulo 2^32, which is well defined for unsigned numbers. Bits 16 to 23 are
    // returned because the low bits of such a generator repeat after very few steps.
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  const std::vector<Case> cases{
      {"columns alike but for the solid flags",
       [](int x, int y) {
         // The flag alternates down and across, so no cell equals the one beside or below it, yet
         // the counted fields are the same all over and give (2, 1, 'a').
         return MapCell{2, 1, 'a', static_cast<std::uint8_t>((x + y) % 2)};
       }},
      {"every other column alike",
       [](int x, int) {
         // 40 even and 40 odd columns tie at 800 cells each, so the lower values win, (1, 2, 'b'),
         // although column 1 holds the other cell.
         return x % 2 == 0 ? MapCell{1, 2, 'b', 0} : MapCell{3, 4, 'c', 0};
       }},
      {"columns of two halves, then fewer plain ones",
       [](int x, int y) {
         // 'd' and 'e' have 60 * 10 = 600 cells each and 'f' 20 * 20 = 400. The unbroken columns
         // of 'f' must still lose, and the tie between the other two gives (5, 1, 'd').
         if (x <= 60) return y <= 10 ? MapCell{5, 1, 'd', 0} : MapCell{6, 1, 'e', 0};
         return MapCell{7, 0, 'f', 0};
       }},
      {"columns alike but for the glyph, the first unlike most",
       [](int x, int) {
         // Columns 1, 4, ... 79 are 27 columns of 'p', 540 cells, against 1060 of 'q'. Neither
         // coming first nor being the lower value may help 'p'.
         return MapCell{1, 1, static_cast<std::uint8_t>(x % 3 == 1 ? 'p' : 'q'), 0};
       }},
      {"a tie between columns far apart",
       [](int x, int) {
         // Each half has 800 cells; the lower values, 8 and 'y', stand in the later one, so the
         // first to reach 800 must not be kept.
         return x <= 40 ? MapCell{9, 3, 'z', 0} : MapCell{8, 3, 'y', 0};
       }},
      {"one cell unlike the rest of its column, in every column",
       [](int x, int y) {
         // The odd cell is on row 2 in column 1, on row 20 in column 19 and back on row 1 in
         // column 20, so no column is like its neighbour. 'g' comes to 80 cells and 'h' to 1520.
         return y == x % kMapRows + 1 ? MapCell{4, 4, 'g', 0} : MapCell{4, 5, 'h', 1};
       }},
      {"cells at random from a few values",
       [&next](int, int) {
         // Values in braces are evaluated from left to right, so the four draws come in a fixed
         // order and the cells stay the same from run to run.
         return MapCell{
             static_cast<std::uint8_t>(next() % 3), static_cast<std::uint8_t>(next() % 3),
             static_cast<std::uint8_t>(next() % 3), static_cast<std::uint8_t>(next() % 2)};
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    MapRecord map;
    for (int x = 1; x <= kMapColumns; ++x) {
      for (int y = 1; y <= kMapRows; ++y) map.Cell(x, y) = test.cell(x, y);
    }
    const MapCell expected = counted_one_by_one(map);
    // MiniatureOf takes a decoded map or the bytes of its record; both forms must agree with the
    // slow count.
    const MapCell counted = MiniatureOf(map);
    EXPECT_EQ(counted, expected);
    const Bytes record = EncodeMap(map);
    EXPECT_EQ(
        MiniatureOf(std::span<const std::uint8_t, kMapRecordSize>(record.data(), kMapRecordSize)),
        expected);
  }
}

// The overview is kept between drawings and brought up to date from the news
// of each change; after each script its grid must be what a run started anew
// draws, every map read afresh. A world of 70 maps, each of one cell all
// over and unlike the others: map k at (k, 1), map 1 at (1, 3) as well, and
// (80, 1) empty.
class KeptOverviewTest : public InTempDir {
 protected:
  static constexpr int kMaps = 70;

  static MapRecord MapOfOneCell(int number) {
    MapRecord map;
    // The glyphs go from '1' (49) for map 1 to 'v' (118) for map 70, so no two maps share one and
    // none is a blank, whose foreground LookAlike would ignore. Map 69 is foreground 5, background
    // 4, glyph 'u'.
    map.cells.fill(MapCell{static_cast<std::uint8_t>(number % 16),
                           static_cast<std::uint8_t>(number / 16 % 8),
                           static_cast<std::uint8_t>('0' + number), 0});
    return map;
  }

  static void PutWorld() {
    Bytes records;
    // With map 1 at two positions, a change to it has to reach both.
    std::vector<WorldEntry> entries{{1, 3, 1}};
    for (int number = 1; number <= kMaps; ++number) {
      records = Joined(records, EncodeMap(MapOfOneCell(number)));
      entries.push_back({number, 1, number});
    }
    WriteFileBytes("MAP.DAT", records);
    WriteFileBytes("WORLD.DAT", WorldBytes(entries));
  }

  using Grid = std::vector<Cell>;
  static Grid GridShown() {
    Grid grid;
    // Row by row, so (x, y) lands at index (y - 1) * kWorldColumns + x - 1; Differences turns the
    // index back into a position.
    for (int y = 1; y <= kWorldRows; ++y) {
      for (int x = 1; x <= kWorldColumns; ++x) grid.push_back(TheScreen().At(x, y));
    }
    return grid;
  }

  // The overview as a new run draws it from the files as they are now.
  static Grid FreshOverview() {
    ScriptedKeys keys;
    Grid grid;
    PressKeys(keys, " o").Then([&grid] { grid = GridShown(); });
    RunToEnd(keys);
    return grid;
  }

  // A blank's foreground does not show: the plain grid leaves it as the
  // drawing before it set it.
  static bool LookAlike(const Cell& one, const Cell& other) {
    const bool blank = one.glyph == ' ' || one.glyph == 0 || one.glyph == 255;
    // For a blank only the three background bits are compared, so its blink bit is left out along
    // with the foreground.
    const int shown = blank ? 0x70 : 0xFF;
    return one.glyph == other.glyph && (one.attribute & shown) == (other.attribute & shown);
  }

  // The positions where two grids differ, with the glyph and attribute of each.
  static std::vector<std::string> Differences(const Grid& shown, const Grid& fresh) {
    std::vector<std::string> differences;
    for (std::size_t at = 0; at < shown.size() && at < fresh.size(); ++at) {
      if (!LookAlike(shown[at], fresh[at])) {
        std::string position = "(";
        // With 80 columns, index 81 is (81 % 80 + 1, 81 / 80 + 1) = (2, 2).
        position += std::to_string(at % kWorldColumns + 1);
        position += ", ";
        position += std::to_string(at / kWorldColumns + 1);
        position += ") shows ";
        position += std::to_string(shown[at].glyph);
        position += "/";
        position += std::to_string(shown[at].attribute);
        position += ", fresh ";
        position += std::to_string(fresh[at].glyph);
        position += "/";
        position += std::to_string(fresh[at].attribute);
        differences.push_back(position);
      }
    }
    return differences;
  }

  // Map 1's record in MAP.DAT written over by another program: all rock.
  static void ChangeMapOneOutside() {
    Bytes maps = ReadFileBytes("MAP.DAT");
    // Starts from the map PutWorld wrote, so only the cells differ from the record being replaced.
    MapRecord rock = MapOfOneCell(1);
    rock.cells.fill(MapCell{0, 2, 239, 1});
    const Bytes record = EncodeMap(rock);
    // Map 1 is the first record, so the copy goes to the start of the file and the other 69
    // records stay as they were. No event is sent from here; that is left to the script.
    std::copy(record.begin(), record.end(), maps.begin());
    WriteFileBytes("MAP.DAT", maps);
  }
};

TEST_F(KeptOverviewTest, TheKeptOverviewIsWhatAFreshOneDraws) {
  std::string to_map_69 = " o";  // the overview on, then from (1, 1) to map 69
  // 68 steps lead from column 1 to column 69.
  for (int k = 1; k < 69; ++k) to_map_69 += "<Right>";
  struct Case {
    const char* what;
    std::function<void(ScriptedKeys&)> script;  // from the about screen to the world screen
  };
  // A script must end on the world screen with the overview on, since its last grid is compared
  // with a fresh overview. Left from (1, 1) wraps to (80, 1), the empty position.
  const std::vector<Case> cases{
      {"map 1 stamped with rock in the map editor",
       [](ScriptedKeys& keys) { PressKeys(keys, " o<Enter>rcSyq"); }},
      {"the stamp undone in the map editor on a later visit",
       [](ScriptedKeys& keys) { PressKeys(keys, " o<Enter>rcSyq<Enter>uq"); }},
      {"the stamp made with the overview off",
       [](ScriptedKeys& keys) { PressKeys(keys, " oo<Enter>rcSyqo"); }},
      {"a new map on an empty position",
       [](ScriptedKeys& keys) { PressKeys(keys, " o<Left><Enter>"); }},
      {"a copy put as a new map",
       [](ScriptedKeys& keys) { PressKeys(keys, " o<Right>c<Left><Left>v"); }},
      {"map 2 deleted: the 68 maps after it move down",
       [](ScriptedKeys& keys) { PressKeys(keys, " o<Right>Xy"); }},
      {"map 69 deleted: the last map moves down",
       [&to_map_69](ScriptedKeys& keys) { PressKeys(keys, to_map_69).Type("Xy"); }},
      {"map 69 deleted and the delete undone",
       [&to_map_69](ScriptedKeys& keys) { PressKeys(keys, to_map_69).Type("Xyu"); }},
      {"map 1 cut and put on (80, 1)", [](ScriptedKeys& keys) { PressKeys(keys, " oxy<Left>v"); }},
      {"map 1 changed outside, then the files' change event",
       [](ScriptedKeys& keys) { PressKeys(keys, " o").Then(ChangeMapOneOutside).WorldChanged(); }},
      {"map 1 stamped by another author while this one is on map 2, then the journal's wake",
       [](ScriptedKeys& keys) {
         // The other author commits while this run is in the editor on map 2, so the change comes
         // when the overview is not the screen in use.
         PressKeys(keys, " o<Right><Enter>").Then([] {
           WorldSession other("another author");
           other.Recover();
           const MapRecord read = other.Map(1);
           // CommitMap is given the map as it was read and the map wanted, so the stamp is made on
           // a copy.
           MapRecord rock = read;
           rock.cells.fill(MapCell{0, 2, 239, 1});
           ASSERT_TRUE(other.CommitMap(1, read, rock, "stamp all"));
         });
         keys.Send(WorldFilesChanged{7});  // the watch's, which the session's news came with
         PressKeys(keys, "q");
       }},
      {"map 1 changed outside with the overview off, then o",
       [](ScriptedKeys& keys) {
         // The change falls between the o that turns the overview off and the one that turns it
         // on, and no event is sent: turning it on has to find the change by itself.
         PressKeys(keys, " oo").Then(ChangeMapOneOutside);
         PressKeys(keys, "o");
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // The case before has changed the files, so both are written anew.
    PutWorld();
    const Grid before = FreshOverview();
    ScriptedKeys keys;
    test.script(keys);
    Grid kept;
    // Queued after the whole script, so it copies the grid that the script's last key left.
    keys.Then([&kept] { kept = GridShown(); });
    RunToEnd(keys);
    // The fresh run starts after the scripted one has ended, so it reads what that one wrote.
    EXPECT_EQ(Differences(kept, FreshOverview()), std::vector<std::string>{});
    // The text of a case matters here: one with "undone" in it ends where it began and is excused
    // from having to differ from the start. A new undo case needs that word too.
    if (std::string(test.what).find("undone") == std::string::npos) {
      EXPECT_NE(Differences(kept, before), std::vector<std::string>{})
          << "the case changed nothing";
    }
  }
}

class WorldHelpTest : public InTempDir {};

// ? opens the same help as /, and F5, whose scan code is a ?, too.
TEST_F(WorldHelpTest, QuestionMarkAndF5OpenTheSameHelp) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{30, 10, 1}}));
  WriteFileBytes("MAP.DAT", EncodeMap(GrassMap()));
  std::vector<std::string> boxes;
  ScriptedKeys keys;
  const auto keep_box = [&boxes] {
    std::string box;
    for (int row = 6; row <= 16; ++row) box += RowText(row) + "\n";
    boxes.push_back(box);
  };
  PressKeys(keys, " /").Then(keep_box);
  // The space closes the box left open by the line before, and the next key opens it again.
  PressKeys(keys, " ?").Then(keep_box);
  PressKeys(keys, " ").Extended(scan::kF5).Then(keep_box);
  PressKeys(keys, " ").Then([] { EXPECT_EQ(RowText(8).find("Move"), std::string::npos); });
  RunToEnd(keys);
  // An ASSERT, because the lines below index all three boxes and must not run if one is missing.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].find("World Help"), std::string::npos);
  EXPECT_EQ(boxes[1], boxes[0]);
  EXPECT_EQ(boxes[2], boxes[0]);
}

TEST_F(WorldHelpTest, SlashShowsTheKeysAndAKeyPutsTheWorldBack) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{30, 10, 1}}));
  WriteFileBytes("MAP.DAT", EncodeMap(GrassMap()));
  ScriptedKeys keys;
  PressKeys(keys, " /").Then([] {
    std::string box;
    for (int row = 6; row <= 16; ++row) box += RowText(row) + "\n";
    EXPECT_NE(box.find("World Help"), std::string::npos);
    for (const char* key :
         {"<x> Cut", "<c> Copy", "<v> Put", "<u> Undo", "<U> Redo", "<o> Overview", "<q> Quit"}) {
      EXPECT_NE(box.find(key), std::string::npos) << key;
    }
    EXPECT_EQ(TheScreen().shape, CursorShape::Hidden);
  });
  PressKeys(keys, " ").Then([] {
    EXPECT_EQ(RowText(8).find("Move"), std::string::npos) << "the box is gone";
    // (30, 10) holds the map and (31, 10) nothing, so green beside blue on a row in the range read
    // for the box shows that the grid is drawn again.
    EXPECT_EQ(TheScreen().At(30, 10).attribute & 0x70, 0x20);
    EXPECT_EQ(TheScreen().At(31, 10).attribute & 0x70, 0x10);
    EXPECT_EQ(Trimmed(RowText(25)),
              std::string(17, ' ') + "<enter> to edit/create a map     <q> to quit");
    EXPECT_EQ(TheScreen().shape, CursorShape::Block);
  });
  RunToEnd(keys);
}

// An Alt key whose code is one of the world screen's commands stays that
// command (Alt-V, code 47, the help); another is Escape and the key: tmux's
// joined Escape and Down closes the help box and moves down.
TEST_F(WorldHelpTest, AnAltKeyIsItsCommandOrEscapeAndTheKey) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{30, 10, 1}}));
  WriteFileBytes("MAP.DAT", EncodeMap(GrassMap()));
  ScriptedKeys keys;
  // 47 is also the character code of /, the key that opens the help.
  Key alt_v{Key::Kind::Extended, 47, 'v'};
  // 160 is no command of the world screen, so the key is taken as Escape and then the key in
  // alt_scan_code; 80 is Down.
  Key alt_down{Key::Kind::Extended, 160};
  alt_down.alt_scan_code = 80;
  PressKeys(keys, " ").Send(alt_v).Then(
      [] { EXPECT_NE(RowText(6).find("World Help"), std::string::npos); });
  keys.Send(alt_down).Then([] {
    EXPECT_EQ(RowText(6).find("World Help"), std::string::npos) << "Escape closed the box";
    // The cursor starts at (1, 1), so one step down with the column kept gives row 2.
    EXPECT_EQ(TheScreen().column, 1);
    EXPECT_EQ(TheScreen().row, 2) << "and Down moved";
  });
  RunToEnd(keys);
}

}  // namespace
