// Several editors in one world: sessions of different authors over one
// directory in one process. Their commit locks belong to open files, so
// they exclude each other here as they would in two processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/files.h"
#include "files/step_observer.h"
#include "journal/journal.h"
#include "session/world_session.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

constexpr MapCell kWater{9, 1, 219, 1};
constexpr MapCell kRocky{0, 2, 239, 1};
constexpr MapCell kLava{12, 4, 176, 0};
const MapCell kGrass = GrassMap().Cell(1, 1);

MapCell CellOnDisk(int number, int x, int y) {
  return DecodeMap(ReadFileBytes("MAP.DAT"), number).Cell(x, y);
}

int NumberOnDisk(int x, int y) {
  const Bytes world = ReadFileBytes("WORLD.DAT");
  const std::size_t at = WorldGrid::Index(x, y) * 2;
  return world[at] | world[at + 1] << 8;
}

// One key of an author: the map read as the key found it, one cell
// changed, the commit; then the event is over.
bool Paint(WorldSession& session, int number, Position cell, const MapCell& value,
           const MapRecord& read) {
  MapRecord after = read;
  after.Cell(cell.x, cell.y) = value;
  const bool done = session.CommitMap(number, read, after, "paint");
  session.ForgetReads();
  return done;
}

bool Paint(WorldSession& session, int number, Position cell, const MapCell& value) {
  const MapRecord read = session.Map(number);
  return Paint(session, number, cell, value, read);
}

class SharedWorldTest : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    PutDataFiles({WorldWithMaps(2), Joined(EncodeMap(GrassMap()), EncodeMap(GrassMap()))});
    for (WorldSession* session : {&ann_, &bob_, &cid_}) session->Recover();
  }
  WorldSession ann_{"ann"}, bob_{"bob"}, cid_{"cid"};
};

// Each commit is made against the files as they are under the lock: a map
// that bob read before ann's key keeps ann's cell when bob's goes in.
TEST_F(SharedWorldTest, TwoAuthorsPaintingOneMapKeepBothCellsAndTheLaterWinsOnOne) {
  const MapRecord bob_read = bob_.Map(1);
  bob_.ForgetReads();
  ASSERT_TRUE(Paint(ann_, 1, {1, 1}, kWater));
  ASSERT_TRUE(Paint(bob_, 1, {2, 1}, kRocky, bob_read));
  EXPECT_EQ(CellOnDisk(1, 1, 1), kWater) << "bob's stale read did not write ann's cell back";
  EXPECT_EQ(CellOnDisk(1, 2, 1), kRocky);

  ASSERT_TRUE(Paint(bob_, 1, {1, 1}, kLava));
  EXPECT_EQ(CellOnDisk(1, 1, 1), kLava) << "the later commit wins";
  EXPECT_EQ(ann_.Map(1).Cell(1, 1), kLava) << "and the other session reads what it left";
}

TEST_F(SharedWorldTest, NewMapsAtOnceGetTheirOwnNumbersAndAFilledPositionIsRefused) {
  // Both looked at the world before either made a map.
  EXPECT_EQ(ann_.MapNumberAt({5, 5}), 0);
  EXPECT_EQ(bob_.MapNumberAt({5, 5}), 0);
  EXPECT_EQ(ann_.CreateMap({5, 5}), 3);
  EXPECT_EQ(bob_.CreateMap({5, 5}), 0) << "ann filled it meanwhile";
  EXPECT_EQ(bob_.RefusedFor(), "ann");
  EXPECT_EQ(NumberOnDisk(5, 5), 3);
  bob_.ForgetReads();
  EXPECT_EQ(bob_.CreateMap({6, 6}), 4) << "the count read under the lock";
  EXPECT_TRUE(bob_.RefusedFor().empty());
  EXPECT_EQ(NumberOnDisk(6, 6), 4);
  EXPECT_EQ(ReadFileBytes("MAP.DAT").size(), 4 * kMapRecordSize);
}

// A change decided from what was read before another author's delete or
// cut is refused whole, naming them, and writes nothing.
TEST_F(SharedWorldTest, ChangesDecidedBeforeAnotherAuthorsDeleteOrCutAreRefused) {
  const MapRecord bob_read = bob_.Map(2);
  const int bob_count = bob_.MapCount();
  bob_.ForgetReads();
  WorldChange remove;  // ann deletes map 2, the last: its record and its position
  remove.label = "delete map 2";
  SetMapCount(remove, 1);
  SetWorldNumber(remove, {1, 2}, 0);
  ASSERT_TRUE(ann_.Commit(remove));
  ann_.ForgetReads();
  const DataFiles after_delete = ReadDataFiles();

  MapRecord painted = bob_read;
  painted.Cell(3, 3) = kWater;
  EXPECT_FALSE(bob_.CommitMap(2, bob_read, painted, "paint")) << "map 2 is gone";
  EXPECT_EQ(bob_.RefusedFor(), "ann");
  bob_.ForgetReads();
  WorldChange copy;  // a copy as map count + 1, decided from the count before
  copy.label = "copy of map 1";
  SetMapRecord(copy, bob_count + 1, GrassMap());
  SetMapCount(copy, bob_count + 1);
  SetWorldNumber(copy, {9, 9}, bob_count + 1);
  bob_.MapCount();
  ann_.Commit([] {
    WorldChange cut;
    cut.label = "cut map 1";
    SetWorldNumber(cut, {1, 1}, 0);
    return cut;
  }());
  ann_.ForgetReads();
  EXPECT_FALSE(bob_.Commit(copy)) << "ann cut a map meanwhile";
  EXPECT_EQ(bob_.RefusedFor(), "ann");
  EXPECT_EQ(ReadDataFiles().maps, after_delete.maps) << "nothing of either refusal written";
  EXPECT_EQ(NumberOnDisk(9, 9), 0);
  bob_.ForgetReads();
  EXPECT_TRUE(Paint(bob_, 1, {3, 3}, kWater)) << "read afresh, the next key goes in";
}

TEST_F(SharedWorldTest, EachAuthorUndoesOnlyTheirOwnAndIsToldWhoChangedAStepSince) {
  ASSERT_TRUE(Paint(ann_, 1, {1, 1}, kWater));
  ASSERT_TRUE(Paint(bob_, 1, {2, 1}, kRocky));
  const StepResult ann_undo = ann_.Undo(1);
  EXPECT_EQ(ann_undo.outcome, StepResult::Outcome::Done);
  EXPECT_EQ(CellOnDisk(1, 1, 1), kGrass);
  EXPECT_EQ(CellOnDisk(1, 2, 1), kRocky) << "bob's cell stays";
  EXPECT_EQ(ann_.Undo(1).outcome, StepResult::Outcome::NothingToDo);
  ann_.ForgetReads();

  // bob's step, then ann over the same cell: bob's undo would take ann's away.
  ASSERT_TRUE(Paint(bob_, 1, {3, 1}, kLava));
  ASSERT_TRUE(Paint(ann_, 1, {3, 1}, kWater));
  const DataFiles before = ReadDataFiles();
  const StepResult refused = bob_.Undo(1);
  EXPECT_EQ(refused.outcome, StepResult::Outcome::ChangedByOther);
  EXPECT_EQ(refused.changed_by, "ann");
  EXPECT_EQ(ReadDataFiles(), before) << "nothing written";
  bob_.ForgetReads();
  ASSERT_EQ(ann_.Undo(1).outcome, StepResult::Outcome::Done);
  ann_.ForgetReads();
  EXPECT_EQ(CellOnDisk(1, 3, 1), kLava) << "ann's undo puts bob's cell back";

  // Across quitting: the refused step stays out of bob's history, and the
  // one before it can still be undone.
  WorldSession bob_again("bob");
  bob_again.Recover();
  EXPECT_EQ(bob_again.Undo(1).outcome, StepResult::Outcome::Done) << "the history stayed usable";
  EXPECT_EQ(CellOnDisk(1, 2, 1), kGrass);
  EXPECT_EQ(CellOnDisk(1, 3, 1), kLava) << "the refused step stays in the files";
  EXPECT_EQ(bob_again.Undo(1).outcome, StepResult::Outcome::NothingToDo);
}

// What another author wrote over a step is theirs, even when it came back
// to the bytes the step left: undoing the step would take it away.
TEST_F(SharedWorldTest, AStepAnotherAuthorPaintedOverIsNotUndoneWhatItHoldsNow) {
  ASSERT_TRUE(Paint(ann_, 1, {1, 1}, kWater));
  ASSERT_TRUE(Paint(ann_, 1, {2, 1}, kRocky));
  ASSERT_TRUE(Paint(bob_, 1, {2, 1}, kLava));
  ASSERT_TRUE(Paint(bob_, 1, {2, 1}, kRocky));
  ann_.ForgetReads();
  const StepResult refused = ann_.Undo(1);
  EXPECT_EQ(refused.outcome, StepResult::Outcome::ChangedByOther);
  EXPECT_EQ(refused.changed_by, "bob");
  EXPECT_EQ(CellOnDisk(1, 2, 1), kRocky) << "bob's cell stays";
  ann_.ForgetReads();
  EXPECT_EQ(ann_.Undo(1).outcome, StepResult::Outcome::Done) << "the step before it goes";
  EXPECT_EQ(CellOnDisk(1, 1, 1), kGrass);
  EXPECT_EQ(CellOnDisk(1, 2, 1), kRocky);
}

TEST_F(SharedWorldTest, CatchingUpTellsTheOtherAuthorsChangesOnce) {
  std::vector<WorldNews> heard;
  ann_.Subscribe([&heard](const WorldNews& news) { heard.push_back(news); });
  EXPECT_FALSE(ann_.CatchUp()) << "nothing yet";
  ASSERT_TRUE(Paint(bob_, 2, {4, 7}, kWater));
  EXPECT_EQ(cid_.CreateMap({8, 1}), 3);
  cid_.ForgetReads();

  ASSERT_TRUE(ann_.CatchUp());
  ASSERT_EQ(heard.size(), 1u);
  std::vector<TouchedCell> of_map_2;
  for (const TouchedCell& cell : heard[0].cells) {
    if (cell.map == 2) of_map_2.push_back(cell);
  }
  EXPECT_EQ(of_map_2, (std::vector<TouchedCell>{{2, {4, 7}}}));
  EXPECT_EQ(heard[0].positions, (std::vector<Position>{{8, 1}}));
  EXPECT_TRUE(heard[0].map_count_changed);
  EXPECT_FALSE(ann_.CatchUp()) << "told once";
  EXPECT_EQ(heard.size(), 1u);
  ann_.ForgetReads();
  EXPECT_EQ(ann_.MapCount(), 3);

  // A change of the session's own tells of the others' before it.
  heard.clear();
  ASSERT_TRUE(Paint(bob_, 1, {1, 1}, kLava));
  ASSERT_TRUE(Paint(ann_, 1, {2, 2}, kWater));
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].cells, (std::vector<TouchedCell>{{1, {1, 1}}}));
  EXPECT_EQ(heard[1].cells, (std::vector<TouchedCell>{{1, {2, 2}}}));
}

// The editor of the run is ann's. Another author's change reaches its map
// editor with the files' wake, with no key, and ann's undo of the cell that
// zed painted over says who did.
TEST_F(SharedWorldTest, TheMapEditorShowsAnotherAuthorsChangeAndWordsARefusedUndo) {
  PutDataFiles({WorldWithMaps(1), EncodeMap(GrassMap())});
  const char* user = std::getenv("USER");
  const std::string saved = user != nullptr ? user : "";
  ::setenv("USER", "ann", 1);
  ScriptedKeys script;
  PressKeys(script, " <Enter>w").Then([] {
    WorldSession zed("zed");
    zed.Recover();
    ASSERT_TRUE(Paint(zed, 1, {1, 1}, kLava));
    EXPECT_EQ(TheScreen().At(1, 1).glyph, kWater.glyph) << "not before the wake";
  });
  script.WorldChanged().Then(
      [] { EXPECT_EQ(TheScreen().At(1, 1).glyph, kLava.glyph) << "drawn from the files"; });
  PressKeys(script, "u").Then([] {
    EXPECT_EQ(MessageLine(), "Not undone: zed has changed it since");
    EXPECT_EQ(CellOnDisk(1, 1, 1), kLava);
  });
  EXPECT_TRUE(RunWithKeys(script).keys_ran_out);
  if (user != nullptr) {
    ::setenv("USER", saved.c_str(), 1);
  } else {
    ::unsetenv("USER");
  }
}

// zed deletes map 1 while ann is on map 2: ann's next key, read before the
// lock, is refused and says so; the one after it goes in, on the same map,
// now number 1.
TEST_F(SharedWorldTest, AMapEditAfterAnotherAuthorsDeleteIsRefusedAndSaysSo) {
  PutDataFiles({WorldWithMaps(2), Joined(EncodeMap(GrassMap()), EncodeMap(GrassMap()))});
  ScriptedKeys script;
  PressKeys(script, " <Down><Enter>").Then([] {
    WorldSession zed("zed");
    zed.Recover();
    WorldChange remove;
    remove.label = "delete map 1";
    SetMapRecord(remove, 1, GrassMap());
    SetMapCount(remove, 1);
    SetWorldNumber(remove, {1, 1}, 0);
    SetWorldNumber(remove, {1, 2}, 1);
    ASSERT_TRUE(zed.Commit(remove));
  });
  PressKeys(script, "w").Then([] {
    EXPECT_EQ(MessageLine(), "Not done: zed changed the world meanwhile");
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(GrassMap()));
  });
  PressKeys(script, "w").Then([] { EXPECT_EQ(CellOnDisk(1, 1, 1), kWater); });
  EXPECT_TRUE(RunWithKeys(script).keys_ran_out);
}

// Ends the process at the first file event that stop says is the moment:
// an editor killed mid-change.
class DieAt : public FileStepObserver {
 public:
  explicit DieAt(std::function<bool(const FileEvent&)> stop) : stop_(std::move(stop)) {}
  int OnFileStep() override { return 0; }
  void OnFileEvent(const FileEvent& event) override {
    if (stop_(event)) _exit(9);
  }

 private:
  std::function<bool(const FileEvent&)> stop_;
};

// The disk is full from the first step after the journal's flush on: the
// change's entry is on disk, none of its bytes in place.
class DiskFullAfterJournal : public FileStepObserver {
 public:
  int OnFileStep() override { return full_ ? ENOSPC : 0; }
  void OnFileEvent(const FileEvent& event) override {
    if (event.kind == FileEvent::Kind::Sync && event.path.ends_with("JOURNAL.DAT")) full_ = true;
  }

 private:
  bool full_ = false;
};

// dan paints (5,5) in a process of his own, which ends with the code the
// painting ends it with (9 for a kill by observer).
void PaintsAndEnds(FileStepObserver& observer, int code) {
  const pid_t child = fork();
  if (child == 0) {
    WorldSession dan("dan");
    dan.Recover();
    SetFileStepObserver(&observer);
    try {
      Paint(dan, 1, {5, 5}, kLava);
    } catch (const ProgramExit& exit) {
      _exit(exit.code);  // the run-time error report
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == code) << "dan's run ended mid-change";
}

void KilledWhilePainting(const std::function<bool(const FileEvent&)>& stop) {
  DieAt dies(stop);
  PaintsAndEnds(dies, 9);
}

// Whoever commits next holds the lock that the dead writer held: its half
// change is completed or rolled back as a start after a crash does.
TEST_F(SharedWorldTest, AKilledWritersHalfChangeIsRecoveredByTheNextCommitter) {
  struct Case {
    const char* what;
    std::function<void()> half_change;
    MapCell left;                  // cell (5,5) once recovered
    StepResult::Outcome dan_undo;  // what dan's next run can undo
  };
  const Case cases[] = {
      {"its bytes in MAP.DAT, no Applied mark",
       [] {
         KilledWhilePainting([](const FileEvent& event) {
           return event.kind == FileEvent::Kind::Write && event.path.ends_with("MAP.DAT");
         });
       },
       kLava, StepResult::Outcome::Done},
      {"its entry durable, no byte in place",
       [] {
         KilledWhilePainting([](const FileEvent& event) {
           return event.kind == FileEvent::Kind::Sync && event.path.ends_with("JOURNAL.DAT");
         });
       },
       kGrass, StepResult::Outcome::NothingToDo},
      {"the disk full for its bytes",
       [] {
         DiskFullAfterJournal full;
         PaintsAndEnds(full, io::kDiskWrite);
       },
       kGrass, StepResult::Outcome::NothingToDo},
      {"its entry torn",
       [] {
         WorldSession dan("dan");
         dan.Recover();
         ASSERT_TRUE(Paint(dan, 1, {6, 6}, kRocky));  // a journal, and dan's steps in it
         journal::JournalEntry torn;
         torn.sequence = 99;
         torn.history = 1;
         torn.label = "paint";
         torn.author = "dan";
         const Bytes entry = journal::EncodeEntry(torn);
         const Bytes journal = ReadFileBytes("JOURNAL.DAT");
         WriteFileBytes("JOURNAL.DAT", Joined(journal, Bytes(entry.begin(), entry.begin() + 20)));
       },
       kGrass, StepResult::Outcome::Done},  // its whole step before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PutDataFiles({WorldWithMaps(2), Joined(EncodeMap(GrassMap()), EncodeMap(GrassMap()))});
    WorldSession ann("ann");
    ann.Recover();
    ASSERT_TRUE(Paint(ann, 1, {10, 10}, kWater));  // ann has the journal open
    ASSERT_EQ(ann.Undo(1).outcome, StepResult::Outcome::Done);
    ann.ForgetReads();
    c.half_change();

    ASSERT_TRUE(Paint(ann, 1, {1, 1}, kWater));
    const journal::JournalContents after = journal::ReadJournal(ReadFileBytes("JOURNAL.DAT"));
    EXPECT_EQ(journal::UnconfirmedChange(after), nullptr);
    EXPECT_EQ(after.damaged_bytes, 0u);
    EXPECT_EQ(CellOnDisk(1, 5, 5), c.left);
    EXPECT_EQ(CellOnDisk(1, 1, 1), kWater);
    EXPECT_EQ(ann.Undo(1).outcome, StepResult::Outcome::Done);
    EXPECT_EQ(CellOnDisk(1, 5, 5), c.left) << "ann's undo is ann's only";
    ann.ForgetReads();
    WorldSession dan("dan");
    dan.Recover();
    EXPECT_EQ(dan.Undo(1).outcome, c.dan_undo) << "dan's steps are dan's to undo";
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), Joined(EncodeMap(GrassMap()), EncodeMap(GrassMap())))
        << "every step undone: nothing of a half change left";
  }
}

// Another editor starting in the same empty directory makes WORLD.DAT, and
// makes a map in it, while this one writes its own empty world: the other's
// world stays, and nothing of this one's is left behind.
class WorldMadeMeanwhile : public FileStepObserver {
 public:
  explicit WorldMadeMeanwhile(Bytes world) : world_(std::move(world)) { SetFileStepObserver(this); }
  ~WorldMadeMeanwhile() override { SetFileStepObserver(nullptr); }
  int OnFileStep() override { return 0; }
  void OnFileEvent(const FileEvent& event) override {
    if (event.kind != FileEvent::Kind::Write || made_) return;
    made_ = true;
    WriteFileBytes("WORLD.DAT", world_);
  }

 private:
  Bytes world_;
  bool made_ = false;
};

class StartingTogether : public InTempDir {};

TEST_F(StartingTogether, AWorldFileMadeMeanwhileIsNeverReplaced) {
  const Bytes theirs = WorldWithMaps(1);
  WorldSession session("ann");
  {
    WorldMadeMeanwhile other(theirs);
    session.MakeWorldFileIfMissing();
  }
  EXPECT_EQ(ReadFileBytes("WORLD.DAT"), theirs);
  EXPECT_FALSE(std::filesystem::exists("WORLD.TMP"));
}

class SharedCompactionTest : public InTempDir {};

TEST_F(SharedCompactionTest, ACompactionKeepsEveryAuthorsHistory) {
  PutDataFiles({WorldWithMaps(1), EncodeMap(GrassMap())});
  WriteFileBytes("JOURNAL.DAT", JournalOfADroppedHistory());
  {
    WorldSession ann("ann"), bob("bob"), cid("cid");
    for (WorldSession* session : {&ann, &bob, &cid}) session->Recover();
    ASSERT_TRUE(Paint(ann, 1, {1, 1}, kWater));
    ASSERT_TRUE(Paint(bob, 1, {2, 1}, kRocky));
    ASSERT_TRUE(Paint(cid, 1, {3, 1}, kLava));
    ASSERT_TRUE(ann.JournalWantsCompacting());
    ann.CompactJournal();
    EXPECT_LT(std::filesystem::file_size("JOURNAL.DAT"), std::uintmax_t{8192});
    // bob had not seen it: his compaction, under the lock, reads the new
    // journal first and finds nothing to do.
    const auto compacted = std::filesystem::last_write_time("JOURNAL.DAT");
    bob.CompactJournal();
    EXPECT_EQ(std::filesystem::last_write_time("JOURNAL.DAT"), compacted);
    EXPECT_FALSE(bob.JournalWantsCompacting());
    EXPECT_FALSE(cid.CatchUp()) << "nothing new but the journal's place";
    EXPECT_EQ(bob.Undo(1).outcome, StepResult::Outcome::Done);
    bob.ForgetReads();
    EXPECT_EQ(CellOnDisk(1, 2, 1), kGrass);
    EXPECT_EQ(CellOnDisk(1, 1, 1), kWater);
    EXPECT_EQ(ann.Undo(1).outcome, StepResult::Outcome::Done);
    ann.ForgetReads();
    EXPECT_EQ(CellOnDisk(1, 3, 1), kLava);
  }
  // cid quit before undoing: the next run of cid's finds its step.
  WorldSession cid("cid");
  cid.Recover();
  EXPECT_EQ(cid.Undo(1).outcome, StepResult::Outcome::Done);
  EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(GrassMap()));
}

}  // namespace
