// Undo and redo through the whole program: u and U in the map editor (per
// map) and on the world screen (the making of maps), the message on row 22,
// a history that outlives the run, and journals and files that do not agree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/script.h"
#include "files/step_observer.h"
#include "journal/journal.h"
#include "session/world_session.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

constexpr MapCell kWater{9, 1, 219, 1};
constexpr MapCell kRocky{0, 2, 239, 1};

MapRecord WithCell(MapRecord map, int x, int y, MapCell cell) {
  map.Cell(x, y) = cell;
  return map;
}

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

class HistoryTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    WriteFileBytes("WORLD.DAT", WorldWithMaps(2));
    WriteFileBytes("MAP.DAT", Joined(EncodeMap(GrassMap()), EncodeMap(GrassMap())));
  }
  static Bytes Maps(const MapRecord& first, const MapRecord& second) {
    return Joined(EncodeMap(first), EncodeMap(second));
  }
};

// Counts the flushes of each file while counting is on.
class SyncCounter : public FileStepObserver {
 public:
  SyncCounter() { SetFileStepObserver(this); }
  ~SyncCounter() override { SetFileStepObserver(nullptr); }
  SyncCounter(const SyncCounter&) = delete;
  SyncCounter& operator=(const SyncCounter&) = delete;
  int OnFileStep() override { return 0; }
  void OnFileEvent(const FileEvent& event) override {
    if (counting && event.kind == FileEvent::Kind::Sync) ++of[std::string(event.path)];
  }
  bool counting = false;
  std::map<std::string, int> of;
};

// At every wait, that is whenever the screen is shown, the journal holds no
// change that is not yet wholly on disk.
class KeysThatCheckTheJournal : public ScriptedKeys {
 public:
  Event WaitForEvent(const Screen& screen) override {
    ++waits;
    if (std::filesystem::exists("JOURNAL.DAT")) {
      const journal::JournalContents contents = journal::ReadJournal(ReadFileBytes("JOURNAL.DAT"));
      EXPECT_EQ(journal::UnconfirmedChange(contents), nullptr) << "shown before it is on disk";
    }
    return ScriptedKeys::WaitForEvent(screen);
  }
  int waits = 0;
};

// A paste: the keys typed ahead are made durable together, one flush of
// the journal and one of MAP.DAT, and the screen is shown once, after all of
// them are on disk; each key is still its own undo step.
TEST_F(HistoryTest, KeysTypedAheadAreMadeDurableTogetherEachItsOwnStep) {
  const MapRecord grass = GrassMap();
  const MapRecord watered = WithCell(grass, 1, 1, kWater);
  const MapRecord rocky = WithCell(watered, 2, 1, kRocky);
  RunThen(" <Enter>wu", [] {});  // a journal there to append to
  SyncCounter syncs;
  KeysThatCheckTheJournal script;
  int waits_before = 0;
  PressKeys(script, " <Enter>").Then([&] {
    waits_before = script.waits;
    syncs.counting = true;
  });
  script.TypeAhead("wMr").Then([&] {  // M typed is the arrow right
    syncs.counting = false;
    EXPECT_EQ(script.waits - waits_before, 1) << "the screen shown between the keys";
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), Maps(rocky, grass));
    EXPECT_EQ(syncs.of, (std::map<std::string, int>{{"JOURNAL.DAT", 1}, {"MAP.DAT", 1}}));
    const journal::JournalContents contents = journal::ReadJournal(ReadFileBytes("JOURNAL.DAT"));
    std::vector<journal::EntryKind> kinds;  // after the first run's w, mark, undo, mark
    for (std::size_t i = 4; i < contents.entries.size(); ++i) {
      kinds.push_back(contents.entries[i].kind);
    }
    using enum journal::EntryKind;
    EXPECT_EQ(kinds, (std::vector<journal::EntryKind>{Change, Change, Group, Applied}));
  });
  PressKeys(script, "u").Then([&] {
    EXPECT_EQ(MessageLine(), "Undone: rocky (1 more)");
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), Maps(watered, grass));
  });
  PressKeys(script, "u").Then([&] {
    EXPECT_EQ(MessageLine(), "Undone: water (0 more)");
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), Maps(grass, grass));
  });
  EXPECT_TRUE(RunWithKeys(script).keys_ran_out);
}

// A paste that ends the run: the changes of the keys before the one that
// quits are on disk, each its own step, when the program has ended.
TEST_F(HistoryTest, KeysTypedAheadThatQuitKeepTheirChanges) {
  const MapRecord watered = WithCell(GrassMap(), 1, 1, kWater);
  const MapRecord rocky = WithCell(watered, 2, 1, kRocky);
  ScriptedKeys script;
  PressKeys(script, " <Enter>");
  script.TypeAhead("wMrqq");  // water, right, rocky, back to the world screen, quit
  const RunResult result = RunWithKeys(script);
  EXPECT_FALSE(result.keys_ran_out);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(ReadFileBytes("MAP.DAT"), Maps(rocky, GrassMap()));
  const journal::JournalContents contents = journal::ReadJournal(ReadFileBytes("JOURNAL.DAT"));
  EXPECT_EQ(journal::UnconfirmedChange(contents), nullptr);
  RunThen(" <Enter>u", [] { EXPECT_EQ(MessageLine(), "Undone: rocky (1 more)"); });
}

// Records what the screen and the files hold each time the screen is shown
// between waits.
class KeysThatWatchTheFrames : public ScriptedKeys {
 public:
  void Show(const Screen& screen) override {
    ++shows;
    shown_glyph = screen.At(1, 1).glyph;
    shown_maps = ReadFileBytes("MAP.DAT");
    shown_journal_size = std::filesystem::file_size("JOURNAL.DAT");
  }
  int shows = 0;
  std::uint8_t shown_glyph = 0;
  Bytes shown_maps;
  std::uintmax_t shown_journal_size = 0;
};

// The key that takes the journal past its size waits for its own change
// only: the frame that shows it goes out, change on disk, before the
// journal is written anew.
TEST_F(HistoryTest, TheJournalIsCompactedAfterTheFrameOfTheKeyThatFillsIt) {
  WriteFileBytes("JOURNAL.DAT", JournalOfADroppedHistory());

  KeysThatWatchTheFrames script;
  PressKeys(script, " <Enter>w").Then([&] {
    EXPECT_EQ(script.shows, 1);
    EXPECT_EQ(script.shown_glyph, kWater.glyph);
    EXPECT_EQ(script.shown_maps, Maps(WithCell(GrassMap(), 1, 1, kWater), GrassMap()));
    EXPECT_GT(script.shown_journal_size, std::uintmax_t{8} << 20) << "compacted before the frame";
    EXPECT_LT(std::filesystem::file_size("JOURNAL.DAT"), std::uintmax_t{4096});
  });
  PressKeys(script, "u").Then([] { EXPECT_EQ(MessageLine(), "Undone: water (0 more)"); });
  EXPECT_TRUE(RunWithKeys(script).keys_ran_out);
}

// Each command is one step; undo walks back through them, redo forward, and
// row 22 says what each did until the next key.
TEST_F(HistoryTest, TheMapEditorUndoesAndRedoesOneCommandAtATime) {
  const MapRecord grass = GrassMap();
  const MapRecord watered = WithCell(grass, 1, 1, kWater);
  const MapRecord rocky = WithCell(watered, 2, 1, kRocky);
  MapRecord stamped = rocky;
  stamped.cells.fill(kRocky);

  struct Step {
    const char* keys;
    const char* message;
    MapRecord map;
  };
  const std::vector<Step> steps = {
      {" <Enter>w<Right>r", "", rocky},
      {"cSY", "", stamped},  // copy the rocky cell, stamp it everywhere
      {"u", "Undone: stamp all (2 more)", rocky},
      {"u", "Undone: rocky (1 more)", watered},
      {"U", "Redone: rocky (1 more)", rocky},
      {"<Left>", "", rocky},  // the next key clears the message
      {"uu", "Undone: water (0 more)", grass},
      {"u", "Nothing to undo", grass},
      {"UU", "Redone: rocky (1 more)", rocky},
      {"UU", "Nothing to redo", stamped},
  };
  ScriptedKeys script;
  for (const Step& step : steps) {
    PressKeys(script, step.keys).Then([&step, &grass] {
      SCOPED_TRACE(step.keys);
      EXPECT_EQ(MessageLine(), step.message);
      EXPECT_TRUE(ReadFileBytes("MAP.DAT") == Maps(step.map, grass));
      // The map on screen is the map on disk.
      for (int x = 1; x <= 2; ++x) {
        EXPECT_EQ(TheScreen().At(x, 1).glyph, step.map.Cell(x, 1).glyph) << x;
      }
    });
  }
  EXPECT_TRUE(RunWithKeys(script).keys_ran_out);
}

// A new change after undos ends the redos; a commit that changes nothing
// (copying a cell) is no step.
TEST_F(HistoryTest, ANewChangeEndsTheRedosAndNoChangeIsNoStep) {
  RunThen(" <Enter>wucU", [] { EXPECT_EQ(MessageLine(), "Redone: water (0 more)"); });
  RunThen(" <Enter>u<Right>ru", [] { EXPECT_EQ(MessageLine(), "Undone: rocky (0 more)"); });
  RunThen(" <Enter>U", [] { EXPECT_EQ(MessageLine(), "Redone: rocky (0 more)"); });
}

// Each map has its own history, and it outlives leaving the map and the run.
TEST_F(HistoryTest, EachMapKeepsItsOwnHistoryAcrossRuns) {
  RunThen(" <Enter>wq<Down><Enter><Right>rq", [] {});
  RunThen(" <Enter>u", [] {
    EXPECT_EQ(MessageLine(), "Undone: water (0 more)");
    EXPECT_TRUE(ReadFileBytes("MAP.DAT") == Maps(GrassMap(), WithCell(GrassMap(), 2, 1, kRocky)));
  });
  RunThen(" <Down><Enter>uu", [] {
    EXPECT_EQ(MessageLine(), "Nothing to undo");
    EXPECT_TRUE(ReadFileBytes("MAP.DAT") == Maps(GrassMap(), GrassMap()));
  });
}

// u on the world screen takes back the making of the last map made: the
// position is empty again and the record, the file's last, is gone; U makes
// it again, with what was painted on it meanwhile.
TEST_F(HistoryTest, TheWorldScreenUndoesTheMakingOfMaps) {
  std::filesystem::remove("MAP.DAT");
  WriteFileBytes("WORLD.DAT", Bytes(3200, 0));
  const Bytes one_map = WorldBytes({{1, 1, 1}});
  const Bytes two_maps = WorldBytes({{1, 1, 1}, {2, 1, 2}});
  const MapRecord painted = WithCell(GrassMap(), 1, 1, kWater);

  RunThen(" <Enter><Right><Enter><Enter>wq",
          [&] { EXPECT_EQ(ReadFileBytes("WORLD.DAT"), two_maps); });
  RunThen(" u", [&] {
    EXPECT_EQ(MessageLine(), "Undone: new map 2 (1 more)");
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), one_map);
    EXPECT_TRUE(ReadFileBytes("MAP.DAT") == EncodeMap(GrassMap()));
    EXPECT_EQ(TheScreen().At(2, 1).attribute >> 4, 1) << "the position is blue again";
  });
  RunThen(" u", [&] {
    EXPECT_EQ(MessageLine(), "Undone: new map 1 (0 more)");
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), Bytes(3200, 0));
    EXPECT_FALSE(std::filesystem::exists("MAP.DAT")) << "as before the first map";
  });
  RunThen(" UU", [&] {
    EXPECT_EQ(MessageLine(), "Redone: new map 2 (0 more)");
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), two_maps);
    EXPECT_TRUE(ReadFileBytes("MAP.DAT") == Joined(EncodeMap(GrassMap()), EncodeMap(painted)));
  });
  // The map painted after it was made still undoes its own paint.
  RunThen(" <Right><Enter>u", [&] {
    EXPECT_EQ(MessageLine(), "Undone: water (0 more)");
    EXPECT_TRUE(ReadFileBytes("MAP.DAT") == Joined(EncodeMap(GrassMap()), EncodeMap(GrassMap())));
  });
}

// An undo or redo in one map puts back that map's bytes only: the maps made
// since the step, or whose making was undone since, stay as they are.
TEST_F(HistoryTest, AStepOfOneMapLeavesTheMapsMadeSince) {
  const MapRecord watered = WithCell(GrassMap(), 1, 1, kWater);
  RunThen(" <Enter>wq<Right><Enter><Left><Enter>u", [&] {
    EXPECT_EQ(MessageLine(), "Undone: water (0 more)");
    EXPECT_TRUE(ReadFileBytes("MAP.DAT") ==
                Joined(Maps(GrassMap(), GrassMap()), EncodeMap(GrassMap())))
        << "map 3, made after the water, is still there";
  });
  RunThen(" <Right>u<Left><Enter>U", [&] {
    EXPECT_EQ(MessageLine(), "Redone: water (0 more)");
    EXPECT_TRUE(ReadFileBytes("MAP.DAT") == Maps(watered, GrassMap()))
        << "map 3, whose making was undone, does not come back";
  });
  EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldWithMaps(2));
}

// The world screen's history is stale once another program changed the
// grid anywhere: here it named the last map made at a second position too,
// which the undo of its making would leave naming no record.
TEST_F(HistoryTest, AWorldChangedOutsideDropsTheWorldScreensHistory) {
  RunThen(" <Right><Enter>", [] {});
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}, {1, 2, 2}, {2, 1, 3}, {5, 5, 3}}));
  const DataFiles before = ReadDataFiles();
  RunThen(" u", [] {
    EXPECT_EQ(MessageLine(), "Changed outside the editor: the history of maps made is dropped");
  });
  EXPECT_TRUE(ReadDataFiles() == before);
}

// A map made in place of one whose making was undone starts with no history.
TEST_F(HistoryTest, ANewMapOfAnUndoneNumberHasNoHistory) {
  RunThen(" <Right><Right><Enter><Enter>wqu<Down><Enter><Enter>u", [] {
    EXPECT_EQ(MessageLine(), "Nothing to undo");
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), WorldBytes({{1, 1, 1}, {1, 2, 2}, {3, 2, 3}}));
  });
}

// Journals that are cut short, damaged, foreign or unreadable, and files
// that changed behind the journal's back: the editor starts, says so once
// on row 22, keeps what it can and writes nothing it cannot vouch for.
TEST_F(HistoryTest, StaleAndCorruptJournalsNeverHarmTheWorld) {
  const MapRecord watered = WithCell(GrassMap(), 1, 1, kWater);
  const MapRecord rocky = WithCell(watered, 1, 1, kRocky);
  const Bytes edited = Maps(rocky, GrassMap());
  struct Case {
    const char* what;
    std::function<void()> spoil;  // done to the files after water, then rocky
    const char* notice;           // on row 22 once the world screen shows
    const char* after_undo;       // row 22 after u in map 1
    Bytes maps_after;             // MAP.DAT after that u
  };
  const auto journal = [] { return ReadFileBytes("JOURNAL.DAT"); };
  const auto stale = "Changed outside the editor: the history of map 1 is dropped";
  const Case cases[] = {
      {"whole", [] {}, "", "Undone: rocky (1 more)", Maps(watered, GrassMap())},
      {"deleted", [] { std::filesystem::remove("JOURNAL.DAT"); }, "", "Nothing to undo", edited},
      {"cut short in its last mark",
       [&] {
         Bytes bytes = journal();
         bytes.resize(bytes.size() - 5);
         WriteFileBytes("JOURNAL.DAT", bytes);
       },
       "The journal is damaged: ", "Undone: rocky (1 more)", Maps(watered, GrassMap())},
      {"the last change's entry damaged",
       [&] {
         Bytes bytes = journal();
         const journal::JournalContents read = journal::ReadJournal(bytes);
         // The entries: water, its mark, rocky, its mark; rocky's ends before the last mark.
         const std::size_t mark = journal::EncodeEntry(read.entries.back()).size();
         bytes[bytes.size() - mark - 20] ^= 0x10;
         WriteFileBytes("JOURNAL.DAT", bytes);
       },
       "The journal is damaged: ", stale, edited},
      {"foreign",
       [] {
         WriteFileBytes("JOURNAL.DAT", {'h', 'e', 'l', 'l', 'o', '\n'});
       },
       "JOURNAL.DAT is not a journal: no history; a new one is started", "Nothing to undo", edited},
      {"far too large to be a journal, and sparse",
       [] { std::filesystem::resize_file("JOURNAL.DAT", std::uintmax_t{64} << 30); },
       "JOURNAL.DAT is not a journal: no history; a new one is started", "Nothing to undo", edited},
      {"unreadable",
       [] {
         std::filesystem::remove("JOURNAL.DAT");
         std::filesystem::create_directory("JOURNAL.DAT");
       },
       "JOURNAL.DAT does not open (error 005): no history", "Nothing to undo", edited},
      {"MAP.DAT changed by another program",
       [&] { WriteFileBytes("MAP.DAT", Maps(WithCell(rocky, 5, 5, kWater), GrassMap())); }, "",
       stale, Maps(WithCell(rocky, 5, 5, kWater), GrassMap())},
      {"the files back from a backup",
       [] { WriteFileBytes("MAP.DAT", Maps(GrassMap(), GrassMap())); }, "", stale,
       Maps(GrassMap(), GrassMap())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutDataFiles({WorldWithMaps(2), Maps(GrassMap(), GrassMap())});
    RunThen(" <Enter>wrq", [] {});
    c.spoil();
    const Bytes world = ReadFileBytes("WORLD.DAT");
    ScriptedKeys script;
    bool reached = false;
    script.Char(' ').Then([&c] {
      EXPECT_EQ(MessageLine().substr(0, std::string(c.notice).size()), c.notice);
      EXPECT_EQ(MessageLine().empty(), std::string(c.notice).empty());
    });
    PressKeys(script, "<Enter>").Then([] { EXPECT_EQ(MessageLine(), "") << "said once"; });
    PressKeys(script, "u").Then([&] {
      EXPECT_EQ(MessageLine(), c.after_undo);
      EXPECT_TRUE(ReadFileBytes("MAP.DAT") == c.maps_after);
      EXPECT_EQ(ReadFileBytes("WORLD.DAT"), world);
      reached = true;
    });
    RunResult result = RunWithKeys(script);
    EXPECT_TRUE(result.keys_ran_out) << result.report;
    EXPECT_TRUE(reached);
  }
}

// The session keeps where each step's entry lies and reads it back for an
// undo. What it reads there must be that entry: a journal changed in place
// by another program after the start (another entry forged where it was,
// with a checksum of its own; the file cut short), whether or not the run
// has opened it for a change of its own yet, loses the step's history, and
// nothing of what it holds is written to the files.
TEST_F(HistoryTest, AStepWhoseEntryIsNoLongerInTheJournalIsNotUndone) {
  const MapRecord rocky = WithCell(WithCell(GrassMap(), 1, 1, kWater), 1, 1, kRocky);
  // Where rocky's entry lies in the journal, and the entry.
  const auto find_rocky = [](Bytes& bytes) {
    for (const journal::JournalEntry& entry : journal::ReadJournal(bytes).entries) {
      if (entry.label != "rocky") continue;
      const Bytes encoded = journal::EncodeEntry(entry);
      const auto at = std::search(bytes.begin(), bytes.end(), encoded.begin(), encoded.end());
      EXPECT_NE(at, bytes.end());
      return std::pair(at, entry);
    }
    ADD_FAILURE() << "no rocky step";
    return std::pair(bytes.end(), journal::JournalEntry{});
  };
  // Rocky's entry replaced by one of the same length that would put another
  // cell back than water: sound, and fitting the files.
  const auto forged = [&] {
    Bytes bytes = ReadFileBytes("JOURNAL.DAT");
    auto [at, entry] = find_rocky(bytes);
    const std::size_t length = journal::EncodeEntry(entry).size();
    entry.ranges.front().before.front() = 4;  // red where water was blue
    const Bytes replacement = journal::EncodeEntry(entry);
    ASSERT_EQ(replacement.size(), length);
    std::copy(replacement.begin(), replacement.end(), at);
    WriteFileBytes("JOURNAL.DAT", bytes);
  };
  const auto cut = [&] {
    Bytes bytes = ReadFileBytes("JOURNAL.DAT");
    const auto [at, entry] = find_rocky(bytes);
    bytes.resize(static_cast<std::size_t>(at - bytes.begin()) + 20);
    WriteFileBytes("JOURNAL.DAT", bytes);
  };
  struct Case {
    const char* what;
    std::function<void()> spoil;
    const char* keys_before;  // in map 2 first: a change that opens the journal, or none
  };
  const Case cases[] = {
      {"another entry forged in its place", forged, ""},
      {"another entry forged in its place, the journal open", forged, "g"},
      {"cut short in it", cut, ""},
      {"cut short in it, the journal open", cut, "g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutDataFiles({WorldWithMaps(2), Maps(GrassMap(), GrassMap())});
    std::filesystem::remove("JOURNAL.DAT");
    RunThen(" <Enter>wrq<Down><Enter>wq", [] {});
    Bytes maps_spoiled;
    ScriptedKeys script;
    bool reached = false;
    PressKeys(script, std::string(" <Down><Enter>") + c.keys_before + "q<Up><Enter>").Then([&] {
      maps_spoiled = ReadFileBytes("MAP.DAT");
      EXPECT_TRUE(Bytes(maps_spoiled.begin(), maps_spoiled.begin() + kMapRecordSize) ==
                  EncodeMap(rocky));
      c.spoil();
    });
    PressKeys(script, "u").Then([&] {
      EXPECT_EQ(MessageLine(), "Changed outside the editor: the history of map 1 is dropped");
      EXPECT_TRUE(ReadFileBytes("MAP.DAT") == maps_spoiled);
    });
    PressKeys(script, "u").Then([&] {
      EXPECT_EQ(MessageLine(), "Nothing to undo");
      reached = true;
    });
    RunResult result = RunWithKeys(script);
    EXPECT_TRUE(result.keys_ran_out) << result.report;
    EXPECT_TRUE(reached);
  }
}

// A damaged journal is written anew at the run's first change with its
// sound entries alone, so the steps after the damage move: each undo after
// that still finds its step where it now lies. One whose sound stretches
// were changed by another program meanwhile is not copied: its history goes.
TEST_F(HistoryTest, AJournalWrittenAnewKeepsItsStepsWhereTheyNowLie) {
  const MapRecord grass = GrassMap();
  const auto damaged_after_the_first_step = [] {
    Bytes bytes = ReadFileBytes("JOURNAL.DAT");
    const journal::JournalContents read = journal::ReadJournal(bytes);
    std::size_t at = journal::kHeaderSize;
    for (std::size_t i = 0; i < 2; ++i) at += journal::EncodeEntry(read.entries[i]).size();
    bytes.insert(bytes.begin() + static_cast<long>(at), {'O', 'L', 'M', 'J', 1, 2, 3});
    WriteFileBytes("JOURNAL.DAT", bytes);
  };
  RunThen(" <Enter>w<Right>r<Right>wq", [] {});
  damaged_after_the_first_step();
  RunThen(" <Enter>uuu", [&] {
    EXPECT_EQ(MessageLine(), "Undone: water (0 more)");
    EXPECT_TRUE(ReadFileBytes("MAP.DAT") == Maps(grass, grass));
  });

  PutDataFiles({WorldWithMaps(2), Maps(grass, grass)});
  std::filesystem::remove("JOURNAL.DAT");
  RunThen(" <Enter>w<Right>r<Right>wq", [] {});
  damaged_after_the_first_step();
  ScriptedKeys script;
  bool reached = false;
  PressKeys(script, " ").Then([] {
    Bytes bytes = ReadFileBytes("JOURNAL.DAT");
    for (std::size_t at = bytes.size() / 2; at < bytes.size(); ++at) bytes[at] ^= 0x5A;
    WriteFileBytes("JOURNAL.DAT", bytes);
  });
  PressKeys(script, "<Down><Enter>w").Then([] {
    const journal::JournalContents now = journal::ReadJournal(ReadFileBytes("JOURNAL.DAT"));
    EXPECT_EQ(now.damaged_bytes, 0u);
    EXPECT_EQ(journal::BuildHistories(now.entries).count(1), 0u) << "nothing of it copied";
  });
  const MapRecord painted =
      WithCell(WithCell(WithCell(grass, 1, 1, kWater), 2, 1, kRocky), 3, 1, kWater);
  PressKeys(script, "q<Up><Enter>u").Then([&] {
    EXPECT_EQ(MessageLine(), "Nothing to undo");
    EXPECT_TRUE(ReadFileBytes("MAP.DAT") == Maps(painted, WithCell(grass, 1, 1, kWater)));
    reached = true;
  });
  RunResult result = RunWithKeys(script);
  EXPECT_TRUE(result.keys_ran_out) << result.report;
  EXPECT_TRUE(reached);
}

// A journal that cannot be written ends the run at the first change with
// the file layer's error, before either data file is touched.
// A FIFO in its place is refused at once, never waited on.
TEST_F(HistoryTest, AJournalThatCannotBeWrittenEndsTheRunAndKeepsTheFiles) {
  const DataFiles before = ReadDataFiles();
  for (bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a directory");
    std::filesystem::remove_all("JOURNAL.DAT");
    if (fifo) {
      ASSERT_EQ(::mkfifo("JOURNAL.DAT", 0600), 0);
    } else {
      std::filesystem::create_directory("JOURNAL.DAT");
    }
    ScriptedKeys script;
    PressKeys(script, " <Enter>w");
    const RunResult result = RunWithKeys(script);
    EXPECT_EQ(result.exit_code, 5) << result.report;
    EXPECT_TRUE(ReadDataFiles() == before);
  }
}

// A journal kept elsewhere through a link is written where the link leads,
// and the link stays.
TEST_F(HistoryTest, AJournalBehindALinkIsKeptWhereTheLinkLeads) {
  RunThen(" <Enter>w", [] {});
  std::filesystem::create_directory("kept");
  std::filesystem::rename("JOURNAL.DAT", "kept/journal.bin");
  std::filesystem::create_symlink("kept/journal.bin", "JOURNAL.DAT");
  RunThen(" <Enter><Right>r", [] {});  // the first write of a run opens the journal
  RunThen(" <Enter>uu", [] { EXPECT_EQ(MessageLine(), "Undone: water (0 more)"); });
  EXPECT_TRUE(std::filesystem::is_symlink("JOURNAL.DAT"));
  EXPECT_EQ(std::filesystem::read_symlink("JOURNAL.DAT"), "kept/journal.bin");
}

// A link in the journal's place that leads to a file that is no journal
// is replaced itself: the file it leads to is never written.
TEST_F(HistoryTest, ALinkToAFileThatIsNoJournalIsReplacedNotFollowed) {
  const Bytes precious = {'k', 'e', 'e', 'p', '\n'};
  WriteFileBytes("precious", precious);
  std::filesystem::create_symlink("precious", "JOURNAL.DAT");
  RunThen(" ", [] {
    EXPECT_EQ(MessageLine(),
              "JOURNAL.DAT links to a file that is no journal: a new one replaces the link");
  });
  RunThen(" <Enter>w", [] {});
  EXPECT_EQ(ReadFileBytes("precious"), precious);
  EXPECT_FALSE(std::filesystem::is_symlink("JOURNAL.DAT"));
  EXPECT_FALSE(std::filesystem::exists("JOURNAL.TMP"));
  RunThen(" <Enter>u", [] { EXPECT_EQ(MessageLine(), "Undone: water (0 more)"); });
}

// Past its size limit the journal is compacted, and at least the last
// 1000 changes can still be undone.
TEST_F(HistoryTest, ACompactedJournalKeepsTheLastThousandSteps) {
  // Each stamp all of a map that differs in every cell keeps 6400 bytes in
  // the journal: 1400 of them pass its limit of 8 MiB.
  std::string keys = " <Enter>";
  for (int i = 0; i < 700; ++i) keys += "wcSYgcSY";
  std::uintmax_t largest = 0;
  ScriptedKeys script;
  PressKeys(script, keys).Then([&largest] { largest = std::filesystem::file_size("JOURNAL.DAT"); });
  PressKeys(script, "u").Then([] {
    const std::string message = MessageLine();
    ASSERT_EQ(message.substr(0, 18), "Undone: stamp all ");
    EXPECT_GE(std::stoi(message.substr(19)), 999) << message;
  });
  EXPECT_TRUE(RunWithKeys(script).keys_ran_out);
  EXPECT_LE(largest, std::uintmax_t{8} << 20);
}

}  // namespace
