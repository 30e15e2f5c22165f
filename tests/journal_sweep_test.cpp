// The failure sweep (failure_sweep.h) over the journal's own operations:
// undo and redo in the map editor and on the world screen, the recovery at
// start of a map half made, and an edit that compacts the journal. Each
// failed run is followed by a second run that recovers; the files must then
// be the state before the operation or after it.
//
// The world has maps 1 to 3 at (1, 1) to (1, 3); the map edited is map 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "session/world_session.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

const DataFiles kThreeMaps{WorldWithMaps(3), NumberedMaps(3)};

// Map 2 with water at (1, 1).
DataFiles Watered() {
  MapRecord map = DecodeMap(*kThreeMaps.maps, 2);
  map.Cell(1, 1) = {9, 1, 219, 1};
  const Bytes& maps = *kThreeMaps.maps;
  Bytes changed(maps.begin(), maps.begin() + kMapRecordSize);
  changed = Joined(Joined(changed, EncodeMap(map)), Bytes(maps.end() - kMapRecordSize, maps.end()));
  return {kThreeMaps.world, changed};
}

// Map 4 made at (2, 1).
DataFiles WithMapFour() {
  return {WorldBytes({{1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {2, 1, 4}}),
          Joined(*kThreeMaps.maps, EncodeMap(GrassMap()))};
}

std::function<Outcome(const std::function<void()>&)> Keys(std::string lead, std::string keys) {
  return [lead, keys](const std::function<void()>& arm) {
    return RunKeys([&lead](ScriptedKeys& script) { PressKeys(script, lead); }, keys, arm);
  };
}

Bytes JournalOf(const std::vector<journal::JournalEntry>& entries) {
  Bytes bytes = journal::EncodeHeader();
  for (const journal::JournalEntry& entry : entries) {
    const Bytes encoded = journal::EncodeEntry(entry);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  return bytes;
}

journal::ReadBytes ReaderOf(const DataFiles& files) {
  return [files](journal::DataFile file, std::uint64_t offset, std::size_t length) {
    const Bytes& bytes = file == journal::DataFile::World ? *files.world : *files.maps;
    if (offset >= bytes.size()) return Bytes{};
    const auto end = static_cast<long>(std::min<std::size_t>(bytes.size(), offset + length));
    return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + end);
  };
}

journal::FileSizes SizesOf(const DataFiles& files) {
  return {files.world->size(), files.maps->size()};
}

// A stop while map 4 was being made: its record is there, its number is
// not, and the journal's entry for it has no mark that it is whole.
Operation RecoveryOfAMapHalfMade() {
  const DataFiles after = WithMapFour();
  journal::ChangePlan plan;
  plan.writes.push_back({journal::DataFile::Maps, 3 * kMapRecordSize,
                         Bytes(after.maps->end() - kMapRecordSize, after.maps->end())});
  plan.writes.push_back({journal::DataFile::World, 40, {4, 0}});
  plan.sizes_after = SizesOf(after);
  plan.guarded = {{journal::DataFile::World, 40, 2}};
  journal::JournalEntry entry =
      journal::DescribeChange(plan, SizesOf(kThreeMaps), ReaderOf(kThreeMaps));
  entry.sequence = 1;
  entry.label = "new map 4";
  Operation operation{"start-up: a map half made is rolled back", kThreeMaps, kThreeMaps,
                      [](const std::function<void()>& arm) {
                        arm();
                        return RunAgain();
                      }};
  operation.laid_down = DataFiles{kThreeMaps.world, after.maps};
  operation.journal = JournalOf({entry});
  operation.repairs = true;
  operation.unchecked_steps = 2;  // the journal's and WORLD.DAT's: existence tests
  return operation;
}

// A journal just under its limit, all of it history already dropped, so
// that the next change compacts it to almost nothing.
Bytes JournalAtItsLimit() {
  std::vector<journal::JournalEntry> entries;
  std::uint64_t size = journal::kHeaderSize;
  for (std::uint64_t sequence = 1; size < (std::uint64_t{8} << 20) - 150; ++sequence) {
    journal::JournalEntry entry;
    entry.sequence = sequence;
    entry.history = 99;
    entry.label = "stamp all";
    entry.sizes_before = entry.sizes_after = SizesOf(kThreeMaps);
    const bool large = size < (std::uint64_t{8} << 20) - 10000;
    entry.kind = large ? journal::EntryKind::Change : journal::EntryKind::Forget;
    if (large) entry.ranges.push_back({journal::DataFile::Maps, 0, Bytes(7000, 1), 7000, 0});
    size += journal::EncodeEntry(entry).size();
    entries.push_back(entry);
  }
  journal::JournalEntry applied;  // every change above is whole
  applied.kind = journal::EntryKind::Applied;
  applied.sequence = entries.size() + 1;
  entries.push_back(applied);
  return JournalOf(entries);
}

std::vector<Operation> JournalOperations() {
  const std::string editor = " <Down><Enter>";
  const std::string new_map = " <Right><Enter>";
  Operation compaction{"map editor: an edit that compacts the journal", kThreeMaps, Watered(),
                       Keys(editor, "w")};
  compaction.journal = JournalAtItsLimit();
  return {
      {"map editor: undo", Watered(), kThreeMaps, Keys(editor + "w", "u"), 0, kThreeMaps},
      {"map editor: redo", kThreeMaps, Watered(), Keys(editor + "wu", "U"), 0, kThreeMaps},
      {"world screen: undo a new map", WithMapFour(), kThreeMaps, Keys(new_map, "u"), 0,
       kThreeMaps},
      {"world screen: redo a new map", kThreeMaps, WithMapFour(), Keys(new_map + "u", "U"), 0,
       kThreeMaps},
      RecoveryOfAMapHalfMade(),
      compaction,
  };
}

class JournalSweepTest : public InTempDir, public testing::WithParamInterface<Operation> {};

TEST_P(JournalSweepTest, EveryFailedStepEndsTheRunAndASecondRunRecovers) {
  EXPECT_GT(SweepEveryStep(GetParam()), 0);
}

INSTANTIATE_TEST_SUITE_P(JournalOperations, JournalSweepTest,
                         testing::ValuesIn(JournalOperations()), OperationTestName);

// The compaction itself: the journal shrinks to what the histories need,
// and the edit that set it off can still be undone.
TEST_F(InTempDir, ACompactionLeavesOnlyWhatTheHistoriesNeed) {
  PutDataFiles(kThreeMaps);
  WriteFileBytes("JOURNAL.DAT", JournalAtItsLimit());
  const Outcome edited = RunKeys([](ScriptedKeys&) {}, " <Down><Enter>w", [] {});
  EXPECT_FALSE(edited.ended) << edited.report;
  EXPECT_LT(std::filesystem::file_size("JOURNAL.DAT"), 1000u);
  const Outcome undone = RunKeys([](ScriptedKeys&) {}, " <Down><Enter>u", [] {});
  EXPECT_FALSE(undone.ended) << undone.report;
  EXPECT_TRUE(ReadDataFiles() == kThreeMaps);
}

}  // namespace
