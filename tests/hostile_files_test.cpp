// WORLD.DAT and MAP.DAT as other software may write them: texts longer than
// their fields, map numbers that name no record, hotspots off the map,
// colours and glyphs outside their ranges, a world file too long. Each file
// goes through the whole program on the scripted console, visited by keys
// from the world screen into the map editor, its overlays and its dialogs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/script.h"
#include "format/world_grid.h"
#include "session/world_session.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

constexpr std::uint8_t kEnter = 13;

std::string StatusLine() { return Trimmed(RowText(21)); }
const Cell& ScreenAt(int column, int row) { return TheScreen().At(column, row); }

// The data files are as expected, each told apart when it is not.
void ExpectDataFiles(const DataFiles& expected) {
  const DataFiles now = ReadDataFiles();
  EXPECT_TRUE(now.world == expected.world) << "WORLD.DAT differs";
  EXPECT_TRUE(now.maps == expected.maps) << "MAP.DAT differs";
}

// The map editor's own rows are in place: the status line and the footer.
void ExpectEditorFrame() {
  EXPECT_EQ(RowText(21).substr(0, 3), "X: ") << "status line: " << StatusLine();
  EXPECT_NE(RowText(23).find("OLM World Editor by Quillon"), std::string::npos);
  EXPECT_NE(RowText(25).find("? for help."), std::string::npos);
}

// Walks the map cursor over every cell, checking the screen at each step.
ScriptedKeys& WalkEveryCell(ScriptedKeys& keys) {
  for (int y = 1; y <= kMapRows; ++y) {
    for (int x = 1; x <= kMapColumns; ++x) {
      keys.Extended(scan::kRight).Then(ExpectEditorFrame);
    }
    keys.Extended(scan::kDown);
  }
  return keys;
}

// The overlays and the help, each shown and dismissed.
ScriptedKeys& ShowEveryOverlay(ScriptedKeys& keys) {
  keys.Char('*').Then([] { EXPECT_NE(RowText(23).find("can't walk through"), std::string::npos); });
  keys.Char(' ').Char('+').Then(
      [] { EXPECT_NE(RowText(23).find("these are the hotspots"), std::string::npos); });
  keys.Char(' ').Char('?').Then(
      [] { EXPECT_NE(RowText(4).find("Map Editing Help"), std::string::npos); });
  return keys.Char(' ').Then(ExpectEditorFrame);
}

void ExpectEndWithError100(ScriptedKeys& keys) {
  const RunResult result = RunWithKeys(keys);
  EXPECT_FALSE(result.keys_ran_out) << "the run went on";
  EXPECT_EQ(result.exit_code, 100);
  EXPECT_EQ(result.report.substr(0, 21), "Runtime error 100 at ");
}

using HostileFilesTest = InTempDir;

// A length byte above the capacity is read as the capacity, never into the
// next field; a dialog left with Escape stores the text at that length.
TEST_F(HostileFilesTest, OverlongTextsAreReadAtTheirCapacity) {
  MapRecord map = GrassMap();
  const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
  map.name.Set(name);
  map.name.bytes[0] = 255;
  map.odds = 0x4F4F;  // "OO", which an overlong read of the name would show
  map.script_file.Set("RANDOMFILE12");
  map.script_file.bytes[0] = 99;
  map.script_name.Set("RANDOMNAME12");
  map.script_name.bytes[0] = 13;
  map.hotspots[0] = {1, 1, 0, 0, 0, {}, {}};
  map.hotspots[0].script_file.Set("FILEFILEFILE");
  map.hotspots[0].script_file.bytes[0] = 200;
  map.hotspots[0].script_name.Set("NAMENAMENAME");
  map.hotspots[0].script_name.bytes[0] = 13;
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("MAP.DAT", EncodeMap(map));

  MapRecord expected = map;
  expected.name.bytes[0] = 30;
  expected.script_file.bytes[0] = 12;
  expected.script_name.bytes[0] = 12;
  expected.hotspots[0].script_file.bytes[0] = 12;
  expected.hotspots[0].script_name.bytes[0] = 12;

  ScriptedKeys keys;
  keys.Char(' ').Char(kEnter).Then(
      [&name] { EXPECT_EQ(StatusLine(), "X: 1  Y: 1  Map: 1  Solid: FALSE  Name: " + name); });
  keys.Char('i').Then([&name] {
    EXPECT_EQ(Trimmed(RowText(7).substr(11, 58)), "Map Name: " + name);
    EXPECT_EQ(Trimmed(RowText(8).substr(11, 58)), "Random ZEB File: RANDOMFILE12");
    EXPECT_EQ(Trimmed(RowText(9).substr(11, 58)), "Random ZEB Name: RANDOMNAME12");
    EXPECT_EQ(Trimmed(RowText(10).substr(11, 58)), "Odds of running random ZEB is 1 in: 20303");
  });
  PressKeys(keys, "<Esc><Esc><Esc><Esc>").Char('e').Then([] {
    EXPECT_EQ(RowText(13).substr(11, 57),
              "ZEB File: FILEFILEFILE ZEB Name: NAMENAMENAME            ");
  });
  PressKeys(keys, "<Esc><Esc><Esc><Esc><Esc><Esc><Esc>").Then([&expected] {
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
    ExpectEditorFrame();
  });
  RunToEnd(keys);
}

// A number below 1 names no record: the editor opens on what the map buffer
// holds and shows it, and any edit ends with error 100 before a data file
// changes, rather than writing the edit over map 1.
TEST_F(HostileFilesTest, AnEditOfAMapNumberedBelowOneEndsWithError100AndChangesNoFile) {
  const char* const edits[] = {"g",     "w", "p", "<Esc>A", "7",  "^", "x",
                               "<127>", "h", "c", "s",      "SY", "e", "i"};
  for (int number : {-3, -32768}) {
    for (const char* edit : edits) {
      SCOPED_TRACE(testing::Message() << "map " << number << ", keys " << edit);
      WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, number}, {1, 2, 1}}));
      WriteFileBytes("MAP.DAT", NumberedMaps(1));
      const DataFiles before = ReadDataFiles();

      ScriptedKeys keys;
      keys.Char(' ').Then([number] {
        EXPECT_EQ(StatusLine(), "X: 1 Y:  1  Map Number: " + std::to_string(number));
        EXPECT_EQ(ScreenAt(1, 1).attribute >> 4, 2) << "a position with a number is green";
      });
      keys.Char(kEnter).Then([number] {
        EXPECT_EQ(StatusLine(),
                  "X: 1  Y: 1  Map: " + std::to_string(number) + "  Solid: FALSE  Name:");
        ExpectEditorFrame();
      });
      bool reached = false;
      ShowEveryOverlay(keys).Extended(scan::kRight).Extended(scan::kLeft).Then([&reached] {
        reached = true;
      });
      PressKeys(keys, edit);
      ExpectEndWithError100(keys);
      EXPECT_TRUE(reached) << "the run ended before the edit";
      ExpectDataFiles(before);
    }
  }
}

// A map number past the records, or a part of a record at the end of
// MAP.DAT, cannot be read: the run ends with error 100 and changes no file.
TEST_F(HostileFilesTest, RecordsThatAreNotThereEndWithError100AndChangeNoFile) {
  struct Case {
    const char* what;
    Bytes world;
    Bytes maps;
    const char* lead;  // keys after the about screen that must work
    const char* last;  // the key that ends the run
  };
  const Bytes part_record = Joined(NumberedMaps(1), Bytes(100, 0x55));
  const Case cases[] = {
      {"map 2 of 1", WorldBytes({{1, 1, 2}}), NumberedMaps(1), "", "<Enter>"},
      {"map 32767 of 3", WorldBytes({{1, 1, 32767}}), NumberedMaps(3), "", "<Enter>"},
      {"map 1 of none", WorldBytes({{1, 1, 1}}), Bytes{}, "", "<Enter>"},
      {"an edit before a part record", WorldBytes({{1, 1, 1}}), part_record, "<Enter>", "g"},
      {"an append after a part record", WorldBytes({{1, 1, 1}}), part_record, "<Right>", "<Enter>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes("WORLD.DAT", c.world);
    WriteFileBytes("MAP.DAT", c.maps);
    bool reached = false;
    ScriptedKeys keys;
    PressKeys(keys.Char(' '), c.lead).Then([&reached] { reached = true; });
    PressKeys(keys, c.last);
    ExpectEndWithError100(keys);
    EXPECT_TRUE(reached) << "the run ended before its last key";
    ExpectDataFiles({c.world, c.maps});
  }
}

// Slots whose x and y are not 0 but lie off the map are in use: the overlay
// draws no marker for them, and "e" finds no free slot among them.
TEST_F(HostileFilesTest, HotspotsOffTheMapAreNeitherMarkedNorFree) {
  MapRecord map = GrassMap();
  const std::int8_t places[10][2] = {{-3, 5},  {100, 5}, {5, 21},  {5, -1},    {81, 20},
                                     {1, 127}, {127, 1}, {-1, -1}, {-128, 20}, {80, -128}};
  for (std::size_t k = 0; k < map.hotspots.size(); ++k) {
    map.hotspots[k] = {places[k][0], places[k][1], 1, 1, 1, {}, {}};
  }
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("MAP.DAT", EncodeMap(map));
  const DataFiles before = ReadDataFiles();

  ScriptedKeys keys;
  keys.Char(' ').Char(kEnter).Char('+').Then([] {
    for (int row = 1; row <= kScreenRows; ++row) {
      EXPECT_EQ(RowText(row).find('*'), std::string::npos) << "a marker on row " << row;
    }
    EXPECT_EQ(ScreenAt(1, 1).attribute, 0x2A) << "the cursor cell is grass";
  });
  keys.Char(' ').Char('e').Then([] {
    EXPECT_NE(RowText(7).find(" A Problem "), std::string::npos);
    EXPECT_NE(RowText(9).find("You've already defined 10 hotspots!"), std::string::npos);
  });
  keys.Char(' ').Then(ExpectEditorFrame);
  RunToEnd(keys);
  ExpectDataFiles(before);
}

// The dialog checks no destination: what the file holds is shown, and the
// limits apply when the fields come back.
TEST_F(HostileFilesTest, DestinationsOutOfRangeShowAsTheyAreAndAreLimitedWhenEdited) {
  struct Case {
    std::int16_t map;
    std::int8_t x, y;
    const char* shown;  // row 10 of the dialog from column 12
    std::int16_t stored_map;
    std::int8_t stored_x, stored_y;
  };
  const Case cases[] = {
      {30000, -100, 127, "Map: 30000   X: -100Y: 127", 1600, 0, 20},
      {-32768, 81, -1, "Map: -32768  X: 81  Y: -1", 0, 80, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    MapRecord map = GrassMap();
    map.hotspots[0] = {1, 1, c.x, c.y, c.map, {}, {}};
    WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
    WriteFileBytes("MAP.DAT", EncodeMap(map));
    MapRecord expected = map;
    expected.hotspots[0].destination_map = c.stored_map;
    expected.hotspots[0].destination_x = c.stored_x;
    expected.hotspots[0].destination_y = c.stored_y;

    ScriptedKeys keys;
    keys.Char(' ').Char(kEnter).Char('e').Then(
        [&c] { EXPECT_EQ(RowText(10).substr(11, std::string(c.shown).size()), c.shown); });
    for (int field = 0; field < 7; ++field) keys.Char(kEnter);
    keys.Then([&expected] { EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected)); });
    RunToEnd(keys);
  }
}

// A foreground from 16 shows its low four bits blinking and a background
// from 8 its low three bits; copy and stamp carry the bytes over unchanged.
TEST_F(HostileFilesTest, ColoursAboveTheirRangesShowTheirLowBitsAndAreCopiedWhole) {
  MapRecord map = GrassMap();
  map.Cell(1, 1) = MapCell{200, 9, 'A', 0};
  map.Cell(1, 2) = MapCell{255, 255, 'B', 1};
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("MAP.DAT", EncodeMap(map));
  MapRecord expected = map;
  expected.Cell(3, 1) = map.Cell(1, 1);
  expected.Cell(3, 2) = map.Cell(1, 2);

  ScriptedKeys keys;
  keys.Char(' ').Char(kEnter).Then([] {
    EXPECT_EQ(ScreenAt(1, 1).attribute, 0x80 | 0x10 | 8);
    EXPECT_EQ(ScreenAt(1, 2).glyph, 24) << "the cursor marker";
  });
  keys.Char('*').Then([] { EXPECT_EQ(ScreenAt(1, 1).attribute, 0x80 | 0x10 | 8); });
  PressKeys(keys, " cMMs<Left><Left><Down>cMMs").Then([&expected] {
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
    EXPECT_EQ(ScreenAt(3, 2).attribute, 0x80 | 0x70 | 15);
  });
  RunToEnd(keys);
}

// Glyphs 7, 8, 10 and 13 act as the console's controls when drawn, at the
// edges of the map too, and disturb nothing but their own cell; a line feed
// in a stored text keeps the field that edits it on its own row.
TEST_F(HostileFilesTest, ControlBytesActOnlyWhereTheyAreDrawn) {
  MapRecord map = GrassMap();
  map.Cell(1, 1).glyph = 13;
  map.Cell(80, 1).glyph = 10;
  map.Cell(1, 20).glyph = 8;
  map.Cell(80, 20).glyph = 10;
  map.Cell(40, 10).glyph = 7;
  map.Cell(41, 10).glyph = 0;
  map.Cell(42, 10).glyph = 27;
  map.hotspots[0] = {2, 1, 0, 0, 0, {}, {}};
  map.hotspots[0].script_file.Set("AB\nCD\rEF");
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("MAP.DAT", EncodeMap(map));
  MapRecord expected = map;
  expected.hotspots[0].script_file.Set("AxyzD\rEF");

  ScriptedKeys keys;
  keys.Char(' ').Char(kEnter).Then([] {
    ExpectEditorFrame();
    EXPECT_EQ(ScreenAt(80, 20).attribute >> 4, 0) << "the last cell is left as cleared";
    EXPECT_EQ(ScreenAt(80, 1).attribute >> 4, 0);
    EXPECT_EQ(ScreenAt(42, 10).glyph, 27) << "Escape is a glyph";
    EXPECT_GE(TheScreen().bells, 1);
  });
  WalkEveryCell(keys);
  ShowEveryOverlay(keys);
  // The hotspot's script file: the sixth field of the dialog.
  keys.Extended(scan::kRight).Char('e');
  PressKeys(keys, "<Enter><Enter><Enter><Enter><Enter>");
  const std::string box_bottom = "\xC0" + std::string(59, '\xC4') + "\xD9";
  for (const char* key : {"<Right>", "x", "y", "z", "<Left>", "<Right>"}) {
    PressKeys(keys, key).Then([&box_bottom] {
      EXPECT_EQ(TheScreen().row, 13) << "the field has left its row";
      EXPECT_EQ(RowText(15).substr(9, 61), box_bottom);
      EXPECT_EQ(Trimmed(RowText(16)), "");
    });
  }
  PressKeys(keys, "<Enter><Enter>").Then([&expected] {
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
    ExpectEditorFrame();
  });
  RunToEnd(keys);
}

// Only the first 3200 bytes of WORLD.DAT are the world. An edit of a map
// leaves the file alone; the first change of the grid cuts it to 3200 bytes
// in the same step, which u undoes whole, also after a restart.
TEST_F(HostileFilesTest, ALongerWorldFileIsReadForItsFirstRecordAndCutByTheFirstChangeOfTheGrid) {
  const Bytes long_world = Joined(WorldBytes({{1, 1, 1}}), Bytes(1000, 0x01));
  WriteFileBytes("WORLD.DAT", long_world);
  WriteFileBytes("MAP.DAT", NumberedMaps(1));

  ScriptedKeys keys;
  keys.Char(' ').Then([] {
    EXPECT_EQ(StatusLine(), "X: 1 Y:  1  Map Number: 1");
    for (int row = 1; row <= kWorldRows; ++row) {
      for (int column = 1; column <= kWorldColumns; ++column) {
        const int background = ScreenAt(column, row).attribute >> 4;
        EXPECT_EQ(background, column == 1 && row == 1 ? 2 : 1) << column << "," << row;
      }
    }
  });
  PressKeys(keys, "<Enter>gq").Then([&long_world] {
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), long_world);
    EXPECT_EQ(DecodeMap(ReadFileBytes("MAP.DAT")).Cell(1, 1), kGrassCell);
  });
  PressKeys(keys, "<Right><Enter>").Then([] {
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes({{1, 1, 1}, {2, 1, 2}}));
    EXPECT_EQ(std::filesystem::file_size("MAP.DAT"), 2 * kMapRecordSize);
    EXPECT_EQ(StatusLine(), "X: 2 Y:  1  Map Number: 2");
  });
  PressKeys(keys, "u").Then([&long_world] {
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), long_world) << "the tail comes back with the undo";
    EXPECT_EQ(std::filesystem::file_size("MAP.DAT"), kMapRecordSize);
  });
  PressKeys(keys, "U").Then([] {
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes({{1, 1, 1}, {2, 1, 2}}));
  });
  RunToEnd(keys);

  // The journal's entry of the cut is whole for the next run, which undoes it.
  ScriptedKeys again;
  again.Char(' ').Then([] { EXPECT_EQ(Trimmed(RowText(22)), ""); });
  PressKeys(again, "u").Then([&long_world] {
    EXPECT_EQ(MessageLine(), "Undone: new map 2 (0 more)");
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), long_world);
  });
  RunToEnd(again);
}

// Files that are not where they seem: links at the editor's own temporary
// names, links to the data files, FIFOs in their place, and files of
// modes that others set.

// The keys of every kind of save: an edit of map 1 (MAP.TMP), then a new
// map (MAP.$$$ and WORLD.TMP); the data files as those saves leave them.
constexpr const char* kEditThenAppend = "<Enter>gq<Right><Enter>";
DataFiles AfterEditThenAppend() {
  MapRecord edited = DecodeMap(NumberedMaps(1));
  edited.Cell(1, 1) = kGrassCell;
  return {WorldBytes({{1, 1, 1}, {2, 1, 2}}), Joined(EncodeMap(edited), EncodeMap(GrassMap()))};
}

void RunEditThenAppend() {
  ScriptedKeys keys;
  PressKeys(keys.Char(' '), kEditThenAppend);
  RunToEnd(keys);
}

// Every name the editor writes a file under before it takes its place, and
// the names earlier versions used.
constexpr const char* kTemporaryNames[] = {"WORLD.TMP", "MAP.TMP", "MAP.$$$", "MAP.1ST",
                                           "JOURNAL.TMP"};

// A link planted at a temporary name is never written through: it is left
// or removed by its name, the file it led to keeps its bytes, and the data
// files come out as regular files.
TEST_F(HostileFilesTest, LinksAtTheTemporaryNamesRedirectNoWrite) {
  namespace fs = std::filesystem;
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("MAP.DAT", NumberedMaps(1));
  const Bytes precious = {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'};
  for (const char* name : kTemporaryNames) {
    const std::string victim = std::string("victim of ") + name;
    WriteFileBytes(victim, precious);
    fs::create_symlink(victim, name);
  }
  RunEditThenAppend();
  ExpectDataFiles(AfterEditThenAppend());
  for (const char* name : kTemporaryNames) {
    EXPECT_EQ(ReadFileBytes(std::string("victim of ") + name), precious) << name;
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(name))) << name << " is left behind";
  }
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("WORLD.DAT")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("MAP.DAT")));
}

// Linked data files are edited through their links: the links stay and the
// files they lead to take every save.
TEST_F(HostileFilesTest, LinkedDataFilesAreEditedWhereTheLinksLead) {
  namespace fs = std::filesystem;
  fs::create_directory("shared");
  WriteFileBytes("shared/world.bin", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("shared/maps.bin", NumberedMaps(1));
  fs::create_symlink("shared/world.bin", "WORLD.DAT");
  fs::create_symlink(fs::absolute("shared/maps.bin"), "MAP.DAT");
  RunEditThenAppend();
  EXPECT_EQ(fs::read_symlink("WORLD.DAT"), "shared/world.bin");
  EXPECT_EQ(fs::read_symlink("MAP.DAT"), fs::absolute("shared/maps.bin"));
  const DataFiles expected = AfterEditThenAppend();
  EXPECT_EQ(ReadFileBytes("shared/world.bin"), *expected.world);
  EXPECT_EQ(ReadFileBytes("shared/maps.bin"), *expected.maps);
  EXPECT_EQ(std::distance(fs::directory_iterator("shared"), fs::directory_iterator()), 2)
      << "a temporary file was left beside the linked files";
}

// A link that leads nowhere is no missing file: the run ends with error 2
// where the file is opened, and nothing is made in its place.
TEST_F(HostileFilesTest, ALinkThatLeadsNowhereIsError2AndNeverAReasonToCreate) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    const char* link;            // the data file that is a link to nowhere
    std::optional<Bytes> world;  // WORLD.DAT when it is not the link
    const char* keys;
  };
  const Case cases[] = {
      {"WORLD.DAT at start-up", "WORLD.DAT", std::nullopt, " "},
      {"MAP.DAT at a new map", "MAP.DAT", WorldBytes({{1, 1, 1}}), " <Right><Enter>"},
      {"MAP.DAT at the first map", "MAP.DAT", WorldBytes({}), " <Enter>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutDataFiles({c.world, std::nullopt});
    fs::create_symlink("gone/FILE.DAT", c.link);
    ScriptedKeys keys;
    PressKeys(keys, c.keys);
    const RunResult result = RunWithKeys(keys);
    EXPECT_EQ(result.exit_code, 2) << result.report;
    EXPECT_EQ(fs::read_symlink(c.link), "gone/FILE.DAT");
    EXPECT_FALSE(fs::exists("gone"));
    if (c.world) {
      EXPECT_EQ(ReadFileBytes("WORLD.DAT"), *c.world);
    }
    fs::remove(c.link);
  }
}

// A FIFO in place of a data file is error 5 at once; the run never waits on it.
TEST_F(HostileFilesTest, AFifoInPlaceOfADataFileIsError5AtOnce) {
  struct Case {
    const char* fifo;
    const char* keys;
  };
  for (const Case& c : {Case{"WORLD.DAT", " "}, Case{"MAP.DAT", " <Enter>"}}) {
    SCOPED_TRACE(c.fifo);
    PutDataFiles({WorldBytes({{1, 1, 1}}), std::nullopt});
    std::filesystem::remove(c.fifo);
    ASSERT_EQ(mkfifo(c.fifo, 0600), 0);
    const std::optional<int> code = ResultWithin(5, [&c] {
      ScriptedKeys keys;
      PressKeys(keys, c.keys);
      const RunResult result = RunWithKeys(keys);
      return result.report.rfind("Runtime error 005 at ", 0) == 0 ? result.exit_code : 99;
    });
    EXPECT_EQ(code, 5) << "the run waited on the FIFO, or did not end with error 5";
    EXPECT_TRUE(std::filesystem::is_fifo(c.fifo));
  }
}

// Every save keeps the mode of the data files, and for root their owner and group.
TEST_F(HostileFilesTest, EverySaveKeepsTheModeOwnerAndGroupOfTheDataFiles) {
  const bool root = geteuid() == 0;
  for (mode_t mode : {0600u, 0664u}) {
    SCOPED_TRACE(mode);
    PutDataFiles({WorldBytes({{1, 1, 1}}), NumberedMaps(1)});
    for (const char* name : {"WORLD.DAT", "MAP.DAT"}) {
      ASSERT_EQ(chmod(name, mode), 0);
      if (root) {
        ASSERT_EQ(chown(name, 4321, 8765), 0);
      }
    }
    RunEditThenAppend();
    ExpectDataFiles(AfterEditThenAppend());
    for (const char* name : {"WORLD.DAT", "MAP.DAT"}) {
      struct stat status {};
      ASSERT_EQ(stat(name, &status), 0);
      EXPECT_EQ(status.st_mode & 07777, mode) << name;
      if (root) {
        EXPECT_EQ(status.st_uid, 4321u) << name;
        EXPECT_EQ(status.st_gid, 8765u) << name;
      }
    }
  }
}

// Maps left only in a temporary file by a stopped save are found before the
// editor starts; a temporary file beside MAP.DAT, or one without maps, is not.
TEST_F(HostileFilesTest, MapsLeftOnlyInATemporaryFileAreFound) {
  struct Case {
    const char* what;
    bool map_file;
    const char* temporary;
    bool holds_maps;
    std::optional<std::string_view> found;
  };
  const Case cases[] = {
      {"MAP.$$$ without MAP.DAT", false, "MAP.$$$", true, "MAP.$$$"},
      {"MAP.TMP without MAP.DAT", false, "MAP.TMP", true, "MAP.TMP"},
      {"MAP.$$$ beside MAP.DAT", true, "MAP.$$$", true, std::nullopt},
      {"an empty MAP.$$$", false, "MAP.$$$", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutDataFiles(
        {WorldBytes({{1, 1, 1}}), c.map_file ? std::optional(NumberedMaps(1)) : std::nullopt});
    WriteFileBytes(c.temporary, c.holds_maps ? NumberedMaps(2) : Bytes{});
    EXPECT_EQ(StrandedMapsFile(), c.found);
  }
  PutDataFiles({WorldBytes({}), std::nullopt});
  std::filesystem::create_symlink("MAPS.BAK", "MAP.$$$");
  WriteFileBytes("MAPS.BAK", NumberedMaps(2));
  EXPECT_EQ(StrandedMapsFile(), std::nullopt) << "a link is no file of the editor's";
}

}  // namespace
