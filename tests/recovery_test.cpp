// Start-up recovery through the whole program. Files that the journal's
// unconfirmed last change cannot have left keep every byte, the journal is
// set aside and the history starts empty; check tells that case from a
// change cut short. Crafted entries are left out, never applied or undone;
// a change found whole gets its mark; an entry cut short by a full disk is
// named for what it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "journal/journal.h"
#include "session/world_session.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using journal::EntryKind;
using journal::JournalEntry;

constexpr const char* kSetAside =
    "The files were changed outside the editor: the journal is kept as JOURNAL.OLD";

// Runs keys (key notation) and then check, which must be reached.
void RunThen(std::string_view keys, const std::function<void()>& check) {
  ScriptedKeys script;
  bool checked = false;
  PressKeys(script, keys).Then([&] {
    check();
    checked = true;
  });
  RunResult result = RunWithKeys(script);
  EXPECT_TRUE(result.keys_ran_out)
      << "ended with code " << result.exit_code << ": " << result.report;
  EXPECT_TRUE(checked);
}

void RunKeysOnly(std::string_view keys) {
  RunThen(keys, [] {});
}

struct CheckOutput {
  int code = -1;
  std::string err;
};

CheckOutput Check() {
  const ExportFormat formats[] = {{"text", "the text form", {}, WriteTextForm}};
  std::ostringstream out, err;
  const std::vector<std::string> arguments = {"check"};
  const int code = RunCommand(ParseCommandLine(arguments, formats), out, err);
  return {code, err.str()};
}

std::vector<JournalEntry> Entries() {
  return journal::ReadJournal(ReadFileBytes("JOURNAL.DAT"), kJournalLayout).entries;
}

Bytes JournalOf(const std::vector<JournalEntry>& entries) {
  Bytes bytes = journal::EncodeHeader();
  for (const JournalEntry& entry : entries) bytes = Joined(bytes, journal::EncodeEntry(entry));
  return bytes;
}

// A kill right before the last change's mark: the journal without it.
void DropTheLastMark() {
  std::vector<JournalEntry> entries = Entries();
  ASSERT_EQ(entries.back().kind, EntryKind::Applied);
  entries.pop_back();
  WriteFileBytes("JOURNAL.DAT", JournalOf(entries));
}

// The journal cut after its first count entries.
void KeepEntries(std::size_t count) {
  std::vector<JournalEntry> entries = Entries();
  ASSERT_GE(entries.size(), count);
  entries.resize(count);
  WriteFileBytes("JOURNAL.DAT", JournalOf(entries));
}

// The files left in a state that the journal's last, unconfirmed change
// cannot have left; the case prepares the directory.
struct ForeignState {
  const char* what;
  std::function<void()> make;
};

void PrintTo(const ForeignState& state, std::ostream* out) { *out << state.what; }

const std::vector<ForeignState>& ForeignStates() {
  static const std::vector<ForeignState> states = {
      {"two maps made, the journal cut short after the first",
       [] {
         RunKeysOnly(" <Enter><Right><Enter>");
         KeepEntries(1);  // the making of map 1, with no mark
       }},
      {"a kill before the mark of a new map, then a five-map world copied in",
       [] {
         PutDataFiles({WorldWithMaps(1), NumberedMaps(1)});
         RunKeysOnly(" <Right><Enter>");
         DropTheLastMark();
         WriteFileBytes("WORLD.DAT", WorldWithMaps(5));
         WriteFileBytes("MAP.DAT", NumberedMaps(5));
       }},
      {"painted, MAP.DAT backed up, painted more, a kill, the backup back",
       [] {
         PutDataFiles({WorldWithMaps(2), NumberedMaps(2)});
         RunKeysOnly(" <Enter>w");
         const Bytes backup = ReadFileBytes("MAP.DAT");
         RunKeysOnly(" <Enter>rf");
         DropTheLastMark();
         WriteFileBytes("MAP.DAT", backup);
       }},
      {"a journal cut short in the middle of a map's history",
       [] {
         PutDataFiles({WorldWithMaps(2), NumberedMaps(2)});
         RunKeysOnly(" <Enter>wrf");
         KeepEntries(3);  // water, its mark, rocky
       }},
      {"another world's journal",
       [] {
         PutDataFiles({WorldWithMaps(2), Joined(EncodeMap(GrassMap()), EncodeMap(GrassMap()))});
         RunKeysOnly(" <Enter>w");
         DropTheLastMark();
         const Bytes other = ReadFileBytes("JOURNAL.DAT");
         PutDataFiles({WorldWithMaps(2), NumberedMaps(2)});
         WriteFileBytes("JOURNAL.DAT", other);
       }},
      {"entries swapped",
       [] {
         PutDataFiles({WorldWithMaps(2), NumberedMaps(2)});
         RunKeysOnly(" <Enter>wr");
         DropTheLastMark();
         const std::vector<JournalEntry> entries = Entries();  // water, its mark, rocky
         ASSERT_EQ(entries.size(), 3u);
         WriteFileBytes("JOURNAL.DAT", JournalOf({entries[2], entries[1], entries[0]}));
       }},
  };
  return states;
}

class ForeignStateTest : public InTempDir, public testing::WithParamInterface<ForeignState> {};

TEST_P(ForeignStateTest, KeepsTheFilesAndSetsTheJournalAside) {
  GetParam().make();
  ASSERT_FALSE(HasFatalFailure());
  const DataFiles files = ReadDataFiles();
  const Bytes journal = ReadFileBytes("JOURNAL.DAT");

  const CheckOutput checked = Check();
  EXPECT_NE(checked.code, 2) << checked.err;
  EXPECT_NE(checked.err.find("changed outside the editor"), std::string::npos) << checked.err;
  EXPECT_NE(checked.err.find("JOURNAL.OLD"), std::string::npos) << checked.err;

  RunThen(" ", [] { EXPECT_EQ(MessageLine(), kSetAside); });
  EXPECT_TRUE(ReadDataFiles() == files) << "the data files changed";
  EXPECT_EQ(ReadFileBytes("JOURNAL.OLD"), journal);
  EXPECT_FALSE(fs::exists("JOURNAL.DAT"));
  // The history starts afresh, in a new journal, and is whole again.
  RunThen(" u", [] { EXPECT_EQ(MessageLine(), "Nothing to undo"); });
  EXPECT_TRUE(ReadDataFiles() == files);
  EXPECT_EQ(Check().err, "");
}

INSTANTIATE_TEST_SUITE_P(UnconfirmedChanges, ForeignStateTest, testing::ValuesIn(ForeignStates()),
                         [](const testing::TestParamInfo<ForeignState>& param) {
                           std::string name;
                           for (const char* c = param.param.what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                           }
                           return name;
                         });

// A journal set aside keeps its name's place: the next one takes a number.
TEST_F(InTempDir, ASecondJournalSetAsideTakesTheNextFreeName) {
  const ForeignState& state = ForeignStates()[3];
  state.make();
  RunKeysOnly(" ");
  const Bytes first = ReadFileBytes("JOURNAL.OLD");
  state.make();
  WriteFileBytes("JOURNAL.OLD", first);
  WriteFileBytes("JOURNAL.001", {'x'});
  const Bytes second = ReadFileBytes("JOURNAL.DAT");
  RunThen(" ", [] {
    EXPECT_EQ(MessageLine(),
              "The files were changed outside the editor: the journal is kept as JOURNAL.002");
  });
  EXPECT_EQ(ReadFileBytes("JOURNAL.OLD"), first);
  EXPECT_EQ(ReadFileBytes("JOURNAL.002"), second);
}

// A change that recovery finds whole is marked so at once: an unconfirmed
// change does not wait in the journal for the files to change under it.
TEST_F(InTempDir, AChangeFoundWholeGetsItsMark) {
  PutDataFiles({WorldWithMaps(1), NumberedMaps(1)});
  RunKeysOnly(" <Right><Enter>");
  DropTheLastMark();
  const DataFiles made = ReadDataFiles();
  RunThen(" ", [] { EXPECT_EQ(MessageLine(), ""); });
  EXPECT_EQ(Entries().back().kind, EntryKind::Applied);
  EXPECT_TRUE(ReadDataFiles() == made);
  // A backup copied in now is the next undo's business, and no start's.
  WriteFileBytes("WORLD.DAT", WorldWithMaps(5));
  WriteFileBytes("MAP.DAT", NumberedMaps(5));
  RunThen(" ", [] { EXPECT_EQ(MessageLine(), ""); });
  EXPECT_TRUE(ReadDataFiles() == (DataFiles{WorldWithMaps(5), NumberedMaps(5)}));
  RunThen(" <Enter>qu", [] {
    EXPECT_EQ(MessageLine(), "Changed outside the editor: the history of maps made is dropped");
  });
  EXPECT_TRUE(ReadDataFiles() == (DataFiles{WorldWithMaps(5), NumberedMaps(5)}));
}

// A long journal that ends confirmed is read only after the first frame;
// one whose last change waits for its mark is settled before it.
TEST_F(InTempDir, AChangeLeftUnconfirmedIsSettledBeforeTheFirstFrame) {
  PutDataFiles({WorldWithMaps(1), NumberedMaps(1)});
  RunKeysOnly(" <Right><Enter>");
  DropTheLastMark();
  RunThen("", [] {
    EXPECT_EQ(Entries().back().kind, EntryKind::Applied) << "marked while the about screen waits";
  });
}

// A full disk stops the append of a change's entry part way; the files
// were not touched, and the next start says so rather than count bytes.
TEST_F(InTempDir, AChangeCutShortByAFullDiskIsNamedAsSuch) {
  PutDataFiles({WorldWithMaps(2), NumberedMaps(2)});
  RunKeysOnly(" <Enter>w");
  const DataFiles watered = ReadDataFiles();
  const Bytes journal = ReadFileBytes("JOURNAL.DAT");
  RunKeysOnly(" <Enter>r");
  const Bytes next = ReadFileBytes("JOURNAL.DAT");
  Bytes cut(next.begin(), next.begin() + static_cast<long>(journal.size() + 19));
  WriteFileBytes("JOURNAL.DAT", cut);
  WriteFileBytes("MAP.DAT", *watered.maps);
  RunThen(" ", [] {
    EXPECT_EQ(MessageLine(), "The last change did not reach the disk: it is not in the history");
  });
  RunThen(" <Enter>u", [] { EXPECT_EQ(MessageLine(), "Undone: water (0 more)"); });
  EXPECT_TRUE(ReadDataFiles() == (DataFiles{WorldWithMaps(2), NumberedMaps(2)}));
}

// Entries whose checksums hold, made to harm the files: a map's history
// that writes WORLD.DAT, a MAP.DAT made 512 GB, a change with no label.
// Each is left out with a notice; the files keep every byte and nothing
// undoes it.
TEST_F(InTempDir, CraftedEntriesAreNeverAppliedNorUndone) {
  struct Case {
    const char* what;
    std::function<void(JournalEntry&)> craft;
    std::string undo_keys;
  };
  const Case cases[] = {
      {"a map's history writing WORLD.DAT",
       [](JournalEntry& e) {
         for (journal::ChangedRange& range : e.ranges) range.file = journal::DataFile::World;
       },
       " <Enter>u"},
      {"MAP.DAT made 512 GB",
       [](JournalEntry& e) {
         e.history = journal::kWorldHistory;
         e.sizes_after[1] = std::uint64_t{512} << 30;
       },
       " u"},
      {"a change with no label", [](JournalEntry& e) { e.label.clear(); }, " <Enter>u"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutDataFiles({WorldWithMaps(2), NumberedMaps(2)});
    RunKeysOnly(" <Enter>w");
    std::vector<JournalEntry> entries = Entries();  // water and its mark
    ASSERT_EQ(entries.size(), 2u);
    c.craft(entries[0]);
    for (bool confirmed : {true, false}) {
      SCOPED_TRACE(confirmed ? "confirmed" : "the last change, unconfirmed");
      std::vector<JournalEntry> laid = entries;
      if (!confirmed) laid.pop_back();
      WriteFileBytes("JOURNAL.DAT", JournalOf(laid));
      const DataFiles before = ReadDataFiles();
      RunThen(" ", [] { EXPECT_EQ(MessageLine().substr(0, 24), "The journal is damaged: "); });
      RunThen(c.undo_keys, [] { EXPECT_EQ(MessageLine(), "Nothing to undo"); });
      EXPECT_TRUE(ReadDataFiles() == before);
      EXPECT_EQ(fs::file_size("MAP.DAT"), before.maps->size());
    }
  }
}

}  // namespace
