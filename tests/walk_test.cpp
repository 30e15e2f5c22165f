// Walking the world as the player (T), the game run from the walk (R), and
// the script files opened in the author's text editor (Z, and F4 in the
// dialogs), on whole scripted runs of the program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/script.h"
#include "format/position.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

namespace {

// An environment variable set, or unset, while it lives.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string StatusLine() { return Trimmed(RowText(21)); }
std::string Standing(int x, int y, int map) {
  return "X: " + std::to_string(x) + "  Y: " + std::to_string(y) + "  Map: " + std::to_string(map);
}
std::string StandingNow() {
  const std::string status = StatusLine();
  return status.substr(0, status.find("  Solid"));
}
std::string Walking(int map, int x, int y) {
  return "Walking: map " + std::to_string(map) + " " + PositionText(Position{x, y}) +
         "; Escape ends";
}

void AddHotspot(MapRecord& map, int slot, Position at, int to_map, Position to,
                const char* file = "", const char* name = "") {
  Hotspot& hotspot = map.hotspots[static_cast<std::size_t>(slot)];
  hotspot.x = static_cast<std::int8_t>(at.x);
  hotspot.y = static_cast<std::int8_t>(at.y);
  hotspot.destination_map = static_cast<std::int16_t>(to_map);
  hotspot.destination_x = static_cast<std::int8_t>(to.x);
  hotspot.destination_y = static_cast<std::int8_t>(to.y);
  hotspot.script_file.Set(file);
  hotspot.script_name.Set(name);
}

std::string FileText(const fs::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// The player's face: glyph 1, white on the cell's own background.
void ExpectPlayerAt(int x, int y, int background) {
  const Cell& cell = TheScreen().At(x, y);
  EXPECT_EQ(cell.glyph, 1);
  EXPECT_EQ(cell.attribute, static_cast<std::uint8_t>(15 | (background << 4)));
  EXPECT_EQ(TheScreen().column, x);
  EXPECT_EQ(TheScreen().row, y);
}

// Three maps joined by warps: map 1 at world (1,1) warps from (3,1) to
// (7,8) of map 2, at (5,3); map 2 warps from (8,8) to (2,2) of map 3, at
// (2,1), just right of map 1. Map 1 holds a cell for each warp that leads
// nowhere, a solid cell at (1,3) and script hotspots; map 3 a solid cell
// right of where the player lands.
class WalkTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    std::vector<MapRecord> maps(4, GrassMap());
    MapRecord& first = maps[0];
    AddHotspot(first, 0, {3, 1}, 2, {7, 8});
    first.Cell(1, 3).solid = 1;
    AddHotspot(first, 1, {1, 5}, 1, {1, 5});  // to the cell it stands on
    AddHotspot(first, 2, {2, 5}, 3, {3, 2});  // onto a solid cell
    AddHotspot(first, 3, {3, 5}, 0, {4, 4});  // to map 0
    AddHotspot(first, 4, {4, 5}, 9, {1, 1});  // past the end of MAP.DAT
    AddHotspot(first, 5, {5, 5}, 4, {1, 1});  // to a map no position names
    AddHotspot(first, 6, {6, 5}, 2, {0, 5});  // to no cell of the map
    AddHotspot(first, 7, {1, 7}, 0, {0, 0}, "TOWN.ZEB", "OPEN");
    AddHotspot(first, 8, {2, 7}, 2, {7, 8}, "TOWN.ZEB", "SHUT");  // a warp that names a script
    first.name.Set("Harbour");
    first.script_file.Set("WEATHER.ZEB");
    first.script_name.Set("RAIN");
    first.odds = 10;
    AddHotspot(maps[1], 0, {8, 8}, 3, {2, 2});
    maps[2].Cell(3, 2).solid = 1;
    maps[2].Cell(2, 2).background = 1;
    Bytes records;
    for (const MapRecord& map : maps) records = Joined(records, EncodeMap(map));
    WriteFileBytes("MAP.DAT", records);
    WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}, {5, 3, 2}, {2, 1, 3}}));
    before_ = ReadDataFiles();
  }
  DataFiles before_;
};

// Opens map 1 and walks from its (1,1).
ScriptedKeys& StartWalking(ScriptedKeys& keys) { return PressKeys(keys, " <Enter>T"); }

TEST_F(WalkTest, ThroughTwoWarpsToASolidCellAndBackWhereItBegan) {
  ScriptedKeys keys;
  StartWalking(keys).Then([] {
    EXPECT_EQ(MessageLine(), Walking(1, 1, 1));
    EXPECT_EQ(StatusLine(), "Name: Harbour  Random: RAIN in WEATHER.ZEB, 1 in 10");
    ExpectPlayerAt(1, 1, 2);
    EXPECT_NE(TheScreen().At(1, 2).glyph, 24) << "no editor's marker while walking";
  });
  PressKeys(keys, "<Right>").Then([] {
    EXPECT_EQ(MessageLine(), Walking(1, 2, 1));
    ExpectPlayerAt(2, 1, 2);
    EXPECT_EQ(TheScreen().At(1, 1).glyph, ' ') << "the cell left is drawn again";
  });
  PressKeys(keys, "<Right>").Then([] {
    EXPECT_EQ(MessageLine(), "Warped to (7,8) of map 2");
    ExpectPlayerAt(7, 8, 2);
    EXPECT_EQ(StatusLine(), "Name:");
  });
  PressKeys(keys, "M").Then([] {
    EXPECT_EQ(MessageLine(), "Warped to (2,2) of map 3") << "typed M moves as Right does";
    ExpectPlayerAt(2, 2, 1);
  });
  int bells = 0;
  keys.Then([&bells] { bells = TheScreen().bells; });
  PressKeys(keys, "<Right>").Then([&bells] {
    EXPECT_EQ(TheScreen().bells, bells + 1) << "a solid cell stops the player with a bell";
    EXPECT_EQ(MessageLine(), Walking(3, 2, 2));
    ExpectPlayerAt(2, 2, 1);
  });
  PressKeys(keys, "<Esc>").Then([] {
    EXPECT_EQ(StandingNow(), Standing(1, 1, 1));
    EXPECT_EQ(MessageLine(), "");
    EXPECT_EQ(TheScreen().At(1, 2).glyph, 24) << "the editor's marker is back";
  });
  // J goes back along the maps the walk crossed, the end of the walk first.
  PressKeys(keys, "J").Then([] { EXPECT_EQ(StandingNow(), Standing(2, 2, 3)); });
  PressKeys(keys, "J").Then([] { EXPECT_EQ(StandingNow(), Standing(8, 8, 2)); });
  PressKeys(keys, "J").Then([] { EXPECT_EQ(StandingNow(), Standing(3, 1, 1)); });
  PressKeys(keys, "J").Then([] { EXPECT_EQ(MessageLine(), "No warp to go back from"); });
  RunToEnd(keys);
  EXPECT_EQ(ReadDataFiles(), before_) << "walking writes nothing";
}

// Escape and a key typed soon after come as Alt and the key: the walk ends
// and the key goes to the map editor.
TEST_F(WalkTest, AltAndAKeyEndTheWalkAndHandTheKeyOn) {
  ScriptedKeys keys;
  StartWalking(keys);
  PressKeys(keys, "<Right>");
  keys.Alt(scan::kAltQ + 6, 'u').Then([] {
    EXPECT_EQ(StandingNow(), Standing(1, 1, 1));
    EXPECT_EQ(MessageLine(), "Nothing to undo") << "u, in the map editor";
  });
  RunToEnd(keys);
}

// The player steps onto the hotspot and stays there when its warp leads
// nowhere a player can stand.
TEST_F(WalkTest, AWarpThatLeadsNowhereLeavesThePlayerOnTheHotspot) {
  struct Case {
    int x;
    const char* message;
    int map;  // where the player ends
  };
  const Case cases[] = {
      {1, "Warped to (1,5) of map 1", 1},
      {2, "The warp leads to (3,2) of map 3, a solid cell; you stay", 1},
      {3, "The warp leads to map 0, which is no map; you stay", 1},
      {4, "The warp leads to map 9, past the end of MAP.DAT (4 maps); you stay", 1},
      {5, "The warp leads to map 4, which no position names; you stay", 1},
      {6, "The warp leads to (0,5) of map 2, off the map; you stay", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScriptedKeys keys;
    // From (x,4), one step down onto the hotspot at (x,5).
    PressKeys(keys,
              " <Enter>" + std::string(static_cast<std::size_t>(c.x - 1), 'M') + "PPPT<Down>");
    keys.Then([&c] {
      EXPECT_EQ(MessageLine(), c.message);
      ExpectPlayerAt(c.x, 5, 2);
    });
    PressKeys(keys, "<Up>").Then([&c] { EXPECT_EQ(MessageLine(), Walking(c.map, c.x, 4)); });
    RunToEnd(keys);
  }
  EXPECT_EQ(ReadDataFiles(), before_);
}

TEST_F(WalkTest, ScriptHotspotsAndEdgesSayWhatIsThere) {
  ScriptedKeys keys;
  // (1,1) to (1,2): the solid cell (1,3) is in the way down, so round by (2,*).
  StartWalking(keys);
  PressKeys(keys, "<Up>").Then([] {
    EXPECT_EQ(MessageLine(), "The edge: no map beyond it");
    ExpectPlayerAt(1, 1, 2);
  });
  PressKeys(keys, "<Left>").Then([] { EXPECT_EQ(MessageLine(), "The edge: no map beyond it"); });
  PressKeys(keys, "<Down><Down>").Then([] {
    EXPECT_EQ(MessageLine(), Walking(1, 1, 2)) << "the solid cell (1,3) stops the player";
  });
  PressKeys(keys, "<Right><Down><Down><Down><Down><Down>").Then([] {
    EXPECT_EQ(MessageLine(), "Warped to (7,8) of map 2") << "a warp that names a script warps";
  });
  RunToEnd(keys);
}

// A script hotspot is stepped onto from above; the right edge of map 1 has
// map 3 beyond it.
TEST_F(WalkTest, AScriptHotspotNamesItsScriptAndAnEdgeTheMapBeyond) {
  ScriptedKeys keys;
  PressKeys(keys, " <Enter>PPPPPPMT<Left>").Then([] {
    EXPECT_EQ(MessageLine(), "Runs OPEN in TOWN.ZEB");
    ExpectPlayerAt(1, 7, 2);
  });
  PressKeys(keys, "<Esc>HHHHHHKKT").Then([] { ExpectPlayerAt(80, 1, 2); });
  PressKeys(keys, "<Right>").Then([] {
    EXPECT_EQ(MessageLine(), "The edge: map 3 lies beyond, at (2,1)");
    ExpectPlayerAt(80, 1, 2);
  });
  RunToEnd(keys);
}

TEST_F(WalkTest, RRunsTheGameWhereThePlayerStands) {
  EnvironmentVariable play("OLMEDIT_PLAY", "echo $OLM_MAP $OLM_X $OLM_Y > played.txt");
  ScriptedKeys keys;
  keys.RunPrograms();
  StartWalking(keys);
  PressKeys(keys, "<Right><Down>R").Then([&keys] {
    EXPECT_EQ(FileText("played.txt"), "1 2 2\n");
    EXPECT_EQ(MessageLine(), "OLMEDIT_PLAY exited with status 0");
    ASSERT_EQ(keys.ProgramsRun().size(), 1u);
    const auto& environment = keys.ProgramsRun()[0].environment;
    EXPECT_NE(std::find(environment.begin(), environment.end(),
                        std::pair<std::string, std::string>{"OLM_WORLD", fs::current_path()}),
              environment.end());
    ExpectPlayerAt(2, 2, 2);
    EXPECT_EQ(TheScreen().At(1, 1).glyph, ' ') << "the map drawn again";
    EXPECT_EQ(Trimmed(RowText(25)).empty(), false) << "the footer drawn again";
  });
  PressKeys(keys, "<Down>").Then([] { EXPECT_EQ(MessageLine(), Walking(1, 2, 3)); });
  RunToEnd(keys);
  EXPECT_EQ(ReadDataFiles().maps, before_.maps);
}

// The game reads the world's files: a paste that paints and then runs it
// has its change on disk before the game starts.
TEST_F(WalkTest, TheGameRunFromAPasteFindsThePasteSChangesOnDisk) {
  EnvironmentVariable play("OLMEDIT_PLAY", "head -c 3 MAP.DAT | od -An -tu1 > played.txt");
  ScriptedKeys keys;
  keys.RunPrograms();
  PressKeys(keys, " <Enter>");
  keys.TypeAhead("wTR").Then([] {  // water on the cell, walk from it, the game
    EXPECT_EQ(MessageLine(), "OLMEDIT_PLAY exited with status 0");
    EXPECT_NE(FileText("played.txt").find("9   1 219"), std::string::npos)
        << FileText("played.txt");
  });
  RunToEnd(keys);
}

TEST_F(WalkTest, RSaysHowTheGameEndedOrHowToSetIt) {
  struct Case {
    std::optional<std::string> command;
    const char* message;
  };
  const Case cases[] = {
      {std::nullopt, "R runs the game: start olmedit with OLMEDIT_PLAY set to its command"},
      {"", "R runs the game: start olmedit with OLMEDIT_PLAY set to its command"},
      {"exit 3", "OLMEDIT_PLAY exited with status 3"},
      {"no-such-game-here 2>/dev/null", "OLMEDIT_PLAY exited with status 127 (command not found)"},
      {"kill -KILL $$", "OLMEDIT_PLAY was killed by signal 9 (Killed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EnvironmentVariable play("OLMEDIT_PLAY", c.command);
    ScriptedKeys keys;
    keys.RunPrograms();
    StartWalking(keys);
    PressKeys(keys, "R").Then([&c] { EXPECT_EQ(MessageLine(), c.message); });
    RunToEnd(keys);
  }
}

// An EDITOR that writes down where it ran and on what.
class ScriptFileTest : public WalkTest {
 protected:
  void SetUp() override {
    WalkTest::SetUp();
    record_ = fs::current_path().parent_path() / (fs::current_path().filename().string() + ".rec");
    editor_ = fs::current_path().parent_path() / (fs::current_path().filename().string() + ".sh");
    std::ofstream(editor_) << "#!/bin/sh\necho \"$PWD $1\" >> '" << record_.string() << "'\n";
    fs::permissions(editor_, fs::perms::owner_all);
    WriteFileBytes("TOWN.ZEB", Bytes{'#'});
    WriteFileBytes("WEATHER.ZEB", Bytes{'#'});
  }
  void TearDown() override {
    fs::remove(record_);
    fs::remove(editor_);
    WalkTest::TearDown();
  }
  std::string Recorded() const { return FileText(record_); }
  std::string Ran(const std::string& name) const {
    return fs::current_path().string() + " " + name + "\n";
  }
  fs::path record_, editor_;
};

TEST_F(ScriptFileTest, ZOpensTheHotspotsScriptElseTheMapsRandomScript) {
  EnvironmentVariable visual("VISUAL", std::nullopt);
  EnvironmentVariable editor("EDITOR", editor_.string());
  ScriptedKeys keys;
  keys.RunPrograms();
  PressKeys(keys, " <Enter>PPPPPPZ").Then([this] {
    EXPECT_EQ(Recorded(), Ran("TOWN.ZEB"));
    EXPECT_EQ(MessageLine(), "Edited TOWN.ZEB");
    EXPECT_EQ(StandingNow(), Standing(1, 7, 1));
  });
  PressKeys(keys, "MZ").Then([this] {
    EXPECT_EQ(Recorded(), Ran("TOWN.ZEB") + Ran("WEATHER.ZEB")) << "a warp runs no script";
  });
  RunToEnd(keys);
  EXPECT_EQ(ReadDataFiles(), before_);
}

TEST_F(ScriptFileTest, VisualComesBeforeEditor) {
  EnvironmentVariable visual("VISUAL", editor_.string());
  EnvironmentVariable editor("EDITOR", "false");
  ScriptedKeys keys;
  keys.RunPrograms();
  PressKeys(keys, " <Enter>Z").Then([this] { EXPECT_EQ(Recorded(), Ran("WEATHER.ZEB")); });
  RunToEnd(keys);
}

// A name that could reach outside the world's directory runs nothing.
TEST_F(ScriptFileTest, ANameThatIsNoDosFileNameIsRefused) {
  EnvironmentVariable editor("EDITOR", editor_.string());
  struct Case {
    const char* name;
    const char* message;
  };
  const Case cases[] = {
      {"../X.ZEB", "../X.ZEB is no DOS file name: it holds a path separator"},
      {"..", ".. is no DOS file name: it holds .."},
      {"A..B", "A..B is no DOS file name: it holds .."},
      {"A\\B", "A\\B is no DOS file name: it holds a path separator"},
      {"C:B", "C:B is no DOS file name: it holds a path separator"},
      {"A\x07"
       "B",
       "A?B is no DOS file name: it holds a control byte"},
      {"", "No script file is named here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    MapRecord map = DecodeMap(ReadFileBytes("MAP.DAT"), 1);
    map.script_file.Set(c.name);
    Bytes maps = ReadFileBytes("MAP.DAT");
    const Bytes record = EncodeMap(map);
    std::copy(record.begin(), record.end(), maps.begin());
    WriteFileBytes("MAP.DAT", maps);
    ScriptedKeys keys;
    keys.RunPrograms();
    PressKeys(keys, " <Enter>Z").Then([&c, &keys] {
      EXPECT_EQ(MessageLine(), c.message);
      EXPECT_TRUE(keys.ProgramsRun().empty());
    });
    RunToEnd(keys);
  }
  EXPECT_EQ(Recorded(), "");
}

TEST_F(ScriptFileTest, AMissingFileIsMadeOnlyAfterYes) {
  EnvironmentVariable editor("EDITOR", editor_.string());
  fs::remove("WEATHER.ZEB");
  ScriptedKeys keys;
  keys.RunPrograms();
  PressKeys(keys, " <Enter>Z").Then([] {
    EXPECT_EQ(Trimmed(RowText(10)).find("WEATHER.ZEB is not here. Make it?") != std::string::npos,
              true);
  });
  PressKeys(keys, "n").Then([this] {
    EXPECT_FALSE(fs::exists("WEATHER.ZEB"));
    EXPECT_EQ(MessageLine(), "WEATHER.ZEB is not made");
    EXPECT_EQ(Recorded(), "");
    EXPECT_EQ(Trimmed(RowText(10)), "") << "the question's box is gone";
  });
  PressKeys(keys, "ZY").Then([this] {
    EXPECT_TRUE(fs::is_regular_file("WEATHER.ZEB"));
    EXPECT_EQ(fs::file_size("WEATHER.ZEB"), 0u);
    EXPECT_EQ(Recorded(), Ran("WEATHER.ZEB"));
  });
  RunToEnd(keys);
  EXPECT_EQ(ReadDataFiles(), before_);
}

TEST_F(ScriptFileTest, NoRegularFileIsOpened) {
  EnvironmentVariable editor("EDITOR", editor_.string());
  fs::remove("WEATHER.ZEB");
  fs::create_directory("WEATHER.ZEB");
  ScriptedKeys keys;
  keys.RunPrograms();
  PressKeys(keys, " <Enter>Z").Then([] {
    EXPECT_EQ(MessageLine(),
              "WEATHER.ZEB is not a regular file: a directory, a device or a broken link");
  });
  RunToEnd(keys);
  EXPECT_EQ(Recorded(), "");
}

// F4 in a dialog opens the script file as the dialog has it, the text in
// the field while it is edited; the dialog goes on where it was.
TEST_F(ScriptFileTest, F4InTheDialogsOpensTheirScriptFile) {
  EnvironmentVariable editor("EDITOR", editor_.string());
  constexpr std::uint8_t kF4 = 62;
  ScriptedKeys keys;
  keys.RunPrograms();
  // The hotspot dialog on (1,1), which has none: to its file field, typed.
  PressKeys(keys, " <Enter>e<Enter><Enter><Enter><Enter><Enter>NEW.ZEB");
  std::vector<std::string> dialog;
  int column = 0;
  keys.Then([&dialog, &column] {
    for (int row = 5; row <= 15; ++row) dialog.push_back(RowText(row));
    column = TheScreen().column;
  });
  keys.Extended(kF4).Then(
      [] { EXPECT_NE(RowText(10).find("NEW.ZEB is not here. Make it?"), std::string::npos); });
  PressKeys(keys, "y").Then([this, &dialog, &column] {
    EXPECT_EQ(Recorded(), Ran("NEW.ZEB"));
    EXPECT_EQ(MessageLine(), "Edited NEW.ZEB");
    for (int row = 5; row <= 15; ++row) {
      EXPECT_EQ(RowText(row), dialog[static_cast<std::size_t>(row - 5)]) << "row " << row;
    }
    EXPECT_EQ(TheScreen().column, column);
    EXPECT_EQ(TheScreen().row, 13);
    EXPECT_EQ(TheScreen().shape, CursorShape::Underline);
  });
  PressKeys(keys, "1<Enter>").Then([] {
    EXPECT_EQ(MessageLine(), "") << "the next key clears the note";
  });
  PressKeys(keys, "GO<Enter>").Then([] {
    const MapRecord map = DecodeMap(ReadFileBytes("MAP.DAT"), 1);
    EXPECT_EQ(map.hotspots[9].script_file.Text(), "NEW.ZEB1") << "the field went on";
  });
  // The screen info dialog: the random script file as stored.
  PressKeys(keys, "i").Extended(kF4).Then(
      [this] { EXPECT_EQ(Recorded(), Ran("NEW.ZEB") + Ran("WEATHER.ZEB")); });
  PressKeys(keys, "<Enter><Enter><Enter><Enter>");
  RunToEnd(keys);
}

}  // namespace
