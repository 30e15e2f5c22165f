// The hotspot and screen info dialogs, driven through the whole program with
// scripted keys, and each alone on a stack of windows over a session of the
// world. The map edited is map 2 of three, at world position (1, 2), so
// every check of MAP.DAT also shows the maps on either side carried over.
#include "editor/dialogs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "console/console.h"
#include "console/script.h"
#include "editor/workspace.h"
#include "format/position.h"
#include "session/world_session.h"
#include "state/program_state.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"
#include "view/window.h"

namespace {

// Plays key scripts through the whole program and checks two editor dialogs by what they draw and
// by the bytes left in MAP.DAT. A test builds a record, lets PrepareMap write the world and map
// files, queues keys through OpenMapTwoAt and PressKeys, and places checks between them with Then.
// Those checks run when RunToEnd plays the script, so whatever they capture by reference must live
// until then. Screen columns count from 1 but RowText strings count from 0, so a substr offset is
// one less than its column.
constexpr std::uint8_t kLabelColours = 0x12;  // green on blue
constexpr std::uint8_t kValueColours = 0x1F;  // white on blue
constexpr std::uint8_t kHintColours = 0x1A;   // light green on blue

struct Place {
  int column, row;
};

std::string StatusLine() { return Trimmed(RowText(21)); }
const Cell& ScreenAt(int column, int row) { return TheScreen().At(column, row); }

void ExpectCursorAt(Place place) {
  EXPECT_EQ(TheScreen().column, place.column);
  EXPECT_EQ(TheScreen().row, place.row);
}

// Back on the map editor's screen, with the map drawn over the dialog.
void ExpectEditorScreen(int x, int y) {
  // Only the front of the status line is compared, because the solid flag and the map name that
  // follow differ between tests.
  const std::string position = "X: " + std::to_string(x) + "  Y: " + std::to_string(y) + "  Map: 2";
  EXPECT_EQ(StatusLine().substr(0, position.size()), position);
  // Offset 9 and length 61 cover columns 10 to 70, the full width of the dialog boxes with both
  // borders.
  EXPECT_EQ(Trimmed(RowText(7).substr(9, 61)), "") << "the box is gone";
  EXPECT_EQ(ScreenAt(40, 7).attribute, 0x2A) << "grass";
  EXPECT_NE(RowText(25).find("? for help."), std::string::npos);
  EXPECT_EQ(TheScreen().shape, CursorShape::Block);
}

class DialogTest : public InTempDir {
 protected:
  // Maps 1 to 3 at (1, 1) to (1, 3); map 2 is the one edited.
  void PrepareMap(const MapRecord& map) {
    // The neighbours get contents of their own, so a save that wrote to the wrong record or
    // shifted one would change the bytes compared later.
    first_ = GrassMap();
    first_.name.Set("First");
    first_.hotspots[0] = {5, 3, 1, 1, 1, {}, {}};  // on the cell the tests use, but of map 1
    third_ = GrassMap();
    third_.name.Set("Third");
    third_.odds = 3;
    // Both files are written anew on each call, so a test that loops over cases starts every pass
    // from the same state.
    WriteFileBytes("WORLD.DAT", WorldWithMaps(3));
    WriteFileBytes("MAP.DAT", Maps(map));
  }

  Bytes Maps(const MapRecord& second) const {
    // The position of a record in the file is its map number, so the order first, second, third
    // has to stay.
    Bytes bytes = EncodeMap(first_);
    for (const MapRecord* map : {&second, &third_}) {
      Bytes record = EncodeMap(*map);
      bytes.insert(bytes.end(), record.begin(), record.end());
    }
    return bytes;
  }

  // The whole of MAP.DAT holds the three maps, map 2 as expected, and the
  // transaction's file is gone.
  void ExpectMapsOnDisk(const MapRecord& second) const {
    // Comparing raw bytes also covers what decoded fields would hide, such as bytes left behind
    // the end of a shorter text.
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), Maps(second));
    EXPECT_FALSE(std::filesystem::exists("MAP.TMP"));
  }

  // Dismisses the about screen, opens map 2 and moves the map cursor to (x, y).
  static ScriptedKeys& OpenMapTwoAt(ScriptedKeys& keys, int x, int y) {
    // The list of maps opens on the world's first cell, so one Down reaches map 2 and Enter opens
    // it.
    keys.Char(' ').Extended(scan::kDown).Char(character::kEnter);
    // The map cursor starts at (1, 1), so both loops count from 1: reaching (5, 3) takes four
    // Rights and two Downs.
    for (int k = 1; k < x; ++k) keys.Extended(scan::kRight);
    for (int k = 1; k < y; ++k) keys.Extended(scan::kDown);
    return keys;
  }

  MapRecord first_, third_;
};

// ---- The hotspot dialog ----

// Where each of the seven fields takes its keys, in order.
constexpr Place kHotspotFields[] = {{15, 7},  {23, 7},  {17, 10}, {28, 10},
                                    {35, 10}, {22, 13}, {45, 13}};

struct Placed {
  int column;
  std::string text;
};

// A dialog row's inside, from column 12 to 69, with texts at their columns.
std::string DialogRow(const std::vector<Placed>& texts) {
  // The box borders stand in columns 10 and 70, and columns 12 to 69 make 58 characters. A text
  // for column 35 goes to index 35 - 12 = 23.
  std::string row(58, ' ');
  for (const Placed& placed : texts)
    row.replace(static_cast<std::size_t>(placed.column - 12), placed.text.size(), placed.text);
  // A text that runs past column 69 makes the string longer, since replace inserts all of it, so
  // the row is cut back to its 58 columns.
  return row.substr(0, 58);
}

std::string InsideOfRow(int row) { return RowText(row).substr(11, 58); }

// The hotspot dialog as it waits in its first field, showing slot.
void ExpectHotspotDialog(const Hotspot& slot) {
  // The title with its two spaces is 19 characters. Half of that, rounded up, is 10, so it starts
  // 10 columns before the box's middle column 40, at column 30.
  EXPECT_EQ(RowText(5).substr(29, 19), " Editing a hotspot ");
  EXPECT_EQ(ScreenAt(10, 5).glyph, 218);
  EXPECT_EQ(ScreenAt(70, 15).glyph, 217);
  // The whole inside of the row is compared, so digits left over from an earlier, longer number
  // would fail as well.
  EXPECT_EQ(InsideOfRow(7), DialogRow({{12, "X: " + std::to_string(slot.x)},
                                       {20, "Y: " + std::to_string(slot.y)},
                                       {28, "<- Set x and y to 0 to delete the hotspot"}}));
  EXPECT_EQ(InsideOfRow(9),
            DialogRow({{12, "Set the below to anything but 0 and the hotspot will warp"}}));
  EXPECT_EQ(InsideOfRow(10), DialogRow({{12, "Map: " + std::to_string(slot.destination_map)},
                                        {25, "X: " + std::to_string(slot.destination_x)},
                                        {32, "Y: " + std::to_string(slot.destination_y)}}));
  EXPECT_EQ(InsideOfRow(12),
            DialogRow({{14, "If the above are 0's the following ZEB will be run"}}));
  EXPECT_EQ(InsideOfRow(13), DialogRow({{12, "ZEB File: " + slot.script_file.Text()},
                                        {35, "ZEB Name: " + slot.script_name.Text()}}));
  EXPECT_EQ(ScreenAt(12, 7).attribute, kLabelColours);
  EXPECT_EQ(ScreenAt(15, 7).attribute, kValueColours);
  EXPECT_EQ(ScreenAt(28, 7).attribute, kHintColours);
  EXPECT_EQ(ScreenAt(35, 13).attribute, kLabelColours);
  EXPECT_EQ(TheScreen().shape, CursorShape::Underline);
  // The cursor must wait on the first cell of the field, not behind the value already shown there.
  ExpectCursorAt(kHotspotFields[0]);
}

TEST_F(DialogTest, NewHotspotTakesSlotOneOnTheCursorCellWhetherLeftWithEnterOrEscape) {
  // The dialog fills in x and y from the map cursor before the first key is read. Escape therefore
  // keeps (5, 3) just as Enter does, and both ways of leaving the fields save the same new
  // hotspot.
  for (const char* leave : {"<Enter>", "<Esc>"}) {
    SCOPED_TRACE(leave);
    MapRecord map = GrassMap();
    map.name.Set("Meadow");
    PrepareMap(map);
    MapRecord expected = map;
    expected.hotspots[0].x = 5;
    expected.hotspots[0].y = 3;

    ScriptedKeys keys;
    OpenMapTwoAt(keys, 5, 3).Char('e').Then([&expected] {
      ExpectHotspotDialog(expected.hotspots[0]);
    });
    for (const Place& field : kHotspotFields) {
      // The place is captured by value because the loop variable is gone by the time the script
      // plays.
      keys.Then([field] {
        ExpectCursorAt(field);
        EXPECT_EQ(TheScreen().shape, CursorShape::Underline);
      });
      PressKeys(keys, leave);
    }
    keys.Then([this, &expected] {
      ExpectMapsOnDisk(expected);
      ExpectEditorScreen(5, 3);
    });
    // The plus key turns on the overlay that marks hotspot cells, which shows that the editor's
    // own copy of the map changed along with the file.
    keys.Char('+').Then([] { EXPECT_EQ(ScreenAt(5, 3).glyph, '*') << "the overlay marks it"; });
    RunToEnd(keys);
  }
}

TEST_F(DialogTest, TypedHotspotFieldsAreStored) {
  MapRecord map = GrassMap();
  PrepareMap(map);
  MapRecord expected = map;
  // The braces follow the record's order, where the destination map comes after its x and y. The
  // dialog asks for the map first, so the same numbers are typed as 9, 7, 1234, 40, 12.
  expected.hotspots[0] = {9, 7, 40, 12, 1234, {}, {}};
  expected.hotspots[0].script_file.Set("TOWN.ZEB");
  expected.hotspots[0].script_name.Set("GATEKEEPER12");

  ScriptedKeys keys;
  OpenMapTwoAt(keys, 5, 3).Char('e');
  PressKeys(keys, "9<Enter>7<Enter>1234<Enter>40<Enter>12<Enter>TOWN.ZEB<Enter>GATEKEEPER12");
  keys.Then([] {
    EXPECT_EQ(RowText(13).substr(44, 13), "GATEKEEPER12 ");
    // The field spans columns 45 to 56. When all twelve cells are full, the cursor stays on the
    // last one instead of moving on to column 57.
    ExpectCursorAt({56, 13});
  });
  // A thirteenth byte finds no room and is refused.
  PressKeys(keys, "3").Then([] { EXPECT_EQ(RowText(13).substr(44, 13), "GATEKEEPER12 "); });
  PressKeys(keys, "<Enter>");
  keys.Then([this, &expected] {
    ExpectMapsOnDisk(expected);
    ExpectEditorScreen(5, 3);
  });
  RunToEnd(keys);
}

// What one slot field holds.
using SlotValue = int (*)(const Hotspot&);
int SlotX(const Hotspot& slot) { return slot.x; }
int SlotY(const Hotspot& slot) { return slot.y; }
int SlotMap(const Hotspot& slot) { return slot.destination_map; }
int SlotDestinationX(const Hotspot& slot) { return slot.destination_x; }
int SlotDestinationY(const Hotspot& slot) { return slot.destination_y; }

TEST_F(DialogTest, HotspotNumbersAreLimitedToTheirRanges) {
  struct Case {
    std::size_t field;  // 0 to 4, in the order of editing
    const char* keys;   // ending the field
    SlotValue value;
    int stored;
  };
  // Numbers out of range are moved to the nearest limit rather than refused: x stays within 0 to
  // 80, y within 0 to 20 and the map within 0 to 1600. So 95 is stored as 80, 2000 as 1600 and -5
  // as 0.
  const Case cases[] = {
      {0, "95<Enter>", SlotX, 80},
      {0, "80<Enter>", SlotX, 80},
      {0, "-5<Enter>", SlotX, 0},
      {1, "25<Enter>", SlotY, 20},
      {1, "-5<Enter>", SlotY, 0},
      {2, "2000<Enter>", SlotMap, 1600},
      {2, "1600<Enter>", SlotMap, 1600},
      {2, "-1<Enter>", SlotMap, 0},
      {2, "9999<Enter>", SlotMap, 1600},
      {2, "1 2<Enter><Enter>", SlotMap, 0},  // no number: asked again from 0
      {2, "1 2<Enter><Esc>", SlotMap, 77},   // Escape then keeps the old value
      {3, "95<Enter>", SlotDestinationX, 80},
      {3, "-9<Enter>", SlotDestinationX, 0},
      {4, "25<Enter>", SlotDestinationY, 20},
      {4, "-1<Enter>", SlotDestinationY, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "field " << c.field << ": " << c.keys);
    MapRecord map = GrassMap();
    // With x and y at 0 the slot counts as free and is taken for the new hotspot, but its
    // destination keeps 33, 11 and 77. An untouched field therefore differs from each expected
    // limit, and Escape has an old value to keep.
    map.hotspots[0] = {0, 0, 33, 11, 77, {}, {}};  // free, with old destination fields
    PrepareMap(map);
    ScriptedKeys keys;
    OpenMapTwoAt(keys, 5, 3).Char('e');
    // The six other fields are passed with Enter, because the record is checked only after the
    // dialog has gone through all seven. A case's keys must end their field completely, which
    // takes two closing keys where the first entry is no number.
    for (std::size_t field = 0; field < 7; ++field)
      PressKeys(keys, field == c.field ? c.keys : "<Enter>");
    keys.Then([&c] {
      EXPECT_EQ(c.value(DecodeMap(ReadFileBytes("MAP.DAT"), 2).hotspots[0]), c.stored);
      EXPECT_FALSE(std::filesystem::exists("MAP.TMP"));
    });
    RunToEnd(keys);
  }
}

TEST_F(DialogTest, NotANumberAsksAgainShowingZero) {
  MapRecord map = GrassMap();
  map.hotspots[0] = {5, 3, 33, 11, 77, {}, {}};
  PrepareMap(map);
  ScriptedKeys keys;
  OpenMapTwoAt(keys, 5, 3).Char('e');
  // Two Enters pass X and Y, and the lone minus is entered in the map field.
  PressKeys(keys, "<Enter><Enter>-<Enter>").Then([] {
    // The nine characters are columns 17 to 25, from the field's first cell to the X label. The
    // old 77 must be wiped to a single 0 with blanks behind it.
    EXPECT_EQ(RowText(10).substr(16, 9), "0       X");
    EXPECT_EQ(ScreenAt(17, 10).attribute, kValueColours);
    ExpectCursorAt({17, 10});
  });
  RunToEnd(keys);
}

TEST_F(DialogTest, ZeroForXAndYDeletesTheHotspotKeepingItsOtherFields) {
  MapRecord map = GrassMap();
  // A second hotspot elsewhere shows that only the slot under the cursor is cleared.
  map.hotspots[0] = {9, 9, 1, 1, 1, {}, {}};
  map.hotspots[1] = {5, 3, 7, 8, 9, {}, {}};
  map.hotspots[1].script_file.Set("F.ZEB");
  PrepareMap(map);
  MapRecord expected = map;
  expected.hotspots[1].x = 0;
  expected.hotspots[1].y = 0;

  ScriptedKeys keys;
  OpenMapTwoAt(keys, 5, 3).Char('e').Then([&map] { ExpectHotspotDialog(map.hotspots[1]); });
  // Two zeros and five Enters pass all seven fields. Leaving the dialog early would not reach the
  // save.
  PressKeys(keys, "0<Enter>0<Enter><Enter><Enter><Enter><Enter><Enter>");
  keys.Then([this, &expected] { ExpectMapsOnDisk(expected); });
  // The overlay must drop the mark of the deleted hotspot at (5, 3) and keep the one at (9, 9).
  keys.Char('+').Then([] {
    EXPECT_EQ(ScreenAt(5, 3).glyph, ' ');
    EXPECT_EQ(ScreenAt(9, 9).glyph, '*');
  });
  RunToEnd(keys);
}

TEST_F(DialogTest, FreedSlotIsTakenAgainAndShowsItsOldFields) {
  MapRecord map = GrassMap();
  map.hotspots[0] = {9, 9, 1, 1, 1, {}, {}};
  map.hotspots[1] = {5, 3, 4, 5, 12, {}, {}};
  map.hotspots[1].script_file.Set("TWELVECHARS1");
  map.hotspots[1].script_name.Set("START");
  PrepareMap(map);
  MapRecord expected = map;
  // The new hotspot sits one cell to the right, at (6, 3). Its y of 3 must replace the 7 left in
  // the freed slot, while the destination and both texts stay.
  expected.hotspots[1].x = 6;
  expected.hotspots[1].y = 3;

  ScriptedKeys keys;
  // 0 for x alone frees the slot.
  OpenMapTwoAt(keys, 5, 3).Char('e');
  PressKeys(keys, "0<Enter>7<Enter><Enter><Enter><Enter><Enter><Enter>");
  keys.Then([this, &map] {
    MapRecord freed = map;
    // A zero in x is enough to free the slot, and the 7 typed for y is still written to the file.
    freed.hotspots[1].x = 0;
    freed.hotspots[1].y = 7;
    ExpectMapsOnDisk(freed);
  });
  keys.Extended(scan::kRight).Char('e').Then([&expected] {
    ExpectHotspotDialog(expected.hotspots[1]);
    // Twelve characters fill columns 22 to 33, so column 34 stays blank and the next label at 35
    // is not overwritten.
    EXPECT_EQ(InsideOfRow(13).substr(0, 33), "ZEB File: TWELVECHARS1 ZEB Name: ");
  });
  PressKeys(keys, "<Enter><Enter><Enter><Enter><Enter><Enter><Enter>");
  keys.Then([this, &expected] {
    ExpectMapsOnDisk(expected);
    ExpectEditorScreen(6, 3);
  });
  RunToEnd(keys);
}

TEST_F(DialogTest, HighestNumberedSlotOnASharedCellIsEdited) {
  MapRecord map = GrassMap();
  // The two slots differ in their destination map, 30 and 70, so the dialog's contents tell which
  // one was picked.
  map.hotspots[2] = {5, 3, 1, 1, 30, {}, {}};
  map.hotspots[6] = {5, 3, 1, 1, 70, {}, {}};
  PrepareMap(map);
  MapRecord expected = map;
  // Only the slot at index 6 may change. The one at index 2 on the same cell has to come through
  // the save untouched.
  expected.hotspots[6].destination_map = 9;

  ScriptedKeys keys;
  OpenMapTwoAt(keys, 5, 3).Char('e').Then([&map] { ExpectHotspotDialog(map.hotspots[6]); });
  PressKeys(keys, "<Enter><Enter>9<Enter><Enter><Enter><Enter><Enter>");
  keys.Then([this, &expected] { ExpectMapsOnDisk(expected); });
  RunToEnd(keys);
}

TEST_F(DialogTest, TenSlotsInUseElsewhereShowAProblemAndKeepTheMap) {
  MapRecord map = GrassMap();
  map.name.Set("Crowded");
  for (int k = 0; k < kHotspotSlots; ++k) {
    // The hotspots lie in row 10 at columns 10 to 19, away from (5, 3). The cast is needed because
    // braces do not allow an int to be narrowed silently.
    map.hotspots[static_cast<std::size_t>(k)] = {
        static_cast<std::int8_t>(10 + k), 10, 2, 2, 3, {}, {}};
  }
  PrepareMap(map);
  const Bytes before = ReadFileBytes("MAP.DAT");

  ScriptedKeys keys;
  OpenMapTwoAt(keys, 5, 3).Char('e').Then([&before] {
    // The message comes instead of a save, so the file must be unchanged and no temporary file may
    // be left while the box is up.
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), before);
    EXPECT_FALSE(std::filesystem::exists("MAP.TMP"));
    EXPECT_EQ(RowText(7).substr(33, 11), " A Problem ");
    EXPECT_EQ(ScreenAt(10, 7).glyph, 218);
    EXPECT_EQ(ScreenAt(70, 13).glyph, 217);
    // This text is exactly 58 characters long and fills the row from column 12 to 69.
    EXPECT_EQ(InsideOfRow(9),
              DialogRow({{12, "You've already defined 10 hotspots!  That's the max/screen"}}));
    EXPECT_EQ(InsideOfRow(11),
              DialogRow({{14, "You can delete a hotspot by entering 0 for X and Y"}}));
    EXPECT_EQ(ScreenAt(12, 9).attribute, kHintColours);
    EXPECT_EQ(TheScreen().shape, CursorShape::Hidden);
  });
  // The key that closes the message runs no command.
  keys.Char('w').Then([&before] {
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), before);
    ExpectEditorScreen(5, 3);
  });
  // On a cell that holds one of them, the dialog edits it.
  keys.Extended(scan::kRight).Extended(scan::kRight).Extended(scan::kRight).Extended(scan::kRight);
  keys.Extended(scan::kRight);
  for (int k = 0; k < 7; ++k) keys.Extended(scan::kDown);
  keys.Char('e').Then([&map] { ExpectHotspotDialog(map.hotspots[0]); });
  RunToEnd(keys);
}

// ---- The screen info dialog ----

constexpr Place kInfoFields[] = {{22, 7}, {29, 8}, {29, 9}, {48, 10}};

// The screen info dialog as it waits in its first field, showing map.
void ExpectInfoDialog(const MapRecord& map) {
  EXPECT_EQ(RowText(5).substr(32, 13), " Screen Info ");
  EXPECT_EQ(ScreenAt(10, 5).glyph, 218);
  EXPECT_EQ(ScreenAt(70, 15).glyph, 217);
  // The name is expected with its colour codes as plain characters, unlike on the status line.
  EXPECT_EQ(InsideOfRow(7), DialogRow({{12, "Map Name: " + map.name.Text()}}));
  EXPECT_EQ(InsideOfRow(8), DialogRow({{12, "Random ZEB File: " + map.script_file.Text()}}));
  EXPECT_EQ(InsideOfRow(9), DialogRow({{12, "Random ZEB Name: " + map.script_name.Text()}}));
  EXPECT_EQ(InsideOfRow(10),
            DialogRow({{12, "Odds of running random ZEB is 1 in: " + std::to_string(map.odds)}}));
  EXPECT_EQ(ScreenAt(12, 8).attribute, kLabelColours);
  EXPECT_EQ(ScreenAt(29, 8).attribute, kValueColours);
  EXPECT_EQ(ScreenAt(22, 7).attribute, kValueColours) << "the first field is drawn";
  EXPECT_EQ(TheScreen().shape, CursorShape::Underline);
  ExpectCursorAt(kInfoFields[0]);
}

TEST_F(DialogTest, ScreenInfoStoresTypedFieldsAndTheNameShowsOnTheStatusLine) {
  struct Case {
    const char* name;
    const char* typed;
    const char* stored;
  };
  // The alphabet and four digits make 30 characters. In the second case 36 are typed and the last
  // six are dropped, while Enter still stores the first 30.
  const Case cases[] = {
      {"thirty bytes are stored whole", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
      {"a thirty-first and more are refused", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
      {"bytes outside the text set are not taken", "Dark~<127><200><9> Wood", "Dark Wood"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapRecord map = GrassMap();
    map.name.Set("Meadow");
    map.odds = 12;
    PrepareMap(map);
    MapRecord expected = map;
    // The typed text replaces the name already in the field rather than being added to it.
    expected.name.Set(c.stored);
    expected.script_file.Set("RAND.ZEB");
    expected.script_name.Set("WANDER");
    expected.odds = 25;

    ScriptedKeys keys;
    // The map cursor's cell does not matter.
    OpenMapTwoAt(keys, 7, 4).Char('i').Then([&map] {
      ExpectInfoDialog(map);
      EXPECT_EQ(ScreenAt(7, 5).glyph, ' ') << "the cursor marker is gone";
    });
    const char* typed[] = {c.typed, "RAND.ZEB", "WANDER", "25"};
    for (std::size_t k = 0; k < 4; ++k) {
      // The index is copied into the check, as the loop has ended before the script plays.
      keys.Then([k] { ExpectCursorAt(kInfoFields[k]); });
      PressKeys(keys, typed[k]);
      keys.Char(character::kEnter);
    }
    keys.Then([this, &expected, &c] {
      ExpectMapsOnDisk(expected);
      ExpectEditorScreen(7, 4);
      EXPECT_EQ(StatusLine(), std::string("X: 7  Y: 4  Map: 2  Solid: FALSE  Name: ") + c.stored);
    });
    RunToEnd(keys);
  }
}

TEST_F(DialogTest, OddsAreStoredAsTypedAndShownNextTime) {
  // The odds have no lower limit at 0, unlike the hotspot numbers, so negative values come back as
  // typed.
  const struct {
    const char* typed;
    std::int16_t odds;
  } cases[] = {{"0", 0}, {"-5", -5}, {"-999", -999}, {"9999", 9999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    MapRecord map = GrassMap();
    map.odds = 12;
    PrepareMap(map);
    MapRecord expected = map;
    expected.odds = c.odds;
    ScriptedKeys keys;
    OpenMapTwoAt(keys, 1, 1).Char('i');
    // Three Enters keep the name and the two script texts and leave the cursor in the odds field.
    PressKeys(keys, "<Enter><Enter><Enter>");
    PressKeys(keys, c.typed).Char(character::kEnter).Then([this, &expected] {
      ExpectMapsOnDisk(expected);
    });
    // Opening the dialog again shows that the editor now holds the new odds too, not just the
    // file.
    keys.Char('i').Then([&expected] { ExpectInfoDialog(expected); });
    RunToEnd(keys);
  }
}

TEST_F(DialogTest, EscapeOrEnterInEveryScreenInfoFieldKeepsTheRecord) {
  MapRecord map = GrassMap();
  map.name.Set("A name thirty characters long.");
  map.name.Set("`4Old`%Name");  // a shorter text over it leaves the old tail behind
  map.odds = -7;
  map.script_file.Set("OLD.ZEB");
  map.script_name.Set("OLDNAME");
  // Escape drops text typed in the field, so "xy" must not reach the name or the scripts, nor
  // disturb the odds of -7.
  for (const char* keys_per_field : {"<Esc>", "xy<Esc>", "<Enter>"}) {
    SCOPED_TRACE(keys_per_field);
    PrepareMap(map);
    const Bytes before = ReadFileBytes("MAP.DAT");
    ScriptedKeys keys;
    OpenMapTwoAt(keys, 1, 1).Char('i');
    for (int k = 0; k < 4; ++k) PressKeys(keys, keys_per_field);
    keys.Then([&before] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), before);
      EXPECT_FALSE(std::filesystem::exists("MAP.TMP"));
      ExpectEditorScreen(1, 1);
    });
    RunToEnd(keys);
  }
}

// tmux joins an Escape and the key typed soon after it into Alt and the key:
// Escape leaves the field as it was, and the key is the next field's first.
TEST_F(DialogTest, EscapeAndAKeyJoinedLeaveTheFieldAndTheKeyStartsTheNext) {
  MapRecord map = GrassMap();
  map.name.Set("Meadow");
  map.script_file.Set("OLD.ZEB");
  PrepareMap(map);
  MapRecord expected = map;
  expected.script_file.Set("Z");
  ScriptedKeys keys;
  OpenMapTwoAt(keys, 1, 1).Char('i');
  Key alt_z{Key::Kind::Extended, scan::kAltZ, 'Z'};
  keys.Send(alt_z).Then([] { ExpectCursorAt({kInfoFields[1].column + 1, kInfoFields[1].row}); });
  // Escape and Right: the script name kept, Right the first key of the odds.
  Key alt_right{Key::Kind::Extended, scan::kAltRight};
  alt_right.alt_scan_code = scan::kRight;
  PressKeys(keys, "<Enter>").Send(alt_right).Then([] {
    ExpectCursorAt({kInfoFields[3].column + 1, kInfoFields[3].row});
  });
  PressKeys(keys, "<Enter>").Then([this, &expected] { ExpectMapsOnDisk(expected); });
  RunToEnd(keys);
}

TEST_F(DialogTest, ColourCodesInTheNameShowAsTypedInTheFieldAndAsColoursOnTheStatusLine) {
  PrepareMap(GrassMap());
  ScriptedKeys keys;
  OpenMapTwoAt(keys, 1, 1).Char('i');
  PressKeys(keys, "`4Red`%Hill").Then([] {
    // The eleven characters show from column 22, and the blank after them proves that nothing more
    // was drawn.
    EXPECT_EQ(RowText(7).substr(21, 12), "`4Red`%Hill ");
    EXPECT_EQ(ScreenAt(22, 7).attribute, kValueColours);
  });
  PressKeys(keys, "<Enter><Enter><Enter><Enter>").Then([] {
    EXPECT_EQ(StatusLine(), "X: 1  Y: 1  Map: 2  Solid: FALSE  Name: RedHill");
    // The text before the name is 40 characters long, so "Red" takes columns 41 to 43 and "Hill"
    // starts at 44, where the second code has switched to white.
    EXPECT_EQ(ScreenAt(41, 21).attribute, 0x04) << "red";
    EXPECT_EQ(ScreenAt(44, 21).attribute, 0x0F) << "white";
    EXPECT_EQ(DecodeMap(ReadFileBytes("MAP.DAT"), 2).name.Text(), "`4Red`%Hill");
  });
  RunToEnd(keys);
}

// ---- A dialog alone ----

// A dialog on a window stack of its own over a session of the scratch
// world: no about screen, no world screen, no map editor under it.
struct AloneRun {
  WorldSession session;
  Workspace work{session};
  WindowStack windows;
  int done = 0;  // calls of the dialog's done
};
using OpenDialog = void (*)(WindowStack&, Workspace&, Done);

// Opens the dialog over map 2 with the map cursor at (5, 3), on a blank
// console, and runs the windows as the program's loop does, the session's
// reads forgotten before each wait, until the stack is empty.
void RunAlone(AloneRun& run, OpenDialog open, ScriptedKeys& keys) {
  ResetProgramState();
  StartConsole(keys);
  run.work.world_cursor = Position{1, 2};
  run.work.map_cursor = Position{5, 3};
  open(run.windows, run.work, [&run] { ++run.done; });
  try {
    while (!run.windows.Empty()) TakeTurn(run.windows, [&run] { run.session.ForgetReads(); });
  } catch (const KeysExhausted&) {
    ADD_FAILURE() << "the keys ran out with the dialog still open";
  }
}

// The dialog gone: the map drawn over it, with its footer and the block cursor.
void ExpectMapDrawnAgain() {
  EXPECT_EQ(Trimmed(RowText(7).substr(9, 61)), "") << "the box is gone";
  EXPECT_EQ(ScreenAt(40, 7).attribute, 0x2A) << "grass";
  EXPECT_EQ(ScreenAt(12, 10).attribute, 0x2A) << "grass";
  EXPECT_NE(RowText(25).find("? for help."), std::string::npos);
  EXPECT_EQ(TheScreen().shape, CursorShape::Block);
}

// The map's edit is one undo step of its history, named label.
void ExpectOneStep(WorldSession& session, const char* label) {
  const StepResult undone = session.Undo(2);
  EXPECT_EQ(undone.outcome, StepResult::Outcome::Done);
  EXPECT_EQ(undone.label, label);
  EXPECT_EQ(undone.remaining, 0u);
}

TEST_F(DialogTest, HotspotDialogAloneSavesTheSlotWhenItsLastFieldIsLeft) {
  MapRecord map = GrassMap();
  map.name.Set("Meadow");
  PrepareMap(map);
  const Bytes before = ReadFileBytes("MAP.DAT");
  MapRecord expected = map;
  expected.hotspots[0] = {9, 7, 40, 12, 1234, {}, {}};
  expected.hotspots[0].script_file.Set("TOWN.ZEB");
  expected.hotspots[0].script_name.Set("GATE");
  MapRecord shown = map;
  shown.hotspots[0].x = 5;
  shown.hotspots[0].y = 3;

  AloneRun run;
  ScriptedKeys keys;
  keys.Then([&shown] { ExpectHotspotDialog(shown.hotspots[0]); });
  PressKeys(keys, "9<Enter>7<Enter>1234<Enter>40<Enter>12<Enter>TOWN.ZEB<Enter>GATE");
  keys.Then([&run, &before] {
    ExpectCursorAt({49, 13});
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), before) << "nothing is saved before the last field";
    EXPECT_EQ(run.done, 0);
  });
  PressKeys(keys, "<Enter>");
  RunAlone(run, OpenHotspotDialog, keys);

  EXPECT_EQ(run.done, 1);
  EXPECT_EQ(keys.KeysLeft(), 0);
  ExpectMapsOnDisk(expected);
  ExpectMapDrawnAgain();
  ExpectOneStep(run.session, "hotspot");
  EXPECT_EQ(ReadFileBytes("MAP.DAT"), before);
}

// Ctrl-X, which no field takes, leaves the dialog in any field with the
// slot as it was: a free slot stays free, an edited hotspot keeps what it
// had, and MAP.DAT is not written. The scan code 24 of an extended key
// (Alt-O) is no Ctrl-X.
TEST_F(DialogTest, CtrlXLeavesTheHotspotDialogWithNoChange) {
  constexpr std::uint8_t kCtrlX = 24;
  struct Case {
    const char* name;
    bool existing;       // a hotspot stands on the cell already
    const char* before;  // keys typed before Ctrl-X
  };
  const Case cases[] = {
      {"a new hotspot, at once", false, ""},
      {"a new hotspot, in its third field", false, "9<Enter>7<Enter>12"},
      {"an existing one, after its last field but one", true,
       "9<Enter>7<Enter>1<Enter>2<Enter>3<Enter>A.ZEB<Enter>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapRecord map = GrassMap();
    map.hotspots[3] = {20, 20, 0, 7, 0, {}, {}};  // a free slot keeps its fields
    if (c.existing) map.hotspots[1] = {5, 3, 1, 4, 4, {}, {}};
    PrepareMap(map);
    const Bytes before = ReadFileBytes("MAP.DAT");
    AloneRun run;
    ScriptedKeys keys;
    keys.Then([] {
      EXPECT_EQ(InsideOfRow(14), DialogRow({{22, "Ctrl-X leaves the hotspot as it was"}}));
    });
    PressKeys(keys, c.before);
    keys.Char(kCtrlX);
    RunAlone(run, OpenHotspotDialog, keys);
    EXPECT_EQ(run.done, 1);
    EXPECT_EQ(keys.KeysLeft(), 0);
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), before);
    ExpectMapDrawnAgain();
    EXPECT_EQ(run.session.Undo(2).outcome, StepResult::Outcome::NothingToDo);
  }

  MapRecord map = GrassMap();
  PrepareMap(map);
  MapRecord expected = map;
  expected.hotspots[0].x = 5;
  expected.hotspots[0].y = 3;
  AloneRun run;
  ScriptedKeys keys;
  keys.Extended(kCtrlX);  // Alt-O in the first field: it empties it, as any key does
  PressKeys(keys, "<Enter><Enter><Enter><Enter><Enter><Enter><Enter>");
  RunAlone(run, OpenHotspotDialog, keys);
  EXPECT_EQ(run.done, 1);
  ExpectMapsOnDisk(expected);
}

TEST_F(DialogTest, HotspotDialogAloneWithTheTableFullWaitsForAKeyAndSavesNothing) {
  MapRecord map = GrassMap();
  for (int k = 0; k < kHotspotSlots; ++k) {
    map.hotspots[static_cast<std::size_t>(k)] = {
        static_cast<std::int8_t>(10 + k), 10, 2, 2, 3, {}, {}};
  }
  PrepareMap(map);
  const Bytes before = ReadFileBytes("MAP.DAT");

  AloneRun run;
  ScriptedKeys keys;
  keys.Then([&run] {
    EXPECT_EQ(RowText(7).substr(33, 11), " A Problem ");
    EXPECT_EQ(InsideOfRow(9),
              DialogRow({{12, "You've already defined 10 hotspots!  That's the max/screen"}}));
    EXPECT_EQ(ScreenAt(40, 5).attribute, 0x2A) << "the map drawn under the box";
    EXPECT_EQ(TheScreen().shape, CursorShape::Hidden);
    EXPECT_EQ(run.done, 0);
  });
  keys.Char('w');
  RunAlone(run, OpenHotspotDialog, keys);

  EXPECT_EQ(run.done, 1);
  EXPECT_EQ(keys.KeysLeft(), 0);
  EXPECT_EQ(ReadFileBytes("MAP.DAT"), before);
  ExpectMapDrawnAgain();
  EXPECT_EQ(run.session.Undo(2).outcome, StepResult::Outcome::NothingToDo);
}

TEST_F(DialogTest, ScreenInfoDialogAloneSavesWhatChangedAsOneStep) {
  struct Case {
    const char* name;
    const char* fields[4];  // the keys for each field, Enter or Escape included
    const char* stored_name;
    const char* stored_file;
    std::int16_t stored_odds;
    bool step;  // a byte changed, so the edit is an undo step
  };
  const Case cases[] = {
      {"typed",
       {"Dark Wood<Enter>", "RAND.ZEB<Enter>", "<Enter>", "25<Enter>"},
       "Dark Wood",
       "RAND.ZEB",
       25,
       true},
      {"odds alone", {"<Esc>", "<Enter>", "x<Esc>", "-3<Enter>"}, "Meadow", "", -3, true},
      {"all left as they were", {"<Esc>", "x<Esc>", "<Enter>", "9<Esc>"}, "Meadow", "", 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapRecord map = GrassMap();
    map.name.Set("Meadow");
    map.odds = 12;
    PrepareMap(map);
    const Bytes before = ReadFileBytes("MAP.DAT");
    MapRecord expected = map;
    expected.name.Set(c.stored_name);
    expected.script_file.Set(c.stored_file);
    expected.odds = c.stored_odds;

    AloneRun run;
    ScriptedKeys keys;
    keys.Then([&map] { ExpectInfoDialog(map); });
    for (std::size_t k = 0; k < 4; ++k) {
      keys.Then([k] { ExpectCursorAt(kInfoFields[k]); });
      PressKeys(keys, c.fields[k]);
    }
    RunAlone(run, OpenScreenInfoDialog, keys);

    EXPECT_EQ(run.done, 1);
    EXPECT_EQ(keys.KeysLeft(), 0);
    ExpectMapsOnDisk(expected);
    ExpectMapDrawnAgain();
    if (c.step) {
      ExpectOneStep(run.session, "screen info");
    } else {
      EXPECT_EQ(run.session.Undo(2).outcome, StepResult::Outcome::NothingToDo);
    }
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), before) << "after the undo";
  }
}

}  // namespace
