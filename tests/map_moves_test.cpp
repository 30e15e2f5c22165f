// Moving and copying maps on the world screen (x, c, v) and undoing it
// (u, U), with WORLD.DAT and MAP.DAT compared byte for byte after each key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/script.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

// Looks at row 8 alone, the row that carries a box's title; the question itself is read from row
// 10.
bool BoxShown(const char* title) { return RowText(8).find(title) != std::string::npos; }

// Three maps, at (1, 1), (2, 1) and (3, 1), each record unlike the others.
class MapMovesTest : public InTempDir {
 protected:
  // The base class goes first, since the two files are written by relative name and must land in
  // the temporary directory.
  void SetUp() override {
    InTempDir::SetUp();
    WriteFileBytes("WORLD.DAT", WorldBytes(kStart));
    WriteFileBytes("MAP.DAT", NumberedMaps(3));
  }

  // After the keys, the files are the world with these numbers and these maps.
  static void ExpectFiles(const std::vector<WorldEntry>& world, const Bytes& maps) {
    // Whole files are compared, so a stray change at a position not listed in the world fails too.
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes(world)) << "WORLD.DAT";
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), maps) << "MAP.DAT";
  }

  // Each entry is x, y and map number: {5, 5, 2} puts map 2 at column 5 of row 5.
  const std::vector<WorldEntry> kStart{{1, 1, 1}, {2, 1, 2}, {3, 1, 3}};
};

TEST_F(MapMovesTest, ACutMapMovesWithItsNumberAndUndoAndRedoWalkBothSteps) {
  const Bytes maps = NumberedMaps(3);
  const std::vector<WorldEntry> cut{{1, 1, 1}, {3, 1, 3}};
  const std::vector<WorldEntry> moved{{1, 1, 1}, {3, 1, 3}, {5, 5, 2}};
  ScriptedKeys keys;
  PressKeys(keys, " <Right>x").Then([&] {
    EXPECT_TRUE(BoxShown("Cutting a map"));
    EXPECT_NE(RowText(10).find("You sure you want to cut map 2 from the world?"),
              std::string::npos);
    EXPECT_EQ(TheScreen().shape, CursorShape::Underline);
    ExpectFiles(kStart, maps);
  });
  PressKeys(keys, "n").Then([&] {
    EXPECT_FALSE(BoxShown("Cutting a map"));
    ExpectFiles(kStart, maps);
    EXPECT_EQ(MessageLine(), "");
  });
  // Row 22 names the keys; Escape and Enter keep the map, the default.
  PressKeys(keys, "x").Then(
      [] { EXPECT_EQ(MessageLine(), "Answer y or n; Enter or Esc answers n"); });
  PressKeys(keys, "<Esc>x<Enter>").Then([&] {
    EXPECT_FALSE(BoxShown("Cutting a map"));
    ExpectFiles(kStart, maps);
    EXPECT_EQ(MessageLine(), "");
  });
  PressKeys(keys, "xy").Then([&] {
    ExpectFiles(cut, maps);
    EXPECT_EQ(TheScreen().At(2, 1).attribute & 0x70, 0x10) << "the position is empty";
    EXPECT_EQ(MessageLine(), "Cut map 2: v puts it on an empty position");
    EXPECT_EQ(Trimmed(RowText(21)), "X: 2 Y:  1  Map Number: 0");
  });
  PressKeys(keys, "<Right><Right><Right><Down><Down><Down><Down>v").Then([&] {
    ExpectFiles(moved, maps);
    EXPECT_EQ(MessageLine(), "Moved map 2 here");
    EXPECT_EQ(Trimmed(RowText(21)), "X: 5 Y:  5  Map Number: 2");
  });
  PressKeys(keys, "u").Then([&] {
    ExpectFiles(cut, maps);
    EXPECT_EQ(MessageLine(), "Undone: move map 2 (1 more)");
  });
  // The undone move holds map 2 again, so v puts it somewhere else.
  PressKeys(keys, "<Down>v").Then([&] { ExpectFiles({{1, 1, 1}, {3, 1, 3}, {5, 6, 2}}, maps); });
  PressKeys(keys, "uu").Then([&] { ExpectFiles(kStart, maps); });
  PressKeys(keys, "U").Then([&] {
    ExpectFiles(cut, maps);
    EXPECT_EQ(MessageLine(), "Redone: cut map 2 (1 more)");
  });
  PressKeys(keys, "U").Then([&] { ExpectFiles({{1, 1, 1}, {3, 1, 3}, {5, 6, 2}}, maps); });
  RunToEnd(keys);
}

TEST_F(MapMovesTest, ACopyIsAppendedAsANewMapAsItWasWhenCopied) {
  const Bytes maps = NumberedMaps(3);
  MapRecord first = DecodeMap(maps, 1);
  // Encoded before the cell below is changed, so these bytes stay the map as it was when c was
  // pressed.
  const Bytes copy = EncodeMap(first);
  first.Cell(1, 1) = {9, 1, 219, 1};  // painted after the copy was taken
  // Map 1 is the first record: its painted form is followed by records 2 and 3 as they were.
  const Bytes painted = Joined(EncodeMap(first), Bytes(maps.begin() + kMapRecordSize, maps.end()));

  ScriptedKeys keys;
  PressKeys(keys, " c").Then([&] {
    ExpectFiles(kStart, maps);
    EXPECT_EQ(MessageLine(), "Copied map 1: v puts a copy on an empty position");
  });
  // Enters map 1, paints its cell (1, 1) and returns to the world, while the copy taken by c stays
  // held.
  PressKeys(keys, "<Enter>wq").Then([&] { ExpectFiles(kStart, painted); });
  PressKeys(keys, "<Right><Right><Right>v").Then([&] {
    ExpectFiles({{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 1, 4}}, Joined(painted, copy));
    EXPECT_EQ(MessageLine(), "Map 4: a copy of map 1");
    EXPECT_EQ(TheScreen().At(4, 1).attribute & 0x70, 0x20);
  });
  // A copy stays held after v, so a second v appends another record, number 5.
  PressKeys(keys, "<Down>v").Then([&] {
    ExpectFiles({{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 1, 4}, {4, 2, 5}},
                Joined(Joined(painted, copy), copy));
  });
  // Undoing a copy also takes its record off the end of MAP.DAT. The count covers the other copy
  // but not the painting done inside map 1, which survives both undos.
  PressKeys(keys, "u").Then([&] {
    ExpectFiles({{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 1, 4}}, Joined(painted, copy));
    EXPECT_EQ(MessageLine(), "Undone: copy of map 1 (1 more)");
  });
  PressKeys(keys, "u").Then([&] { ExpectFiles(kStart, painted); });
  PressKeys(keys, "U").Then([&] {
    ExpectFiles({{1, 1, 1}, {2, 1, 2}, {3, 1, 3}, {4, 1, 4}}, Joined(painted, copy));
  });
  RunToEnd(keys);
}

// Keys that find nothing to do change no file; most say why on row 22.
TEST_F(MapMovesTest, WhatCannotBeDoneSaysWhyAndWritesNothing) {
  struct Case {
    const char* keys;
    const char* message;
  };
  const Case cases[] = {
      {" <Down>x", ""},  // on an empty position, as any key without a command
      {" <Down>c", ""},
      {" <Down>v", "Nothing is held: x or c on a map takes it up"},
      {" cv", "v puts a map on an empty position only"},
      {" xy<Right>x",
       "Map 1 is cut and on no position: v puts it on an empty one, u undoes the cut"},
      {" xy<Right>c",
       "Map 1 is cut and on no position: v puts it on an empty one, u undoes the cut"},
      {" xyu<Down>v", "Nothing is held: x or c on a map takes it up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Every case needs fresh files, as some of them leave map 1 cut.
    PutDataFiles({WorldBytes(kStart), NumberedMaps(3)});
    ScriptedKeys keys;
    PressKeys(keys, c.keys);
    // In the two cases with "xy<Right>" the cut itself succeeds and only the key after it is
    // refused, so map 1 is missing from the expected world. In the last case u has put it back.
    const std::vector<WorldEntry> world = std::string(c.keys).find("xy<Right>") != std::string::npos
                                              ? std::vector<WorldEntry>{{2, 1, 2}, {3, 1, 3}}
                                              : kStart;
    keys.Then([&] {
      ExpectFiles(world, NumberedMaps(3));
      EXPECT_EQ(MessageLine(), c.message);
      EXPECT_FALSE(BoxShown("Cutting a map"));
    });
    RunToEnd(keys);
  }
}

// Other software may leave a map named by two positions: a cut of one of
// them moves that position's map as any cut does, and undo holds it again.
TEST_F(MapMovesTest, AMapNamedTwiceIsCutAndMovedFromOnePosition) {
  const Bytes maps = NumberedMaps(3);
  const std::vector<WorldEntry> twice{{1, 1, 1}, {2, 1, 1}, {3, 1, 3}};
  const std::vector<WorldEntry> cut{{2, 1, 1}, {3, 1, 3}};
  const std::vector<WorldEntry> moved{{1, 2, 1}, {2, 1, 1}, {3, 1, 3}};
  PutDataFiles({WorldBytes(twice), maps});
  ScriptedKeys keys;
  PressKeys(keys, " xy").Then([&] { ExpectFiles(cut, maps); });
  PressKeys(keys, "U<Down>v").Then([&] {  // nothing to redo: the map stays held
    ExpectFiles(moved, maps);
    EXPECT_EQ(MessageLine(), "Moved map 1 here");
  });
  // Undo and redo leave the cursor where it is, so each later <Down> goes one row further: the map
  // is put at (1, 2), then (1, 3), then (1, 4).
  PressKeys(keys, "u").Then([&] {
    ExpectFiles(cut, maps);
    EXPECT_EQ(MessageLine(), "Undone: move map 1 (1 more)");
  });
  PressKeys(keys, "<Down>v").Then([&] {
    ExpectFiles({{1, 3, 1}, {2, 1, 1}, {3, 1, 3}}, maps);
    EXPECT_EQ(MessageLine(), "Moved map 1 here");
  });
  PressKeys(keys, "uu").Then([&] { ExpectFiles(twice, maps); });
  PressKeys(keys, "U<Down>v").Then([&] {  // the redone cut holds the map again
    ExpectFiles({{1, 4, 1}, {2, 1, 1}, {3, 1, 3}}, maps);
  });
  RunToEnd(keys);
}

TEST_F(MapMovesTest, QuittingWithACutMapHeldAsksFirst) {
  ScriptedKeys keys;
  PressKeys(keys, " xyq").Then([] {
    EXPECT_TRUE(BoxShown("Quitting"));
    EXPECT_NE(RowText(10).find("Map 1 is cut, on no position: quit?"), std::string::npos);
  });
  PressKeys(keys, "n").Then([] {
    EXPECT_FALSE(BoxShown("Quitting"));
    EXPECT_EQ(TheScreen().At(1, 8).attribute & 0x70, 0x10) << "the world drawn again";
  });
  // The check after q must not be reached: q ends the run before another key is asked for, since a
  // map that has been put is no longer held.
  PressKeys(keys, "<Down>vq").Then([] { ADD_FAILURE() << "with the map put, q quits at once"; });
  RunResult result = RunWithKeys(keys);
  EXPECT_EQ(result.exit_code, 0);
  ExpectFiles({{1, 2, 1}, {2, 1, 2}, {3, 1, 3}}, NumberedMaps(3));

  // The first run moved map 1 to (1, 2), so the second needs the starting files again.
  PutDataFiles({WorldBytes(kStart), NumberedMaps(3)});
  ScriptedKeys answered_yes;
  PressKeys(answered_yes, " xyqy");
  EXPECT_EQ(RunWithKeys(answered_yes).exit_code, 0);
  // Quitting keeps the cut: map 1 has no position any more, but its record is still in MAP.DAT.
  ExpectFiles({{2, 1, 2}, {3, 1, 3}}, NumberedMaps(3));
}

// A map that two positions name (files from other software) is still on the
// other one after a cut, and the question and the refusals say so.
TEST_F(MapMovesTest, ACutMapThatAnotherPositionNamesIsSaidToBeThere) {
  // Map 3 is at (1, 1) and (4, 7). The cut at (1, 1) leaves the second position, which the
  // messages then name.
  PutDataFiles({WorldBytes({{1, 1, 3}, {2, 1, 2}, {4, 7, 3}}), NumberedMaps(3)});
  ScriptedKeys keys;
  PressKeys(keys, " xy<Right>c").Then([] {
    EXPECT_EQ(MessageLine(),
              "Map 3 is cut, still at (4,7): v puts it on an empty one, u undoes the cut");
  });
  PressKeys(keys, "q").Then([] {
    EXPECT_TRUE(BoxShown("Quitting"));
    EXPECT_NE(RowText(10).find("Map 3 is cut, still at (4,7): quit?"), std::string::npos);
  });
  PressKeys(keys, "y");
  EXPECT_EQ(RunWithKeys(keys).exit_code, 0);
  ExpectFiles({{2, 1, 2}, {4, 7, 3}}, NumberedMaps(3));
}

TEST_F(MapMovesTest, TheOverviewFollowsAMove) {
  ScriptedKeys keys;
  // With the overview on, the cut must clear the miniature as well: a blank glyph on the blue of
  // an empty position.
  PressKeys(keys, " oxy").Then([] {
    EXPECT_EQ(TheScreen().At(1, 1).attribute & 0x70, 0x10);
    EXPECT_EQ(TheScreen().At(1, 1).glyph, ' ');
    EXPECT_EQ(MessageLine(), "Cut map 1: v puts it on an empty position");
  });
  PressKeys(keys, "<Down>v").Then([] {
    // 0x2A is bright green on green.
    EXPECT_EQ(TheScreen().At(1, 2).attribute, 0x2A) << "map 1 in miniature: grass";
  });
  // The message line follows the cursor: it is cleared at (2, 2), and back at (1, 2) it shows the
  // name line of the moved map instead of the message about the move.
  PressKeys(keys, "<Right>").Then([] { EXPECT_EQ(MessageLine(), "") << "no map at (2, 2)"; });
  PressKeys(keys, "<Left>").Then([] { EXPECT_EQ(MessageLine(), "Name:"); });
  RunToEnd(keys);
}

}  // namespace
