// The world session over a scratch world, without the console: what it
// reads lasts one event, an edit writes only what it changed, subscribers
// hear what a change touched, and undo and redo say what they did.
#include <gtest/gtest.h>

#include <vector>

#include "session/world_session.h"
#include "tests/support/support.h"

namespace {

// Drives one WorldSession over a fresh two-map world and checks its answers against the bytes left
// on disk. SetUp lays the files before each test, and WriteCellOutside plays the other program by
// patching MAP.DAT without the session knowing. The tests call ForgetReads after such a patch, to
// end the event whose reads the session still holds. Edits go in as a pair of records, before and
// after, and come back out through Undo and Redo, by map number or kWorldHistory.
class SessionTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    WriteFileBytes("WORLD.DAT", WorldWithMaps(2));
    WriteFileBytes("MAP.DAT", NumberedMaps(2));
  }
  // GoogleTest constructs the fixture before SetUp runs, so the session exists before its files do
  // and must not need them until a test first calls it.
  WorldSession session_;
};

// A cell's four bytes in place, as another program would write them.
void WriteCellOutside(int number, Position cell, const MapCell& value) {
  Bytes maps = ReadFileBytes("MAP.DAT");
  // Numbers and coordinates count from 1, and cells lie column by column, four bytes each: cell
  // (5, 5) of map 2 starts at kMapRecordSize + (4 * kMapRows + 4) * 4.
  const std::size_t at = static_cast<std::size_t>(number - 1) * kMapRecordSize +
                         static_cast<std::size_t>((cell.x - 1) * kMapRows + (cell.y - 1)) * 4;
  const Bytes bytes{value.foreground, value.background, value.glyph, value.solid};
  std::copy(bytes.begin(), bytes.end(), maps.begin() + static_cast<long>(at));
  WriteFileBytes("MAP.DAT", maps);
}

TEST_F(SessionTest, WhatAnEventReadLastsUntilTheReadsAreForgotten) {
  EXPECT_EQ(session_.MapNumberAt({1, 2}), 2);
  const MapCell outside{4, 1, 'X', 1};
  WriteCellOutside(1, {3, 3}, outside);
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
  // Reading a map now must not refresh the world already read in this event.
  session_.Map(1);
  EXPECT_EQ(session_.MapNumberAt({1, 2}), 2) << "the world as this event read it";
  session_.ForgetReads();
  EXPECT_EQ(session_.MapNumberAt({1, 2}), 0) << "the next event reads the file again";
  EXPECT_EQ(session_.Map(1).Cell(3, 3), outside);
}

// What another program wrote into the same map while an edit was open (a
// dialog waits for keys between reading the map and writing it) stays.
TEST_F(SessionTest, AnEditWritesOnlyWhatItChangedOverTheFilesAsTheyAreThen) {
  const MapRecord before = session_.Map(2);
  MapRecord after = before;
  after.Cell(2, 2) = MapCell{9, 1, 219, 1};
  after.name.Set("Harbour");
  const MapCell outside{4, 1, 'X', 1};
  WriteCellOutside(2, {5, 5}, outside);
  session_.ForgetReads();

  // The stale before is deliberate: (5, 5) is equal in before and after, so it is no part of the
  // edit and the outside value survives.
  EXPECT_TRUE(session_.CommitMap(2, before, after, "water"));
  const MapRecord stored = DecodeMap(ReadFileBytes("MAP.DAT"), 2);
  EXPECT_EQ(stored.Cell(2, 2), after.Cell(2, 2));
  EXPECT_EQ(stored.name.Text(), "Harbour");
  EXPECT_EQ(stored.Cell(5, 5), outside) << "a cell the edit did not change is not written";
  EXPECT_EQ(DecodeMap(ReadFileBytes("MAP.DAT"), 1).Cell(1, 1).glyph, 1) << "map 1 untouched";
  EXPECT_FALSE(session_.CommitMap(2, after, after, "nothing")) << "no change, no step";
}

TEST_F(SessionTest, SubscribersHearThePositionsMapsAndCellsAChangeTouched) {
  std::vector<WorldNews> heard;
  session_.Subscribe([&heard](const WorldNews& news) { heard.push_back(news); });

  MapRecord after = session_.Map(1);
  const MapRecord before = after;
  after.Cell(7, 3).glyph = 'A';
  after.Cell(8, 3).glyph = 'B';
  session_.CommitMap(1, before, after, "glyph");
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].maps, std::vector<int>{1});
  EXPECT_EQ(heard[0].cells, (std::vector<TouchedCell>{{1, {7, 3}}, {1, {8, 3}}}));
  EXPECT_TRUE(heard[0].positions.empty());
  EXPECT_FALSE(heard[0].map_count_changed);

  // Two maps exist, so the new one is number 3; MAP.DAT was already there, hence made_map_file
  // stays false.
  EXPECT_EQ(session_.CreateMap({4, 5}), 3);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].positions, (std::vector<Position>{Position{4, 5}}));
  EXPECT_EQ(heard[1].maps, std::vector<int>{3});
  EXPECT_TRUE(heard[1].map_count_changed);
  EXPECT_FALSE(heard[1].made_map_file);

  // Making a map is a step of the world's history, not of map 3's own.
  session_.Undo(kWorldHistory);
  ASSERT_EQ(heard.size(), 3u) << "an undo is news too";
  EXPECT_EQ(heard[2].positions, (std::vector<Position>{Position{4, 5}}));
}

TEST_F(SessionTest, UndoAndRedoSayWhatTheyDid) {
  const MapRecord before = session_.Map(2);
  MapRecord after = before;
  after.Cell(1, 1) = MapCell{9, 1, 219, 1};
  session_.CommitMap(2, before, after, "water");

  const StepResult undone = session_.Undo(2);
  EXPECT_EQ(undone.outcome, StepResult::Outcome::Done);
  EXPECT_TRUE(undone.undo);
  EXPECT_EQ(undone.label, "water");
  EXPECT_EQ(undone.remaining, 0u);
  EXPECT_EQ(DecodeMap(ReadFileBytes("MAP.DAT"), 2).Cell(1, 1), before.Cell(1, 1));
  EXPECT_EQ(session_.Undo(2).outcome, StepResult::Outcome::NothingToDo);

  const StepResult redone = session_.Redo(2);
  EXPECT_EQ(redone.outcome, StepResult::Outcome::Done);
  EXPECT_FALSE(redone.undo);
  EXPECT_EQ(DecodeMap(ReadFileBytes("MAP.DAT"), 2).Cell(1, 1), after.Cell(1, 1));

  // The redo made the step undoable again. The outside write hits (9, 9), a cell the step never
  // touched, yet the undo is still refused.
  WriteCellOutside(2, {9, 9}, MapCell{4, 1, 'X', 1});
  session_.ForgetReads();
  const StepResult dropped = session_.Undo(2);
  EXPECT_EQ(dropped.outcome, StepResult::Outcome::ChangedOutside);
  EXPECT_EQ(dropped.history, 2);
  EXPECT_EQ(DecodeMap(ReadFileBytes("MAP.DAT"), 2).Cell(1, 1), after.Cell(1, 1))
      << "nothing is written over a change made outside";
}

}  // namespace
