// The map store on real files in a fresh directory: creating the first map
// and appending more from the world screen, loading and drawing maps, and
// edit transactions that change their bytes in place and no others.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/script.h"
#include "editor/workspace.h"
#include "format/position.h"
#include "format/world_grid.h"
#include "session/world_session.h"
#include "state/exit.h"
#include "state/program_state.h"
#include "tests/support/support.h"

namespace {

constexpr std::uint8_t kEnter = 13;

// count records of arbitrary bytes: every byte of a record is significant
// for a copy, texts come with tails and lengths above capacity.
Bytes ArbitraryMaps(int count, unsigned seed = 7) {
  std::mt19937 random(seed);
  Bytes bytes(static_cast<std::size_t>(count) * kMapRecordSize);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() & 0xFF);
  return bytes;
}

Bytes ReadMaps() { return ReadFileBytes("MAP.DAT"); }

Bytes RecordOf(const Bytes& maps, int number) {
  auto start =
      maps.begin() + static_cast<long>(static_cast<std::size_t>(number - 1) * kMapRecordSize);
  return Bytes(start, start + static_cast<long>(kMapRecordSize));
}

// A new map as it must stand on disk: 1600 grass cells, then only zeros.
Bytes NewMapBytes() {
  Bytes bytes;
  for (int i = 0; i < 1600; ++i) bytes.insert(bytes.end(), {10, 2, 32, 0});
  bytes.resize(kMapRecordSize, 0);
  return bytes;
}

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The world position (x-major) that holds map number in a world of count maps
// numbered backwards, so that no record number equals its position's index.
struct WorldPosition {
  int x, y;
};
WorldPosition PositionOfMap(int number, int count) {
  const int index = count - number;
  return {index / kWorldRows + 1, index % kWorldRows + 1};
}
Bytes BackwardWorld(int count) {
  std::vector<WorldEntry> entries;
  for (int number = 1; number <= count; ++number) {
    const WorldPosition at = PositionOfMap(number, count);
    entries.push_back({at.x, at.y, number});
  }
  return WorldBytes(entries);
}

// The names of the files in the current directory, sorted.
std::vector<std::string> FilesHere() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
const std::vector<std::string> kOnlyTheDataFiles = {"JOURNAL.DAT", "MAP.DAT", "WORLD.DAT"};

// Every file of the directory with its bytes.
std::map<std::string, Bytes> Snapshot() {
  std::map<std::string, Bytes> files;
  for (const std::string& name : FilesHere()) files[name] = ReadFileBytes(name);
  return files;
}

std::string StatusLine() { return Trimmed(RowText(21)); }
int BackgroundAt(int column, int row) { return (TheScreen().At(column, row).attribute >> 4) & 7; }
std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4) |
                                   (foreground >= 16 ? 0x80 : 0));
}

// Dismisses the about screen and moves the world cursor from (1, 1) to (x, y).
ScriptedKeys& GoTo(ScriptedKeys& keys, int x, int y) {
  for (int i = 1; i < x; ++i) keys.Extended(scan::kRight);
  for (int i = 1; i < y; ++i) keys.Extended(scan::kDown);
  return keys;
}

// The session and the workspace called directly, on a console of their own.
class MapStoreTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    ResetProgramState();
    StartConsole(keys_);
  }
  // The map at world position (x, y), read from the files as they are now.
  const MapRecord& LoadMap(int x, int y) {
    session_.ForgetReads();
    work_.world_cursor = Position{x, y};
    return work_.LoadMap();
  }
  ScriptedKeys keys_;
  WorldSession session_;
  Workspace work_{session_};
};

using CreateMapTest = InTempDir;

TEST_F(CreateMapTest, TheFirstMapIsAllGrassAndTurnsItsPositionGreen) {
  ScriptedKeys keys;
  GoTo(keys.Char(' '), 3, 2).Then([] {
    EXPECT_EQ(StatusLine(), "X: 3 Y:  2  Map Number: 0");
    EXPECT_EQ(BackgroundAt(3, 2), 1);
  });
  keys.Char(kEnter).Then([] {
    const Bytes maps = ReadFileBytes("MAP.DAT");
    ASSERT_EQ(maps.size(), 6779u);
    EXPECT_EQ(maps, NewMapBytes()) << "grass cells, free hotspots, empty texts, odds 0";
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes({{3, 2, 1}}));
    EXPECT_EQ(FilesHere(), kOnlyTheDataFiles) << "no temporary file is left";
    EXPECT_EQ(BackgroundAt(3, 2), 2);
    EXPECT_EQ(BackgroundAt(2, 2), 1);
    EXPECT_EQ(BackgroundAt(3, 1), 1);
    EXPECT_EQ(StatusLine(), "X: 3 Y:  2  Map Number: 1");
    EXPECT_EQ(CursorColumn(), 3);
    EXPECT_EQ(CursorRow(), 2);
  });
  RunToEnd(keys);
}

TEST_F(CreateMapTest, WithoutAMapFileTheNewMapIsMapOneWhateverTheWorldHolds) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 4}, {2, 5, 2}}));
  ScriptedKeys keys;
  GoTo(keys.Char(' '), 1, 2).Char(kEnter).Then([] {
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), NewMapBytes());
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes({{1, 1, 4}, {2, 5, 2}, {1, 2, 1}}));
    EXPECT_EQ(StatusLine(), "X: 1 Y:  2  Map Number: 1");
    EXPECT_EQ(BackgroundAt(1, 2), 2);
  });
  RunToEnd(keys);
}

TEST_F(CreateMapTest, AnAppendKeepsEveryRecordAndAddsAFreshGrassMap) {
  struct Case {
    int records;     // in MAP.DAT
    int world_maps;  // positions that hold a map
  };
  // The last row: a stop after an append's rename left a record that no
  // position names yet; the new map is numbered after it.
  for (const Case& c : {Case{1, 1}, Case{3, 3}, Case{3, 2}}) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.world_maps) + " maps");
    for (const std::string& name : FilesHere()) std::filesystem::remove(name);
    // The records carry hotspots, names and tails that the new map must not inherit.
    Bytes maps = ArbitraryMaps(c.records);
    maps[6720] = 0;  // map 1's name, shown by the editor below, is empty
    const Bytes world = WorldWithMaps(c.world_maps);
    WriteFileBytes("WORLD.DAT", world);
    WriteFileBytes("MAP.DAT", maps);
    const int number = c.records + 1;

    ScriptedKeys keys;
    // Opening map 1 first leaves a full record in the map buffer.
    keys.Char(' ').Char(kEnter).Char('q');
    GoTo(keys, 5, 7).Char(kEnter).Then([&] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), Joined(maps, NewMapBytes()));
      Bytes expected_world = world;
      expected_world[WorldGrid::Index(5, 7) * 2] = static_cast<std::uint8_t>(number);
      EXPECT_EQ(ReadFileBytes("WORLD.DAT"), expected_world);
      EXPECT_EQ(FilesHere(), kOnlyTheDataFiles);
      EXPECT_EQ(BackgroundAt(5, 7), 2);
      EXPECT_EQ(StatusLine(), "X: 5 Y:  7  Map Number: " + std::to_string(number));
    });
    RunToEnd(keys);
  }
}

TEST_F(MapStoreTest, LoadMapFillsTheBufferWithThePositionsRecord) {
  const Bytes maps = ArbitraryMaps(5);
  WriteFileBytes("WORLD.DAT", BackwardWorld(5));
  WriteFileBytes("MAP.DAT", maps);
  for (int number : {1, 3, 5}) {
    const WorldPosition at = PositionOfMap(number, 5);
    EXPECT_EQ(EncodeMap(LoadMap(at.x, at.y)), RecordOf(maps, number)) << "map " << number;
  }
  // A position without a map reads nothing: the buffer keeps the last map.
  EXPECT_EQ(EncodeMap(LoadMap(40, 10)), RecordOf(maps, 5));
}

TEST_F(MapStoreTest, LoadMapOfAMissingFileOrRecordEndsAndChangesNoFile) {
  struct Case {
    const char* what;
    std::optional<Bytes> maps;
    int number;
    int code;
  };
  Bytes short_file = ArbitraryMaps(2);
  short_file.resize(short_file.size() + 100);
  const Case cases[] = {
      {"no MAP.DAT", std::nullopt, 1, 2},
      {"an empty MAP.DAT", Bytes{}, 1, 100},
      {"a number past the end", ArbitraryMaps(2), 3, 100},
      {"a short last record", short_file, 3, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("MAP.DAT");
    WriteFileBytes("WORLD.DAT", WorldBytes({{2, 3, c.number}}));
    if (c.maps) WriteFileBytes("MAP.DAT", *c.maps);
    const auto before = Snapshot();

    ProgramExit end = EndOf([this] { LoadMap(2, 3); });
    EXPECT_EQ(end.code, c.code);
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", c.code);
    EXPECT_EQ(end.report.substr(0, 21), prefix);
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(MapStoreTest, DrawMapShowsEveryCellWithItsColoursAndPassesControlBytesOn) {
  MapRecord map;
  for (int x = 1; x <= kMapColumns; ++x) {
    for (int y = 1; y <= kMapRows; ++y) {
      map.Cell(x, y) =
          MapCell{static_cast<std::uint8_t>((x + y) % 16), static_cast<std::uint8_t>(y % 8),
                  static_cast<std::uint8_t>('A' + (x * 3 + y) % 26), 0};
    }
  }
  map.Cell(9, 4).glyph = '`';      // shown as itself, not read as a colour code
  map.Cell(9, 4).foreground = 20;  // blinking red
  struct Control {
    int x, y;
    std::uint8_t glyph;
  };
  const Control controls[] = {{20, 5, 7}, {30, 5, 8}, {40, 5, 10}, {50, 5, 13}, {80, 20, 10}};
  for (const Control& c : controls) map.Cell(c.x, c.y).glyph = c.glyph;
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}, {6, 6, 2}}));
  WriteFileBytes("MAP.DAT", Joined(ArbitraryMaps(1), EncodeMap(map)));

  work_.world_cursor = Position{6, 6};
  work_.DrawMap();

  for (int x = 1; x <= kMapColumns; ++x) {
    for (int y = 1; y <= kMapRows; ++y) {
      const bool control = std::any_of(std::begin(controls), std::end(controls),
                                       [&](const Control& c) { return c.x == x && c.y == y; });
      const Cell& shown = TheScreen().At(x, y);
      if (control) {
        EXPECT_EQ(shown.glyph, ' ') << "a control byte shows nothing at " << x << "," << y;
        continue;
      }
      const MapCell& cell = map.Cell(x, y);
      ASSERT_EQ(shown.glyph, cell.glyph) << x << "," << y;
      ASSERT_EQ(shown.attribute, Attribute(cell.foreground, cell.background)) << x << "," << y;
    }
  }
  EXPECT_EQ(TheScreen().bells, 1) << "the bell glyph rings";
  EXPECT_EQ(RowText(21), std::string(80, ' ')) << "nothing below the map";
}

// In place: the same file (inode) with only the edited cell's bytes new.
TEST_F(MapStoreTest, AnEditChangesOnlyItsBytesInPlace) {
  struct Case {
    int records;     // in MAP.DAT
    int world_maps;  // positions that hold a map
    int number;      // the map edited
  };
  const Case cases[] = {
      {1, 1, 1},           // no record before it and none after
      {5, 5, 1},           // the first
      {5, 5, 3},           // one in the middle
      {5, 5, 5},           // the last
      {4, 2, 2},           // more records than the world names: all kept
      {4, 2, 1},           //
      {1600, 1600, 1600},  // a full world
  };
  const MapCell painted{4, 5, 'E', 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.world_maps) +
                 " maps, editing " + std::to_string(c.number));
    const Bytes maps = ArbitraryMaps(c.records, static_cast<unsigned>(c.number));
    const Bytes world = BackwardWorld(c.world_maps);
    WriteFileBytes("WORLD.DAT", world);
    WriteFileBytes("MAP.DAT", maps);
    const WorldPosition at = PositionOfMap(c.number, c.world_maps);
    work_.map_cursor = Position{7, 9};
    struct stat before_edit {};
    ::stat("MAP.DAT", &before_edit);

    session_.ForgetReads();
    work_.world_cursor = Position{at.x, at.y};
    work_.BeginMapEdit();
    ASSERT_EQ(EncodeMap(work_.map), RecordOf(maps, c.number)) << "the map is in the buffer";
    work_.map.Cell(7, 9) = painted;
    work_.CommitMapEdit();

    Bytes expected = maps;
    const std::size_t cell_at =
        static_cast<std::size_t>(c.number - 1) * kMapRecordSize + ((7 - 1) * 20 + 8) * 4;
    std::copy_n(Bytes{4, 5, 'E', 1}.begin(), 4, expected.begin() + static_cast<long>(cell_at));
    EXPECT_TRUE(ReadMaps() == expected) << "only the painted cell differs";
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), world);
    EXPECT_EQ(FilesHere(), kOnlyTheDataFiles) << "no MAP.TMP is left";
    struct stat after_edit {};
    ::stat("MAP.DAT", &after_edit);
    EXPECT_EQ(after_edit.st_ino, before_edit.st_ino) << "the same file";
    EXPECT_EQ(EncodeMap(work_.map), RecordOf(expected, c.number))
        << "the buffer holds the map as stored";
    EXPECT_EQ(TheScreen().At(7, 9).glyph, 'E') << "the cursor's cell is drawn anew";
    EXPECT_EQ(TheScreen().At(7, 9).attribute, Attribute(4, 5));
  }
}

// A MAP.DAT with fewer records than the world names, or a part of a record at
// its end, stops an edit or an append with error 100; the data files stay as
// they were.
TEST_F(MapStoreTest, AnEditOrAppendOverAShortMapFileEndsWith100AndKeepsTheFiles) {
  struct Case {
    const char* what;
    int records;       // whole records in MAP.DAT
    std::size_t tail;  // bytes of a part record after them
    int number;        // the map edited; 0: an append
  };
  const Case cases[] = {
      {"an edit of a map past the end", 2, 0, 3},
      {"an edit with a part record after the map", 2, 100, 2},
      {"an edit with a part record before the map", 2, 100, 4},
      {"an append after a part record", 2, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : FilesHere()) std::filesystem::remove(name);
    Bytes maps = ArbitraryMaps(c.records);
    maps.resize(maps.size() + c.tail, 0x5A);
    WriteFileBytes("WORLD.DAT", WorldWithMaps(std::max(c.number, c.records)));
    WriteFileBytes("MAP.DAT", maps);
    const auto before = Snapshot();

    session_.ForgetReads();
    const ProgramExit end = EndOf([&] {
      if (c.number == 0) {
        session_.CreateMap(Position{40, 10});
      } else {
        const int index = c.number - 1;  // WorldWithMaps places them x-major
        work_.world_cursor = Position{index / kWorldRows + 1, index % kWorldRows + 1};
        work_.BeginMapEdit();
        work_.CommitMapEdit();
      }
    });
    EXPECT_EQ(end.code, 100);
    EXPECT_EQ(ReadMaps(), before.at("MAP.DAT"));
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), before.at("WORLD.DAT"));
  }
}

}  // namespace
