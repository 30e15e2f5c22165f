// The screens while others change the world: each change of the files
// shows at the change's event, without a key, on the world screen, in the
// map editor and in the boxes that show the data; a map taken away sends
// its editor back to the world screen; a dialog whose fields another
// changed meanwhile writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/script.h"
#include "editor/editor.h"
#include "editor/workspace.h"
#include "state/program_state.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"
#include "view/window.h"

namespace {

constexpr MapCell kWater{9, 1, 219, 1};
constexpr std::uint8_t kBlinkingRedOnBlack = 0x84;

const Cell& ScreenAt(int column, int row) { return TheScreen().At(column, row); }
std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4));
}
int Background(int column, int row) { return (ScreenAt(column, row).attribute >> 4) & 7; }
std::string StatusLine() { return Trimmed(RowText(21)); }
bool OnWorldScreen() { return StatusLine().find("Map Number:") != std::string::npos; }

MapRecord MapOnDisk(int number) { return DecodeMap(ReadFileBytes("MAP.DAT"), number); }

// Another author's change, written straight to the files as another
// editor leaves them between two of this one's events.
void ChangeMapOnDisk(int number, const std::function<void(MapRecord&)>& change) {
  Bytes maps = ReadFileBytes("MAP.DAT");
  MapRecord map = DecodeMap(maps, number);
  change(map);
  const Bytes record = EncodeMap(map);
  std::copy(record.begin(), record.end(),
            maps.begin() +
                static_cast<std::ptrdiff_t>(static_cast<std::size_t>(number - 1) * kMapRecordSize));
  WriteFileBytes("MAP.DAT", maps);
}

Bytes MapsOf(const std::vector<MapRecord>& maps) {
  Bytes bytes;
  for (const MapRecord& map : maps) bytes = Joined(bytes, EncodeMap(map));
  return bytes;
}

MapRecord Named(const char* name) {
  MapRecord map = GrassMap();
  map.name.Set(name);
  return map;
}

// Dismisses the about screen and opens the map editor on the world cursor's map.
ScriptedKeys& OpenEditor(ScriptedKeys& keys) { return keys.Char(' ').Char(character::kEnter); }

class LiveScreensTest : public InTempDir {};

// ---- The world screen ----

TEST_F(LiveScreensTest, TheWorldScreenShowsANewMapAndItsNumberAtTheEvent) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("MAP.DAT", MapsOf({Named("Home")}));
  ScriptedKeys keys;
  keys.Char(' ')
      .Extended(scan::kRight)
      .Then([] {
        EXPECT_EQ(Background(2, 1), 1) << "empty, blue";
        EXPECT_NE(StatusLine().find("Map Number: 0"), std::string::npos);
        WriteFileBytes("MAP.DAT", MapsOf({Named("Home"), Named("Cave")}));
        WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}, {2, 1, 2}}));
      })
      .WorldChanged()
      .Then([] {
        EXPECT_EQ(Background(2, 1), 2) << "a map, green";
        EXPECT_NE(StatusLine().find("Map Number: 2"), std::string::npos) << StatusLine();
        EXPECT_EQ(RunningWorkspace().world_cursor, (Position{2, 1}));
      });
  RunToEnd(keys);
}

// The find prompt on row 22 leaves the grid as it is: a change while it is
// open shows once it closes.
TEST_F(LiveScreensTest, TheWorldScreenUnderAPromptShowsTheChangeWhenItCloses) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("MAP.DAT", MapsOf({Named("Home")}));
  ScriptedKeys keys;
  keys.Char(' ')
      .Char('f')
      .Then([] {
        WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}, {3, 1, 1}}));
      })
      .WorldChanged()
      .Then([] { EXPECT_EQ(Background(3, 1), 1) << "under the prompt, not yet"; })
      .Char(character::kEscape)
      .Then([] { EXPECT_EQ(Background(3, 1), 2) << "the grid drawn again"; });
  RunToEnd(keys);
}

TEST_F(LiveScreensTest, TheOverviewShowsAMapRepaintedElsewhere) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}, {4, 4, 1}}));
  WriteFileBytes("MAP.DAT", MapsOf({Named("Lake")}));
  ScriptedKeys keys;
  keys.Char(' ')
      .Char('o')
      .Then([] {
        EXPECT_EQ(ScreenAt(4, 4).glyph, ' ') << "grass in miniature";
        ChangeMapOnDisk(1, [](MapRecord& map) {
          map.cells.fill(kWater);
          map.name.Set("Flood");
        });
      })
      .WorldChanged()
      .Then([] {
        for (Position at : {Position{1, 1}, Position{4, 4}}) {
          EXPECT_EQ(ScreenAt(at.x, at.y).glyph, 219) << "water at both positions naming it";
          EXPECT_EQ(ScreenAt(at.x, at.y).attribute, Attribute(9, 1));
        }
        EXPECT_EQ(MessageLine(), "Name: Flood") << "row 22 names the map under the cursor";
      });
  RunToEnd(keys);
}

// ---- The map editor ----

TEST_F(LiveScreensTest, TheMapEditorShowsOthersCellsAndNameWithItsCursorAndEditsKept) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("MAP.DAT", MapsOf({Named("Home")}));
  ScriptedKeys keys;
  OpenEditor(keys);
  PressKeys(keys, "<Right><Right><Down>w");
  keys.Then([] {
        ChangeMapOnDisk(1, [](MapRecord& map) {
          map.Cell(30, 10) = kWater;
          map.name.Set("Harbour");
        });
      })
      .WorldChanged()
      .Then([] {
        EXPECT_EQ(ScreenAt(30, 10).glyph, 219) << "the other's cell";
        EXPECT_EQ(RunningWorkspace().map_cursor, (Position{3, 2}));
        EXPECT_EQ(StatusLine(), "X: 3  Y: 2  Map: 1  Solid: TRUE  Name: Harbour");
        EXPECT_EQ(TheScreen().column, 3);
        EXPECT_EQ(TheScreen().row, 2);
        EXPECT_EQ(ScreenAt(3, 3).glyph, 24) << "the marker under the cursor";
      })
      .Char('r')
      .Then([] {
        const MapRecord map = MapOnDisk(1);
        EXPECT_EQ(map.Cell(30, 10), kWater) << "the own edit keeps the other's cell";
        EXPECT_EQ(map.Cell(3, 2).glyph, 239);
        EXPECT_EQ(map.name.Text(), "Harbour");
      });
  RunToEnd(keys);
}

// The editor alone, told the news as the session tells it of the others'
// changes: only the cells the news names are drawn, at the event or, for
// news told while a key was handled, as the editor prepares; with no news
// at an event everything is. News of the session's own changes is not kept.
TEST_F(LiveScreensTest, NewsDrawsTheCellsItNamesAndAnEventWithoutNewsDrawsTheMap) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("MAP.DAT", MapsOf({GrassMap(), GrassMap()}));
  ScriptedKeys keys;
  ResetProgramState();
  StartConsole(keys);
  WorldSession session;
  Workspace work(session);
  work.world_cursor = Position{1, 1};
  WindowStack windows;
  windows.Open<MapEditor>(windows, work, [] {});
  const auto hear = [&work](int map, Position cell, bool others) {
    WorldNews news;
    news.maps = {map};
    news.cells = {{map, cell}};
    news.others = others;
    work.HearNews(news);
  };
  keys.Char(character::kEscape)  // glyph entry waits across the events
      .Then([&hear] {
        ChangeMapOnDisk(1, [](MapRecord& map) {
          for (int x : {10, 20, 40, 50}) map.Cell(x, 5) = kWater;
        });
        ChangeMapOnDisk(2, [](MapRecord& map) { map.Cell(40, 5) = kWater; });
        hear(1, {10, 5}, true);
        hear(2, {40, 5}, true);
      })
      .WorldChanged()
      .Then([&hear] {
        EXPECT_EQ(ScreenAt(10, 5).glyph, 219) << "named by the news";
        EXPECT_EQ(ScreenAt(20, 5).glyph, ' ') << "not named: not drawn";
        EXPECT_EQ(ScreenAt(40, 5).glyph, ' ') << "named for another map";
        EXPECT_EQ(MessageLine(), "Glyph: type the key");
        hear(1, {20, 5}, true);
      })
      .Timer()  // no change of the files: the news is drawn as the editor prepares
      .Then([&hear] {
        EXPECT_EQ(ScreenAt(20, 5).glyph, 219) << "told without an event";
        EXPECT_EQ(ScreenAt(40, 5).glyph, ' ');
        hear(1, {60, 5}, false);  // the session's own
      })
      .WorldChanged()
      .Then([] {
        EXPECT_EQ(ScreenAt(40, 5).glyph, 219) << "no news of others: the whole map";
        EXPECT_EQ(ScreenAt(50, 5).glyph, 219);
      })
      .Char('Z')
      .Then([] {
        EXPECT_EQ(MapOnDisk(1).Cell(1, 1).glyph, 'Z') << "the glyph at the cursor";
        EXPECT_EQ(MapOnDisk(1).Cell(20, 5), kWater);
      })
      .Char('q');
  try {
    while (!windows.Empty()) TakeTurn(windows, [&session] { session.ForgetReads(); });
  } catch (const KeysExhausted&) {
    ADD_FAILURE() << "the keys ran out with the editor open";
  }
  EXPECT_EQ(keys.KeysLeft(), 0);
}

TEST_F(LiveScreensTest, TheHotspotOverlayMarksAHotspotAnotherMade) {
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  WriteFileBytes("MAP.DAT", MapsOf({GrassMap()}));
  ScriptedKeys keys;
  OpenEditor(keys)
      .Char('+')
      .Then([] {
        EXPECT_NE(ScreenAt(7, 8).attribute, kBlinkingRedOnBlack);
        ChangeMapOnDisk(1, [](MapRecord& map) {
          map.hotspots[3].x = 7;
          map.hotspots[3].y = 8;
        });
      })
      .WorldChanged()
      .Then([] {
        EXPECT_EQ(ScreenAt(7, 8).glyph, '*');
        EXPECT_EQ(ScreenAt(7, 8).attribute, kBlinkingRedOnBlack);
        EXPECT_NE(Trimmed(RowText(23)).find("these are the hotspots"), std::string::npos);
      })
      .Char(' ')
      .Then([] { EXPECT_EQ(ScreenAt(7, 8).glyph, ' ') << "the map again"; });
  RunToEnd(keys);
}

TEST_F(LiveScreensTest, TheWarpListFollowsTheWarpsOthersMakeAndTakeAway) {
  // Map 2 at (2, 1) warps to map 1 from (4, 4).
  MapRecord from = Named("Road");
  from.hotspots[0] = Hotspot{4, 4, 1, 1, 1, {}, {}};
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}, {2, 1, 2}}));
  WriteFileBytes("MAP.DAT", MapsOf({Named("Town"), from}));
  ScriptedKeys keys;
  OpenEditor(keys)
      .Char('W')
      .Then([] {
        EXPECT_NE(RowText(17).find("1 to 1 of 1"), std::string::npos);
        ChangeMapOnDisk(2,
                        [](MapRecord& map) { map.hotspots[5] = Hotspot{9, 9, 2, 2, 1, {}, {}}; });
      })
      .WorldChanged()
      .Then([] {
        EXPECT_NE(RowText(17).find("1 to 2 of 2"), std::string::npos) << RowText(17);
        EXPECT_NE(RowText(7).find("map 2 (9,9) -> (2,2)"), std::string::npos) << RowText(7);
      })
      .Extended(scan::kDown)
      .Then([] { ChangeMapOnDisk(2, [](MapRecord& map) { map.hotspots[0] = Hotspot{}; }); })
      .WorldChanged()
      .Then([] {
        EXPECT_NE(RowText(17).find("1 to 1 of 1"), std::string::npos);
        EXPECT_EQ(ScreenAt(40, 7).attribute & 0x70, 0x10) << "the second line cleared";
        ChangeMapOnDisk(2, [](MapRecord& map) { map.hotspots[5] = Hotspot{}; });
      })
      .WorldChanged()
      .Then([] {
        EXPECT_EQ(Trimmed(RowText(17)), "") << "none left: the box closed";
        EXPECT_NE(StatusLine().find("Map: 1"), std::string::npos);
      });
  RunToEnd(keys);
}

// ---- A map taken away from its editor ----

struct TakenAway {
  const char* what;
  std::vector<WorldEntry> world;  // after the other's change
  std::vector<int> kept;          // the records MAP.DAT keeps of maps 1 and 2, in order
  const char* before;             // keys before the change: a box over the editor
  const char* after;              // keys after the event
  bool editing;                   // the editor is still open
};

TEST_F(LiveScreensTest, AMapCutOrDeletedByAnotherSendsItsEditorToTheWorldScreen) {
  const std::vector<TakenAway> cases{
      {"cut", {{1, 1, 1}}, {1, 2}, "", "", false},
      {"deleted, the last record", {{1, 1, 1}}, {1}, "", "", false},
      {"deleted under the help box", {{1, 1, 1}}, {1}, "?", " ", false},
      {"an earlier map deleted: renumbered", {{2, 1, 1}}, {2}, "", "", true},
  };
  for (const TakenAway& c : cases) {
    SCOPED_TRACE(c.what);
    PutDataFiles({WorldBytes({{1, 1, 1}, {2, 1, 2}}), MapsOf({Named("Town"), Named("Road")})});
    ScriptedKeys keys;
    keys.Char(' ').Extended(scan::kRight).Char(character::kEnter);
    PressKeys(keys, std::string("<Down>w") + c.before);
    keys.Then([&c] {
          std::vector<MapRecord> kept;
          for (int number : c.kept) kept.push_back(MapOnDisk(number));
          WriteFileBytes("WORLD.DAT", WorldBytes(c.world));
          WriteFileBytes("MAP.DAT", MapsOf(kept));
        })
        .WorldChanged();
    PressKeys(keys, c.after);
    keys.Then([&c] {
      if (c.editing) {
        EXPECT_EQ(StatusLine(), "X: 1  Y: 2  Map: 1  Solid: TRUE  Name: Road");
        EXPECT_EQ(ScreenAt(1, 2).glyph, 219);
        EXPECT_EQ(MessageLine(), "");
      } else {
        EXPECT_TRUE(OnWorldScreen()) << StatusLine();
        EXPECT_EQ(MessageLine(),
                  "Map 2 was cut, moved or deleted by another author: back to the world");
        EXPECT_EQ(Background(2, 1), 1) << "the grid drawn again";
      }
    });
    RunToEnd(keys);
    const auto road = std::find(c.kept.begin(), c.kept.end(), 2);
    if (road != c.kept.end()) {
      EXPECT_EQ(MapOnDisk(static_cast<int>(road - c.kept.begin()) + 1).Cell(1, 2), kWater)
          << "the own change stays";
    }
  }
}

// ---- Dialogs whose fields another changed meanwhile ----

struct DialogRace {
  const char* what;
  const char* keys;                       // the dialog's key, then its fields typed
  std::function<void(MapRecord&)> other;  // the other's change while it is open
  const char* message;                    // row 22 after; empty when committed
  std::function<void(const MapRecord&)> check;
};

TEST_F(LiveScreensTest, ADialogWritesNothingOverFieldsAnotherChangedMeanwhile) {
  const std::vector<DialogRace> cases{
      {"the same hotspot slot", "e<Enter><Enter><BS>7<Enter><Enter><Enter><Enter><Enter>",
       [](MapRecord& map) { map.hotspots[0] = Hotspot{30, 3, 0, 0, 0, {}, {}}; },
       "Another author changed this hotspot meanwhile: nothing written",
       [](const MapRecord& map) {
         EXPECT_EQ(map.hotspots[0].x, 30) << "the other's hotspot stays";
         EXPECT_EQ(map.hotspots[1].x, 0);
       }},
      {"another slot", "e<Enter><Enter><BS>7<Enter><Enter><Enter><Enter><Enter>",
       [](MapRecord& map) { map.hotspots[4] = Hotspot{30, 3, 0, 0, 0, {}, {}}; }, "",
       [](const MapRecord& map) {
         EXPECT_EQ(map.hotspots[0].x, 5) << "the own hotspot written";
         EXPECT_EQ(map.hotspots[0].destination_map, 7);
         EXPECT_EQ(map.hotspots[4].x, 30) << "the other's kept";
       }},
      {"the map's name", "i<Enter><Enter><Enter><BS>7<Enter>",
       [](MapRecord& map) { map.name.Set("Theirs"); },
       "Another author changed the screen info meanwhile: nothing written",
       [](const MapRecord& map) {
         EXPECT_EQ(map.name.Text(), "Theirs");
         EXPECT_EQ(map.odds, 0);
       }},
      {"a cell under the screen info", "i<Enter><Enter><Enter><BS>7<Enter>",
       [](MapRecord& map) { map.Cell(60, 12) = kWater; }, "",
       [](const MapRecord& map) {
         EXPECT_EQ(map.odds, 7) << "the own screen info written";
         EXPECT_EQ(map.Cell(60, 12), kWater);
       }},
  };
  for (const DialogRace& c : cases) {
    SCOPED_TRACE(c.what);
    PutDataFiles({WorldBytes({{1, 1, 1}}), MapsOf({Named("Home")})});
    ScriptedKeys keys;
    OpenEditor(keys);
    PressKeys(keys, "<Right><Right><Right><Right><Down><Down>");
    // The dialog's first key opens it; the other changes the map while it is open.
    const std::string typed = c.keys;
    PressKeys(keys, typed.substr(0, 1));
    keys.Then([&c] { ChangeMapOnDisk(1, c.other); }).WorldChanged();
    PressKeys(keys, typed.substr(1));
    keys.Then([&c] {
      EXPECT_EQ(MessageLine(), c.message);
      EXPECT_NE(StatusLine().find("Map: 1"), std::string::npos) << "back in the editor";
      c.check(MapOnDisk(1));
    });
    RunToEnd(keys);
  }
}

}  // namespace
