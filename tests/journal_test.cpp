// The journal as bytes: entries survive encoding, damage costs only the
// damaged stretch, changes reverse exactly, recovery reads the disk right,
// and histories replay (also from a compacted journal). Links only the
// journal library; the disk here is two byte strings in memory.
#include "journal/journal.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using journal::Bytes;
using journal::ChangePlan;
using journal::DataFile;
using journal::EntryKind;
using journal::JournalEntry;
using journal::kAbsent;

// WORLD.DAT and MAP.DAT in memory; nullopt is a missing file.
struct Disk {
  std::array<std::optional<Bytes>, journal::kDataFiles> files;

  journal::FileSizes Sizes() const {
    journal::FileSizes sizes{};
    for (std::size_t i = 0; i < files.size(); ++i) sizes[i] = files[i] ? files[i]->size() : kAbsent;
    return sizes;
  }
  journal::ReadBytes Reader() const {
    return [this](DataFile file, std::uint64_t offset, std::size_t length) {
      const auto& bytes = files[static_cast<std::size_t>(file)];
      if (!bytes || offset >= bytes->size()) return Bytes{};
      const std::size_t end = std::min<std::size_t>(bytes->size(), offset + length);
      return Bytes(bytes->begin() + static_cast<long>(offset),
                   bytes->begin() + static_cast<long>(end));
    };
  }
  // Applies the first write_count writes of plan, then (when all are) its sizes.
  void Apply(const ChangePlan& plan, std::size_t write_count = SIZE_MAX) {
    for (std::size_t i = 0; i < plan.writes.size() && i < write_count; ++i) {
      const journal::Write& write = plan.writes[i];
      auto& bytes = files[static_cast<std::size_t>(write.file)];
      if (!bytes) bytes.emplace();
      if (bytes->size() < write.offset + write.bytes.size()) {
        bytes->resize(write.offset + write.bytes.size());
      }
      std::copy(write.bytes.begin(), write.bytes.end(),
                bytes->begin() + static_cast<long>(write.offset));
    }
    if (write_count < plan.writes.size()) return;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (plan.sizes_after[i] == kAbsent) {
        files[i].reset();
      } else {
        if (!files[i]) files[i].emplace();
        files[i]->resize(plan.sizes_after[i]);
      }
    }
  }
  bool operator==(const Disk&) const = default;
};

constexpr std::size_t kRecord = 6779;
constexpr journal::Evidence kRanges = journal::Evidence::Ranges;
constexpr journal::Evidence kGuards = journal::Evidence::Guards;
constexpr journal::FileLayout kLayout{kRecord, 32767, 3200};

// A world of two maps: numbers 1 and 2 at the first positions.
Disk TwoMaps() {
  Disk disk;
  disk.files[0] = Bytes(3200, 0);
  (*disk.files[0])[0] = 1;
  (*disk.files[0])[2] = 2;
  disk.files[1] = Bytes(2 * kRecord, 0);
  for (std::size_t i = 0; i < 2 * kRecord; ++i) (*disk.files[1])[i] = static_cast<std::uint8_t>(i);
  return disk;
}

journal::Region RecordOf(std::uint64_t offset) {
  return {DataFile::Maps, offset / kRecord * kRecord, static_cast<std::uint32_t>(kRecord)};
}

// A change within one record, which it guards whole.
ChangePlan CellEdit(const Disk& disk, std::uint64_t offset, Bytes bytes) {
  return {{{DataFile::Maps, offset, std::move(bytes)}}, disk.Sizes(), {RecordOf(offset)}};
}

// Map 3 appended and its number entered at the third position.
ChangePlan NewMap(const Disk& disk) {
  ChangePlan plan;
  plan.writes.push_back({DataFile::Maps, 2 * kRecord, Bytes(kRecord, 7)});
  plan.writes.push_back({DataFile::World, 4, Bytes{3, 0}});
  plan.sizes_after = disk.Sizes();
  plan.sizes_after[1] = 3 * kRecord;
  plan.guarded = {RecordOf(2 * kRecord), {DataFile::World, 4, 2}};
  return plan;
}

// The last record cut off and its position emptied.
ChangePlan RemoveLastMap(const Disk& disk) {
  ChangePlan plan;
  plan.writes.push_back({DataFile::World, 2, Bytes{0, 0}});
  plan.sizes_after = disk.Sizes();
  plan.sizes_after[1] = kRecord;
  plan.guarded = {{DataFile::World, 2, 2}};
  return plan;
}

// The world's first map, in a MAP.DAT that was not there.
ChangePlan FirstMap(const Disk& disk) {
  ChangePlan plan;
  plan.writes.push_back({DataFile::Maps, 0, Bytes(kRecord, 9)});
  plan.writes.push_back({DataFile::World, 0, Bytes{1, 0}});
  plan.sizes_after = disk.Sizes();
  plan.sizes_after[1] = kRecord;
  plan.guarded = {RecordOf(0), {DataFile::World, 0, 2}};
  return plan;
}

JournalEntry Entry(EntryKind kind, std::uint64_t sequence, std::int32_t history,
                   std::uint64_t target = 0) {
  JournalEntry entry;
  entry.kind = kind;
  entry.sequence = sequence;
  entry.history = history;
  entry.target = target;
  entry.label = "entry " + std::to_string(sequence);
  return entry;
}

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

Bytes JournalOf(const std::vector<JournalEntry>& entries) {
  Bytes bytes = journal::EncodeHeader();
  for (const JournalEntry& entry : entries) {
    const Bytes encoded = journal::EncodeEntry(entry);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  return bytes;
}

std::vector<std::uint64_t> Sequences(const std::vector<JournalEntry>& entries) {
  std::vector<std::uint64_t> sequences;
  for (const JournalEntry& entry : entries) sequences.push_back(entry.sequence);
  return sequences;
}

TEST(JournalFormat, EntriesComeBackByteForByte) {
  const Disk disk = TwoMaps();
  JournalEntry entry = journal::DescribeChange(NewMap(disk), disk.Sizes(), disk.Reader());
  entry.kind = EntryKind::Redo;
  entry.sequence = 0x0102030405060708;
  entry.target = 77;
  entry.history = -5;
  entry.label = "stamp all";
  entry.sizes_before[0] = kAbsent;
  const Bytes encoded = journal::EncodeEntry(entry);

  const journal::JournalContents read = journal::ReadJournal(JournalOf({entry}));
  ASSERT_FALSE(read.foreign);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(journal::EncodeEntry(read.entries[0]), encoded);
  EXPECT_EQ(read.damaged_bytes, 0u);
  EXPECT_EQ(read.sound_end, journal::kHeaderSize + encoded.size());
}

// Damage anywhere costs the entries it touches and no others.
TEST(JournalFormat, DamageLosesOnlyTheDamagedStretch) {
  const Disk disk = TwoMaps();
  std::vector<JournalEntry> entries;
  for (std::uint64_t k = 1; k <= 3; ++k) {
    JournalEntry entry = journal::DescribeChange(CellEdit(disk, 40 * k, Bytes{1, 2, 3, 4}),
                                                 disk.Sizes(), disk.Reader());
    entry.sequence = k;
    entries.push_back(entry);
  }
  const Bytes whole = JournalOf(entries);
  const std::size_t entry_size = journal::EncodeEntry(entries[0]).size();
  const std::size_t second = journal::kHeaderSize + entry_size;

  struct Case {
    const char* what;
    Bytes bytes;
    bool foreign;
    std::vector<std::uint64_t> kept;
    bool damaged;
  };
  Bytes cut(whole.begin(), whole.end() - 5);
  Bytes flipped = whole;
  flipped[second + entry_size / 2] ^= 0x40;
  Bytes wrong_length = whole;
  wrong_length[second + 4] = 0xFF;
  Bytes garbage_between = whole;
  garbage_between.insert(garbage_between.begin() + static_cast<long>(second), 300, 'O');
  Bytes foreign(whole.begin(), whole.end());
  foreign[2] = 'X';
  Bytes text = {'W', 'O', 'R', 'L', 'D', '\n'};
  const Case cases[] = {
      {"whole", whole, false, {1, 2, 3}, false},
      {"cut short in the last entry", cut, false, {1, 2}, true},
      {"a bit flipped in the middle entry", flipped, false, {1, 3}, true},
      {"a length that runs past the end", wrong_length, false, {1, 3}, true},
      {"garbage between two entries", garbage_between, false, {1, 2, 3}, true},
      {"only the header", journal::EncodeHeader(), false, {}, false},
      {"another header", foreign, true, {}, false},
      {"a text file", text, true, {}, false},
      {"empty", {}, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const journal::JournalContents read = journal::ReadJournal(c.bytes);
    EXPECT_EQ(read.foreign, c.foreign);
    EXPECT_EQ(Sequences(read.entries), c.kept);
    EXPECT_EQ(read.damaged_bytes > 0, c.damaged);
  }
}

// Every kind of change, its reversal (an undo) and the reversal of that (a
// redo) move the disk exactly between the two states.
TEST(JournalChange, ReversalsRestoreEachStateExactly) {
  Disk no_maps;
  no_maps.files[0] = Bytes(3200, 0);
  struct Case {
    const char* what;
    Disk before;
    ChangePlan (*plan)(const Disk&);
  };
  const Case cases[] = {
      {"a cell edit", TwoMaps(),
       [](const Disk& d) {
         return CellEdit(d, kRecord + 44, {9, 1, 219, 1});
       }},
      {"a new map appended", TwoMaps(), NewMap},
      {"the last map removed", TwoMaps(), RemoveLastMap},
      {"the first map, MAP.DAT made", no_maps, FirstMap},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Disk disk = c.before;
    const ChangePlan plan = c.plan(disk);
    const JournalEntry change = journal::DescribeChange(plan, disk.Sizes(), disk.Reader());
    EXPECT_TRUE(journal::ShowsBefore(change, disk.Sizes(), disk.Reader()));
    EXPECT_FALSE(journal::ShowsAfter(change, disk.Sizes(), disk.Reader(), kRanges));
    disk.Apply(plan);
    const Disk after = disk;
    EXPECT_TRUE(journal::ShowsAfter(change, disk.Sizes(), disk.Reader(), kRanges));
    EXPECT_TRUE(journal::ShowsAfter(change, disk.Sizes(), disk.Reader(), kGuards));

    const ChangePlan undo = journal::ReversalOf(change, disk.Sizes());
    const JournalEntry undo_entry = journal::DescribeChange(undo, disk.Sizes(), disk.Reader());
    disk.Apply(undo);
    EXPECT_TRUE(disk == c.before) << "the undo";
    EXPECT_TRUE(journal::ShowsAfter(undo_entry, disk.Sizes(), disk.Reader(), kRanges));
    EXPECT_TRUE(journal::ShowsAfter(undo_entry, disk.Sizes(), disk.Reader(), kGuards));

    disk.Apply(journal::ReversalOf(undo_entry, disk.Sizes()));
    EXPECT_TRUE(disk == after) << "the redo";
  }
}

// What an undo relies on: the guarded bytes as the step left them, but not
// a new record's paint, and a file's size only where the step set it.
TEST(JournalChange, StaleStepsAreSeenAndPaintOnANewMapIsNot) {
  Disk disk = TwoMaps();
  const ChangePlan make = NewMap(disk);
  const JournalEntry made = journal::DescribeChange(make, disk.Sizes(), disk.Reader());
  disk.Apply(make);
  const ChangePlan edit = CellEdit(disk, 4, {1, 1, 1, 1});
  const JournalEntry edited = journal::DescribeChange(edit, disk.Sizes(), disk.Reader());
  disk.Apply(edit);

  Disk painted = disk;
  (*painted.files[1])[2 * kRecord + 10] = 0xEE;
  EXPECT_TRUE(journal::ShowsAfter(made, painted.Sizes(), painted.Reader(), kGuards));
  EXPECT_FALSE(journal::ShowsAfter(made, painted.Sizes(), painted.Reader(), kRanges));

  Disk longer = disk;  // another map made after the edit of map 1
  longer.files[1]->resize(4 * kRecord);
  EXPECT_TRUE(journal::ShowsAfter(edited, longer.Sizes(), longer.Reader(), kGuards));
  EXPECT_FALSE(journal::ShowsAfter(made, longer.Sizes(), longer.Reader(), kGuards));

  Disk renumbered = disk;  // the new map's position changed behind the editor's back
  (*renumbered.files[0])[4] = 9;
  EXPECT_FALSE(journal::ShowsAfter(made, renumbered.Sizes(), renumbered.Reader(), kGuards));
  Disk elsewhere = disk;  // another cell of map 1 changed by another program
  (*elsewhere.files[1])[4000] ^= 1;
  EXPECT_FALSE(journal::ShowsAfter(edited, elsewhere.Sizes(), elsewhere.Reader(), kGuards));
  EXPECT_TRUE(journal::ShowsAfter(edited, elsewhere.Sizes(), elsewhere.Reader(), kRanges));
  Disk other_map = disk;  // map 2 changed: none of map 1's business
  (*other_map.files[1])[kRecord + 9] ^= 1;
  EXPECT_TRUE(journal::ShowsAfter(edited, other_map.Sizes(), other_map.Reader(), kGuards));
  Disk restored = TwoMaps();  // the files came back from a backup
  EXPECT_FALSE(journal::ShowsAfter(edited, restored.Sizes(), restored.Reader(), kGuards));
}

// The reversal of a step sets only the sizes that the step set: a map made
// after an edit, or one whose making was undone, is kept as it is.
TEST(JournalChange, AReversalKeepsTheSizesThatLaterStepsSet) {
  const Disk start = TwoMaps();
  Disk disk = start;
  const ChangePlan edit = CellEdit(disk, 4, {1, 1, 1, 1});
  const JournalEntry edited = journal::DescribeChange(edit, disk.Sizes(), disk.Reader());
  disk.Apply(edit);
  for (const std::size_t records : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(std::to_string(records) + " records when the edit is undone");
    Disk later = disk;
    later.files[1]->resize(records * kRecord, 7);
    Disk expected = later;
    std::copy_n(start.files[1]->begin(), kRecord, expected.files[1]->begin());
    later.Apply(journal::ReversalOf(edited, later.Sizes()));
    EXPECT_TRUE(later == expected);
  }
}

// A stop at any write of a change: recovery keeps it whole or puts the
// bytes before back, and rolling back leaves exactly the state before.
TEST(JournalRecovery, EveryStopEndsInTheStateBeforeOrAfter) {
  const Disk start = TwoMaps();
  ChangePlan plan = NewMap(start);
  plan.writes.push_back({DataFile::Maps, 100, Bytes{5, 5, 5}});
  const JournalEntry change = journal::DescribeChange(plan, start.Sizes(), start.Reader());
  Disk done = start;
  done.Apply(plan);
  for (std::size_t written = 0; written <= plan.writes.size(); ++written) {
    SCOPED_TRACE(std::to_string(written) + " writes done");
    Disk disk = start;
    disk.Apply(plan, written);
    const journal::Recovery decision =
        journal::DecideRecovery(change, disk.Sizes(), disk.Reader(), kLayout);
    if (written == 0) {
      EXPECT_EQ(decision, journal::Recovery::NotBegun);
    } else if (written == plan.writes.size()) {
      EXPECT_EQ(decision, journal::Recovery::Done);
      EXPECT_TRUE(disk == done);
    } else {
      ASSERT_EQ(decision, journal::Recovery::RollBack);
      disk.Apply(journal::ReversalOf(change, disk.Sizes()));
      EXPECT_TRUE(disk == start);
    }
  }
}

// Files that the entry cannot have left are not written to at all.
TEST(JournalRecovery, FilesThatDoNotFitTheEntryAreLeftAlone) {
  const Disk start = TwoMaps();
  const ChangePlan plan = CellEdit(start, kRecord + 8, {1, 2, 3, 4});
  const JournalEntry change = journal::DescribeChange(plan, start.Sizes(), start.Reader());
  Disk missing = start;
  missing.files[1].reset();
  Disk shorter = start;
  shorter.files[1]->resize(kRecord);
  for (const Disk& disk : {missing, shorter}) {
    EXPECT_EQ(journal::DecideRecovery(change, disk.Sizes(), disk.Reader(), kLayout),
              journal::Recovery::Mismatch);
  }
}

// What a stop or a power cut can leave of a change is rolled back: any mix
// of its sectors written and not, a record appended in part (the rest a
// hole of zeros), a size set or not. Whatever else the files hold is some
// other program's doing, and recovery writes nothing over it.
TEST(JournalRecovery, OnlyStatesTheChangeCanLeaveAreRolledBack) {
  const Disk start = TwoMaps();
  // A new map 3 whose record differs from zeros in every byte, and a stamp
  // of map 2: the record's sectors 13 to 26 of MAP.DAT.
  ChangePlan plan = NewMap(start);
  plan.writes[0].bytes = Bytes(kRecord, 7);
  plan.writes.push_back({DataFile::Maps, kRecord, Bytes(kRecord, 5)});
  JournalEntry change = journal::DescribeChange(plan, start.Sizes(), start.Reader());
  change.label = "new map 3";
  Disk done = start;
  done.Apply(plan);
  const auto with = [](Disk disk, DataFile file, std::uint64_t offset, Bytes bytes) {
    auto& data = *disk.files[static_cast<std::size_t>(file)];
    if (data.size() < offset + bytes.size()) data.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<long>(offset));
    return disk;
  };
  const std::uint64_t stamp = kRecord, appended = 2 * kRecord;
  const std::uint64_t sector = journal::kSectorBytes;
  const std::uint64_t first_whole = (stamp / sector + 1) * sector;  // a sector inside map 2
  const std::uint64_t hole = (appended / sector + 1) * sector;      // one inside map 3
  const std::uint64_t last = (3 * kRecord - 1) / sector * sector;   // map 3's last
  struct Case {
    const char* what;
    Disk disk;
    journal::Recovery expected;
  };
  Disk five_maps = done;  // a backup of a larger world copied in
  five_maps.files[1]->resize(5 * kRecord, 3);
  Disk earlier = start;  // map 2 as some other program left it
  (*earlier.files[1])[stamp + 100] ^= 0xFF;
  const Case cases[] = {
      {"the stamp torn: one sector written",
       with(start, DataFile::Maps, first_whole, Bytes(sector, 5)), journal::Recovery::RollBack},
      {"everything written but one sector of the stamp",
       with(done, DataFile::Maps, first_whole,
            Bytes(start.files[1]->begin() + static_cast<long>(first_whole),
                  start.files[1]->begin() + static_cast<long>(first_whole + sector))),
       journal::Recovery::RollBack},
      {"the record appended but for a hole, its number entered",
       with(done, DataFile::Maps, hole, Bytes(sector, 0)), journal::Recovery::RollBack},
      {"the record's last sector alone reached the disk",
       with(start, DataFile::Maps, last, Bytes(3 * kRecord - last, 7)),
       journal::Recovery::RollBack},
      {"a sector of the record that is neither written nor a hole",
       with(done, DataFile::Maps, hole, Bytes(sector, 1)), journal::Recovery::Mismatch},
      {"a byte of the stamp that is neither before nor after",
       with(with(start, DataFile::Maps, first_whole, Bytes(sector, 5)), DataFile::Maps,
            first_whole + sector + 3, {0xEE}),
       journal::Recovery::Mismatch},
      {"a sector of the stamp half written", with(start, DataFile::Maps, first_whole, Bytes(10, 5)),
       journal::Recovery::Mismatch},
      {"MAP.DAT neither its size before nor after", five_maps, journal::Recovery::Mismatch},
      {"map 2 from an earlier backup", with(earlier, DataFile::World, 4, {3, 0}),
       journal::Recovery::Mismatch},
      {"the new map's number moved to another position",
       with(with(done, DataFile::World, 4, {0, 0}), DataFile::World, 6, {3, 0}),
       journal::Recovery::Mismatch},
      {"whole", done, journal::Recovery::Done},
      {"not begun", start, journal::Recovery::NotBegun},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const journal::Recovery decision =
        journal::DecideRecovery(change, c.disk.Sizes(), c.disk.Reader(), kLayout);
    EXPECT_EQ(decision, c.expected);
    if (decision != journal::Recovery::RollBack) continue;
    Disk disk = c.disk;
    disk.Apply(journal::ReversalOf(change, disk.Sizes()));
    EXPECT_TRUE(disk == start);
  }
}

// A rollback never cuts off a record that a position names, even when
// every range holds bytes the change can leave: another program entered
// the number of the new map at a second position.
TEST(JournalRecovery, ARollBackNeverCutsOffARecordThatTheWorldNames) {
  const Disk start = TwoMaps();
  ChangePlan plan = NewMap(start);
  plan.writes.push_back({DataFile::Maps, 4, Bytes{1, 1, 1, 1}});  // a cell of map 1 too
  JournalEntry change = journal::DescribeChange(plan, start.Sizes(), start.Reader());
  change.label = "new map 3";
  Disk half = start;
  half.Apply(plan, 2);  // the record and the number, not the cell
  ASSERT_EQ(journal::DecideRecovery(change, half.Sizes(), half.Reader(), kLayout),
            journal::Recovery::RollBack);
  Disk named_twice = half;
  (*named_twice.files[0])[100] = 3;
  EXPECT_EQ(journal::DecideRecovery(change, named_twice.Sizes(), named_twice.Reader(), kLayout),
            journal::Recovery::Mismatch);
}

// Entries whose checksums hold but which reach outside what their history
// may touch are left out as damage when the journal is read: they are
// never applied and never undone.
TEST(JournalRecovery, EntriesThatReachOutsideTheirHistoryAreLeftOut) {
  const Disk disk = TwoMaps();
  const auto described = [&](const ChangePlan& plan, std::int32_t history, const char* label) {
    JournalEntry entry = journal::DescribeChange(plan, disk.Sizes(), disk.Reader());
    entry.history = history;
    entry.label = label;
    return entry;
  };
  const JournalEntry edit = described(CellEdit(disk, kRecord + 8, {1, 2, 3, 4}), 2, "edit");
  const JournalEntry new_map = described(NewMap(disk), journal::kWorldHistory, "new map 3");
  struct Case {
    const char* what;
    JournalEntry entry;
    bool fits;
  };
  std::vector<Case> cases = {
      {"an edit of map 2", edit, true},
      {"a new map", new_map, true},
      {"its undo",
       described(journal::ReversalOf(new_map, disk.Sizes()), journal::kWorldHistory, "new map 3"),
       true}};
  const auto changed = [&](const char* what, JournalEntry entry, auto&& spoil) {
    spoil(entry);
    cases.push_back({what, entry, false});
  };
  changed("a map's history writing WORLD.DAT", edit,
          [](JournalEntry& e) { e.ranges[0].file = DataFile::World; });
  changed("a map's history past MAP.DAT's records", edit,
          [](JournalEntry& e) { e.ranges[0].offset = 2 * kRecord - 2; });
  changed("a map's history setting MAP.DAT's size", edit,
          [](JournalEntry& e) { e.sizes_after[1] = 3 * kRecord; });
  changed("MAP.DAT made 512 GB", new_map,
          [](JournalEntry& e) { e.sizes_after[1] = std::uint64_t{512} << 30; });
  changed("MAP.DAT a part of a record longer", new_map,
          [](JournalEntry& e) { e.sizes_after[1] = 3 * kRecord + 1; });
  changed("WORLD.DAT's size changed", new_map, [](JournalEntry& e) { e.sizes_after[0] = 6400; });
  changed("WORLD.DAT written past its grid", new_map,
          [](JournalEntry& e) { e.ranges.back().offset = 3199; });
  changed("a change with no label", edit, [](JournalEntry& e) { e.label.clear(); });
  changed("a history past the last map a world can name", edit,
          [](JournalEntry& e) { e.history = 40000; });
  changed("a mark that writes", edit, [](JournalEntry& e) { e.kind = EntryKind::Applied; });
  changed("a guard outside the records", edit,
          [](JournalEntry& e) { e.guards[0].region.offset = 5 * kRecord; });

  std::vector<JournalEntry> entries;
  std::vector<std::uint64_t> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(journal::EntryFits(c.entry, kLayout), c.fits);
    entries.push_back(c.entry);
    entries.back().sequence = entries.size();
    if (c.fits) kept.push_back(entries.size());
  }
  const journal::JournalContents read = journal::ReadJournal(JournalOf(entries), kLayout);
  EXPECT_EQ(Sequences(read.entries), kept);
  EXPECT_GT(read.damaged_bytes, 0u);
}

// A world's step may cut a WORLD.DAT of up to the longest size to its grid,
// keeping the tail for the undo, and the undo and redo may put it back and
// take it away again; past the grid nothing else is written, and no other
// history or size may change the file's length.
TEST(JournalRecovery, AWorldStepMayCutALongerWorldFileToItsGridAndPutItsTailBack) {
  constexpr journal::FileLayout kCutting{kRecord, 32767, 3200, 5000};
  Disk disk = TwoMaps();
  disk.files[0]->resize(4200, 0x5A);  // across the sectors that end at 3584 and 4096
  ChangePlan plan = NewMap(disk);
  plan.writes.push_back(
      {DataFile::World, 3198, Bytes{4, 0}});  // the last position, at the grid's end
  plan.sizes_after[0] = 3200;
  const auto described = [](const ChangePlan& change, const Disk& on, const char* label) {
    JournalEntry entry = journal::DescribeChange(change, on.Sizes(), on.Reader());
    entry.history = journal::kWorldHistory;
    entry.label = label;
    return entry;
  };
  const JournalEntry cut = described(plan, disk, "new map 3");
  Disk after = disk;
  after.Apply(plan);
  const JournalEntry undo = described(journal::ReversalOf(cut, after.Sizes()), after, "new map 3");
  Disk undone = after;
  undone.Apply(journal::ReversalOf(cut, after.Sizes()));
  EXPECT_EQ(undone, disk) << "the undo puts the tail back";
  const JournalEntry redo =
      described(journal::ReversalOf(undo, undone.Sizes()), undone, "new map 3");

  struct Case {
    const char* what;
    JournalEntry entry;
    bool fits;
  };
  std::vector<Case> cases = {
      {"the cut", cut, true}, {"its undo", undo, true}, {"its redo", redo, true}};
  const auto changed = [&](const char* what, JournalEntry entry, auto&& spoil) {
    spoil(entry);
    cases.push_back({what, entry, false});
  };
  changed("a map's history cutting WORLD.DAT", cut, [](JournalEntry& e) { e.history = 2; });
  changed("a cut from past the longest size", cut,
          [](JournalEntry& e) { e.sizes_before[0] = 5001; });
  changed("a cut to more than the grid", cut, [](JournalEntry& e) { e.sizes_after[0] = 3300; });
  changed("a cut that writes past the grid", cut,
          [](JournalEntry& e) { e.ranges.back().after_length = 16; });
  changed("an undo that finds bytes past the grid", undo, [](JournalEntry& e) {
    for (journal::ChangedRange& range : e.ranges) {
      if (range.file == DataFile::World && range.offset >= 3584) range.before = Bytes(16, 1);
    }
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(journal::EntryFits(c.entry, kCutting), c.fits);
  }
  EXPECT_FALSE(journal::EntryFits(cut, kLayout))
      << "a layout without a longest size keeps the size";
}

// The only damage a full disk or a power cut leaves is the start of the
// entry being appended: when that entry is a change's and the entries
// before it are confirmed, none of its bytes reached the files.
TEST(JournalRecovery, AnEntryCutShortAtTheEndIsAChangeThatNeverReachedTheDisk) {
  const Disk disk = TwoMaps();
  JournalEntry edit =
      journal::DescribeChange(CellEdit(disk, 8, {1, 2, 3, 4}), disk.Sizes(), disk.Reader());
  edit.label = "edit";
  edit.sequence = 1;
  const JournalEntry mark = Entry(EntryKind::Applied, 2, 0);
  JournalEntry second = edit;
  second.sequence = 3;
  const Bytes confirmed = JournalOf({edit, mark});
  const Bytes next = journal::EncodeEntry(second);
  const auto cut = [](Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
  };
  const Bytes unconfirmed = JournalOf({edit});
  struct Case {
    const char* what;
    Bytes bytes;
    bool never_reached;
  };
  const Case cases[] = {
      {"19 bytes of the next change", Joined(confirmed, cut(next, 19)), true},
      {"3 bytes of it", Joined(confirmed, cut(next, 3)), true},
      {"all of it but its checksum", Joined(confirmed, cut(next, next.size() - 1)), true},
      {"the mark of the last change cut short",
       Joined(unconfirmed, cut(journal::EncodeEntry(mark), 20)), false},
      {"a mark cut short after a confirmed change",
       Joined(confirmed, cut(journal::EncodeEntry(mark), 20)), false},
      {"garbage at the end", Joined(confirmed, Bytes(19, 'x')), false},
      {"damage in the middle as well",
       [&] {
         Bytes bytes = Joined(confirmed, cut(next, 19));
         bytes[journal::kHeaderSize + 30] ^= 1;
         return bytes;
       }(),
       false},
      {"whole", confirmed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(journal::LastChangeNeverReachedDisk(journal::ReadJournal(c.bytes, kLayout)),
              c.never_reached);
  }
}

TEST(JournalRecovery, OnlyAChangeAfterTheLastAppliedMarkIsInQuestion) {
  using journal::JournalContents;
  JournalContents contents;
  EXPECT_EQ(journal::UnconfirmedChange(contents), nullptr);
  contents.entries = {Entry(EntryKind::Change, 1, 3), Entry(EntryKind::Applied, 2, 0)};
  EXPECT_EQ(journal::UnconfirmedChange(contents), nullptr);
  contents.entries.push_back(Entry(EntryKind::Undo, 3, 3, 1));
  contents.entries.push_back(Entry(EntryKind::Forget, 4, 5));
  ASSERT_NE(journal::UnconfirmedChange(contents), nullptr);
  EXPECT_EQ(journal::UnconfirmedChange(contents)->sequence, 3u);
}

TEST(JournalHistory, UndoAndRedoStepThroughEachHistoryApart) {
  struct Case {
    const char* what;
    std::vector<JournalEntry> entries;
    std::vector<std::uint64_t> done, undone;  // of history 7
  };
  const Case cases[] = {
      {"changes of two maps",
       {Entry(EntryKind::Change, 1, 7), Entry(EntryKind::Change, 2, 8),
        Entry(EntryKind::Change, 3, 7)},
       {1, 3},
       {}},
      {"an undo and a redo",
       {Entry(EntryKind::Change, 1, 7), Entry(EntryKind::Change, 2, 7),
        Entry(EntryKind::Undo, 3, 7, 2), Entry(EntryKind::Undo, 4, 7, 1),
        Entry(EntryKind::Redo, 5, 7, 4)},
       {5},
       {3}},
      {"a change after an undo ends the redos",
       {Entry(EntryKind::Change, 1, 7), Entry(EntryKind::Undo, 2, 7, 1),
        Entry(EntryKind::Change, 3, 7)},
       {3},
       {}},
      {"an undo of a step that is not the last drops the history",
       {Entry(EntryKind::Change, 1, 7), Entry(EntryKind::Change, 2, 7),
        Entry(EntryKind::Undo, 3, 7, 1)},
       {},
       {}},
      {"a refused undo passes over its step, and the next takes the one before",
       {Entry(EntryKind::Change, 1, 7), Entry(EntryKind::Change, 2, 7),
        Entry(EntryKind::Passed, 3, 7, 2), Entry(EntryKind::Undo, 4, 7, 1)},
       {},
       {4}},
      {"a refused redo passes over its undo",
       {Entry(EntryKind::Change, 1, 7), Entry(EntryKind::Undo, 2, 7, 1),
        Entry(EntryKind::Passed, 3, 7, 2)},
       {},
       {}},
      {"a pass of a step that is not the last drops the history",
       {Entry(EntryKind::Change, 1, 7), Entry(EntryKind::Change, 2, 7),
        Entry(EntryKind::Passed, 3, 7, 1), Entry(EntryKind::Change, 4, 7)},
       {4},
       {}},
      {"forgotten",
       {Entry(EntryKind::Change, 1, 7), Entry(EntryKind::Forget, 2, 7),
        Entry(EntryKind::Change, 3, 7)},
       {3},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const journal::Histories histories = journal::BuildHistories(c.entries);
    const auto found = histories.find(7);
    const journal::History history = found == histories.end() ? journal::History{} : found->second;
    EXPECT_EQ(history.done, c.done);
    EXPECT_EQ(history.undone, c.undone);
  }
}

// A compacted journal replays to the same histories, less their oldest
// steps beyond the number kept, and ends confirmed.
TEST(JournalHistory, CompactionKeepsTheNewestStepsOfEveryHistory) {
  std::vector<JournalEntry> entries;
  std::uint64_t sequence = 0;
  for (int round = 0; round < 10; ++round) {
    for (std::int32_t map : {1, 2, journal::kWorldHistory}) {
      entries.push_back(Entry(EntryKind::Change, ++sequence, map));
      entries.push_back(Entry(EntryKind::Applied, ++sequence, 0));
    }
  }
  // Map 2's last two changes undone: its changes are 3, 9, ... 51, 57.
  entries.push_back(Entry(EntryKind::Undo, 61, 2, 57));
  entries.push_back(Entry(EntryKind::Undo, 62, 2, 51));
  sequence = 62;
  const journal::Histories before = journal::BuildHistories(entries);

  const std::vector<JournalEntry> all = journal::CompactedEntries(entries, 1000);
  EXPECT_EQ(journal::BuildHistories(all), before);
  EXPECT_EQ(all.back().kind, EntryKind::Applied);
  EXPECT_GT(all.back().sequence, sequence);

  const std::vector<JournalEntry> few = journal::CompactedEntries(entries, 5);
  const journal::Histories kept = journal::BuildHistories(few);
  std::size_t steps = 0;
  for (const auto& [map, history] : kept) {
    const journal::History& full = before.at(map);
    steps += history.done.size() + history.undone.size();
    // The tops of the stacks: the last steps to undo and the next to redo.
    EXPECT_TRUE(std::equal(history.done.rbegin(), history.done.rend(), full.done.rbegin()));
    EXPECT_TRUE(std::equal(history.undone.rbegin(), history.undone.rend(), full.undone.rbegin()));
  }
  EXPECT_EQ(steps, 5u);
  EXPECT_EQ(kept.at(2).undone, before.at(2).undone);  // the newest steps of all
}

// A step whose entry can no longer be had (read back, it is not the entry
// indexed) takes its history out of the compacted journal, as damage does;
// the other histories keep their steps, and the journal still ends confirmed.
TEST(JournalHistory, CompactionDropsTheHistoryOfAStepThatCannotBeReadBack) {
  std::vector<JournalEntry> entries;
  std::uint64_t sequence = 0;
  for (int round = 0; round < 4; ++round) {
    for (std::int32_t map : {1, 2, 3}) entries.push_back(Entry(EntryKind::Change, ++sequence, map));
  }
  const journal::Histories histories = journal::BuildHistories(entries);
  const auto unreadable = entries[4].sequence;  // the second step of map 2
  const std::vector<JournalEntry> compacted = journal::CompactedEntries(
      histories, sequence, 1000, [&](std::uint64_t wanted) -> std::optional<JournalEntry> {
        if (wanted == unreadable) return std::nullopt;
        return entries[static_cast<std::size_t>(wanted - 1)];
      });
  journal::Histories expected = histories;
  expected.erase(2);
  EXPECT_EQ(journal::BuildHistories(compacted), expected);
  EXPECT_EQ(compacted.back().kind, EntryKind::Applied);
  EXPECT_EQ(compacted.back().sequence, sequence + 1);
}

// Entries are checked by a checksum of the journal's own, which must be
// zlib's CRC-32 at every length: around each 16-byte step, and past the
// length from which zlib's takes over.
TEST(JournalChecksum, IsZlibsCrc32AtEveryLength) {
  const std::string check = "123456789";
  EXPECT_EQ(journal::Checksum(
                std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
            0xCBF43926u);
  Bytes bytes(5000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 4095u, 4096u, 5000u}) {
    for (std::size_t start : {0u, 3u}) {
      const std::span<const std::uint8_t> part =
          std::span(bytes).subspan(start, std::min(length, bytes.size() - start));
      EXPECT_EQ(journal::Checksum(part), ::crc32(0L, part.data(), static_cast<uInt>(part.size())))
          << length << " from " << start;
    }
  }
}

}  // namespace

// What start-up reads of a long journal before its first frame: only whether
// its last entry is a sound mark, which leaves no change to recover.
TEST(JournalTail, OnlyASoundAppliedMarkLastLeavesNothingToRecover) {
  JournalEntry mark = Entry(EntryKind::Applied, 3, 0);
  mark.label.clear();
  JournalEntry change = Entry(EntryKind::Change, 2, 7);
  change.label = "OLMJ in a label";
  change.ranges.push_back({DataFile::Maps, 0, Bytes(4, 1), 4, 0});
  JournalEntry mark_with_bytes = mark;
  mark_with_bytes.ranges = change.ranges;
  const Bytes sound_mark = journal::EncodeEntry(mark);
  Bytes torn_mark = sound_mark;
  torn_mark[20] ^= 1;
  const struct {
    const char* what;
    Bytes last;
    bool confirmed;
  } cases[] = {
      {"a change, then its mark", Joined(journal::EncodeEntry(change), sound_mark), true},
      {"a change last", Joined(sound_mark, journal::EncodeEntry(change)), false},
      {"a mark whose checksum fails", Joined(journal::EncodeEntry(change), torn_mark), false},
      {"a mark, then the start of another entry", Joined(sound_mark, Bytes{'O', 'L', 'M', 'J'}),
       false},
      {"a mark that writes bytes", journal::EncodeEntry(mark_with_bytes), false},
      {"a mark cut at its front", Bytes(sound_mark.begin() + 1, sound_mark.end()), false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(journal::EndsWithAppliedMark(c.last), c.confirmed);
  }
}
