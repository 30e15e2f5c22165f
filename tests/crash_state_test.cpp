// A power cut at every moment of each operation, the way databases prove
// their commits. Every write, sync, resize, rename and erase that the
// operation makes is recorded, and from them each state that a power cut
// could leave is rebuilt: the writes since their file's last sync lost,
// kept, or kept in part, sector by sector and out of order; the names
// changed since the directory's last sync kept or undone, in order. A new
// run recovers each state. The files must then be the world before the
// operation or after it, never taken for a change made outside the editor,
// and an undo must step back from there as it would have without the cut.
// Import is cut the same way: into a world with a journal it is a change of
// the journal, as an edit is; where the journal cannot describe it, the next
// start first finishes or drops what its replacement left, as the entry does
// before the editor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "files/step_observer.h"
#include "journal/journal.h"
#include "session/world_session.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/import_run.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, Bytes>;  // every file of the directory, by name

Files ReadDirectory() {
  Files files;
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadFileBytes(entry);
  }
  return files;
}

void WriteDirectory(const Files& files) {
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  for (const auto& [name, bytes] : files) WriteFileBytes(name, bytes);
}

// A recorded step, its path and bytes kept.
struct Step {
  FileEvent::Kind kind;
  std::string path;
  std::string new_path;
  std::uint64_t offset = 0;
  Bytes bytes;
};

class StepRecorder : public FileStepObserver {
 public:
  StepRecorder() { SetFileStepObserver(this); }
  ~StepRecorder() override { SetFileStepObserver(nullptr); }
  StepRecorder(const StepRecorder&) = delete;
  StepRecorder& operator=(const StepRecorder&) = delete;

  int OnFileStep() override { return 0; }
  bool AllowsKernelCopy() const override { return false; }  // copies as writes that are told
  void OnFileEvent(const FileEvent& event) override {
    if (!recording) return;
    steps.push_back({event.kind, std::string(event.path), std::string(event.new_path), event.offset,
                     Bytes(event.bytes.begin(), event.bytes.end())});
  }

  bool recording = false;
  std::vector<Step> steps;
};

// The disk after some of the steps: what is durable, and what a power cut
// may keep or lose. Files are inodes, so that renames carry their bytes.
class Disk {
 public:
  explicit Disk(const Files& files) {
    for (const auto& [name, bytes] : files) {
      const int inode = NewInode(bytes);
      durable_names_[name] = names_[name] = inode;
    }
  }

  void Take(const Step& step) {
    switch (step.kind) {
      case FileEvent::Kind::Create: {
        const int inode = NewInode({});
        names_[step.path] = inode;
        pending_names_.push_back({step.kind, step.path, "", inode});
        break;
      }
      case FileEvent::Kind::Write: {
        const int inode = names_.at(step.path);
        // A sector at a time: each reaches the disk or not on its own.
        const std::uint64_t end = step.offset + step.bytes.size();
        for (std::uint64_t at = step.offset; at < end;) {
          const std::uint64_t next =
              std::min(end, (at / journal::kSectorBytes + 1) * journal::kSectorBytes);
          const Bytes part(step.bytes.begin() + static_cast<long>(at - step.offset),
                           step.bytes.begin() + static_cast<long>(next - step.offset));
          Apply(current_[inode], {inode, false, at, part});
          pending_bytes_.push_back({inode, false, at, part});
          at = next;
        }
        break;
      }
      case FileEvent::Kind::Resize: {
        const int inode = names_.at(step.path);
        Apply(current_[inode], {inode, true, step.offset, {}});
        pending_bytes_.push_back({inode, true, step.offset, {}});
        break;
      }
      case FileEvent::Kind::Sync: {
        const int inode = names_.at(step.path);
        durable_[inode] = current_[inode];
        std::erase_if(pending_bytes_, [inode](const Change& c) { return c.inode == inode; });
        break;
      }
      case FileEvent::Kind::Rename:
        names_[step.new_path] = names_.at(step.path);
        names_.erase(step.path);
        pending_names_.push_back({step.kind, step.path, step.new_path, 0});
        break;
      case FileEvent::Kind::Erase:
        names_.erase(step.path);
        pending_names_.push_back({step.kind, step.path, "", 0});
        break;
      case FileEvent::Kind::SyncDirectory:
        durable_names_ = names_;
        pending_names_.clear();
        break;
    }
  }

  std::size_t PendingNames() const { return pending_names_.size(); }
  std::size_t PendingBytes() const { return pending_bytes_.size(); }

  // The files after a power cut that kept the first names_kept name changes
  // and the byte changes that keep says to.
  Files AfterACut(std::size_t names_kept, const std::function<bool(std::size_t)>& keep) const {
    std::map<std::string, int> names = durable_names_;
    for (std::size_t i = 0; i < names_kept; ++i) {
      const NameChange& change = pending_names_[i];
      if (change.kind == FileEvent::Kind::Create) names[change.path] = change.inode;
      if (change.kind == FileEvent::Kind::Rename) {
        names[change.new_path] = names.at(change.path);
        names.erase(change.path);
      }
      if (change.kind == FileEvent::Kind::Erase) names.erase(change.path);
    }
    std::map<int, Bytes> contents = durable_;
    for (std::size_t i = 0; i < pending_bytes_.size(); ++i) {
      if (keep(i)) Apply(contents[pending_bytes_[i].inode], pending_bytes_[i]);
    }
    Files files;
    for (const auto& [name, inode] : names) files[name] = contents[inode];
    return files;
  }

 private:
  struct Change {
    int inode;
    bool resize;
    std::uint64_t offset;  // a resize: the size
    Bytes bytes;
  };
  struct NameChange {
    FileEvent::Kind kind;
    std::string path, new_path;
    int inode;
  };

  int NewInode(const Bytes& bytes) {
    const int inode = next_inode_++;
    durable_[inode] = current_[inode] = bytes;
    return inode;
  }
  static void Apply(Bytes& bytes, const Change& change) {
    if (change.resize) {
      bytes.resize(change.offset, 0);
      return;
    }
    const std::size_t end = change.offset + change.bytes.size();
    if (bytes.size() < end) bytes.resize(end, 0);  // a hole reads as zeros
    std::copy(change.bytes.begin(), change.bytes.end(),
              bytes.begin() + static_cast<long>(change.offset));
  }

  int next_inode_ = 0;
  std::map<std::string, int> names_, durable_names_;
  std::map<int, Bytes> current_, durable_;
  std::vector<Change> pending_bytes_;
  std::vector<NameChange> pending_names_;
};

// Every state a power cut could leave during the steps: at each step, each
// run of the pending name changes kept in order, with the pending byte
// changes all lost, all kept, kept up to some point, all kept but one, or
// only one kept.
std::vector<Files> CrashStates(const Files& start, const std::vector<Step>& steps) {
  std::vector<Files> states;
  std::set<Files> seen;
  for (std::size_t taken = 0; taken <= steps.size(); ++taken) {
    Disk disk(start);
    for (std::size_t i = 0; i < taken; ++i) disk.Take(steps[i]);
    const std::size_t pending = disk.PendingBytes();
    std::vector<std::function<bool(std::size_t)>> choices;
    for (std::size_t n = 0; n <= pending; ++n) {
      choices.push_back([n](std::size_t i) { return i < n; });
    }
    for (std::size_t n = 0; n < pending; ++n) {
      choices.push_back([n](std::size_t i) { return i != n; });
      choices.push_back([n](std::size_t i) { return i == n; });
    }
    for (std::size_t names = 0; names <= disk.PendingNames(); ++names) {
      for (const auto& keep : choices) {
        Files files = disk.AfterACut(names, keep);
        if (seen.insert(files).second) states.push_back(std::move(files));
      }
    }
  }
  return states;
}

struct CrashOperation {
  const char* what;
  DataFiles start;
  std::string lead;                     // keys before the operation, not cut
  std::string keys;                     // the operation
  std::string reverse;                  // keys of a new run that take its step back
  bool journal_near_its_limit = false;  // laid down with the files: the operation compacts it
  bool typed_ahead = false;             // the operation's keys come at once, as a paste: one group
};
void PrintTo(const CrashOperation& operation, std::ostream* out) { *out << operation.what; }

const DataFiles kTwoMaps{WorldWithMaps(2), NumberedMaps(2)};
// WORLD.DAT with 1300 bytes of other software's behind the grid, across three
// sectors, which the first change of the grid cuts off.
const DataFiles kTwoMapsLongWorld{Joined(WorldWithMaps(2), Bytes(1300, 0xA5)), NumberedMaps(2)};

// A journal just under the size that compacts it, its steps of a history
// long dropped.
Bytes JournalNearItsLimit() {
  Bytes bytes = journal::EncodeHeader();
  std::uint64_t sequence = 1;
  while (bytes.size() < (std::uint64_t{8} << 20) - 10000) {
    journal::JournalEntry entry;
    entry.sequence = sequence++;
    entry.history = 99;
    entry.label = "stamp all";
    entry.sizes_before = entry.sizes_after = {kWorldRecordSize, 2 * kMapRecordSize};
    entry.ranges.push_back({journal::DataFile::Maps, 0, Bytes(7000, 1), 7000, 0});
    const Bytes encoded = journal::EncodeEntry(entry);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  journal::JournalEntry forget;
  forget.kind = journal::EntryKind::Forget;
  forget.history = 99;
  while (bytes.size() < (std::uint64_t{8} << 20) - 150) {
    forget.sequence = sequence++;
    const Bytes encoded = journal::EncodeEntry(forget);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  journal::JournalEntry applied;  // every change above is whole
  applied.kind = journal::EntryKind::Applied;
  applied.sequence = sequence;
  return Joined(bytes, journal::EncodeEntry(applied));
}

std::vector<CrashOperation> Operations() {
  return {
      {"an edit", kTwoMaps, " <Enter>", "w", " <Enter>u"},
      {"stamp all", kTwoMaps, " <Enter>wc", "SY", " <Enter>u"},
      {"a new map", kTwoMaps, " <Right>", "<Enter>", " u"},
      {"the first map, MAP.DAT made", {WorldBytes({}), std::nullopt}, " ", "<Enter>", " u"},
      {"an undo in the map editor", kTwoMaps, " <Enter>w", "u", " <Enter>U"},
      {"a redo in the map editor", kTwoMaps, " <Enter>wu", "U", " <Enter>u"},
      {"an undo of a new map", kTwoMaps, " <Right><Enter>", "u", " U"},
      {"a redo of a new map", kTwoMaps, " <Right><Enter>u", "U", " u"},
      {"a cut of a map", kTwoMaps, " ", "xY", " u"},
      {"a cut map put down", kTwoMaps, " xY<Right>", "v", " u"},
      {"a copy of a map put down", kTwoMaps, " c<Right>", "v", " u"},
      {"an edit that compacts the journal", kTwoMaps, " <Enter>", "w", " <Enter>u", true},
      {"a new map that cuts a longer world", kTwoMapsLongWorld, " <Right>", "<Enter>", " u"},
      {"an undo of the cut of a longer world", kTwoMapsLongWorld, " <Right><Enter>", "u", " U"},
      {"a redo of the cut of a longer world", kTwoMapsLongWorld, " <Right><Enter>u", "U", " u"},
      // H P K M typed are the arrows: M moves right.
      {"keys typed ahead over one cell", kTwoMaps, " <Enter>", "wrwf", " <Enter>uuuu", false, true},
      {"keys typed ahead along a row, one undone", kTwoMaps, " <Enter>", "wMrMfu", " <Enter>uu",
       false, true},
      {"keys typed ahead that compact the journal", kTwoMaps, " <Enter>", "wMr", " <Enter>uu", true,
       true},
  };
}

// The data files after the reverse keys run on files.
DataFiles AfterReverse(const Files& files, const std::string& reverse) {
  WriteDirectory(files);
  ScriptedKeys script;
  PressKeys(script, reverse);
  const RunResult result = RunWithKeys(script);
  EXPECT_TRUE(result.keys_ran_out) << result.report;
  return ReadDataFiles();
}

class CrashStateTest : public InTempDir, public testing::WithParamInterface<CrashOperation> {};

TEST_P(CrashStateTest, EveryStateAPowerCutLeavesRecoversToBeforeOrAfter) {
  const CrashOperation& operation = GetParam();
  PutDataFiles(operation.start);
  if (operation.journal_near_its_limit) WriteFileBytes("JOURNAL.DAT", JournalNearItsLimit());

  StepRecorder recorder;
  Files before, after;
  const auto start_recording = [&] {
    before = ReadDirectory();
    recorder.recording = true;
  };
  Outcome run;
  if (operation.typed_ahead) {
    ScriptedKeys script;
    PressKeys(script, operation.lead);
    script.Then(start_recording).TypeAhead(operation.keys);
    const RunResult result = RunWithKeys(script);
    run = {!result.keys_ran_out, result.exit_code, result.report};
  } else {
    run = RunKeys([&](ScriptedKeys& keys) { PressKeys(keys, operation.lead); }, operation.keys,
                  start_recording);
  }
  recorder.recording = false;
  ASSERT_FALSE(run.ended) << run.report;
  after = ReadDirectory();
  const DataFiles data_before = [&] {
    WriteDirectory(before);
    return ReadDataFiles();
  }();
  const DataFiles data_after = [&] {
    WriteDirectory(after);
    return ReadDataFiles();
  }();
  ASSERT_FALSE(data_before == data_after) << "the operation changed nothing";
  if (operation.typed_ahead && !operation.journal_near_its_limit) {
    const auto& entries = journal::ReadJournal(after.at("JOURNAL.DAT")).entries;
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const auto& e) { return e.kind == journal::EntryKind::Group; }),
              1)
        << "the keys were not made durable as one group";
  }
  // Where undo leads from each, as a run without a cut finds it.
  const DataFiles reversed_after = AfterReverse(after, operation.reverse);
  EXPECT_TRUE(reversed_after == data_before) << "the reverse keys do not take the step back";
  const DataFiles reversed_before = AfterReverse(before, operation.reverse);

  const std::vector<Files> states = CrashStates(before, recorder.steps);
  int were_after = 0;
  for (std::size_t k = 0; k < states.size(); ++k) {
    SCOPED_TRACE("crash state " + std::to_string(k));
    WriteDirectory(states[k]);
    const Outcome recovered = RunAgain();
    ASSERT_FALSE(recovered.ended) << recovered.report;
    EXPECT_FALSE(fs::exists(kSetAsideJournal)) << "a power cut taken for an outside change";
    const DataFiles now = ReadDataFiles();
    const bool is_after = now == data_after;
    ASSERT_TRUE(is_after || now == data_before) << "neither the world before nor after";
    were_after += is_after ? 1 : 0;
    ScriptedKeys script;
    PressKeys(script, operation.reverse);
    EXPECT_TRUE(RunWithKeys(script).keys_ran_out);
    EXPECT_TRUE(ReadDataFiles() == (is_after ? reversed_after : reversed_before))
        << "undo after the recovery does not step back";
  }
  EXPECT_GT(were_after, 0);
  EXPECT_LT(were_after, static_cast<int>(states.size()));
  std::printf("[ crash    ] %s: %zu steps, %zu states, %d after\n", operation.what,
              recorder.steps.size(), states.size(), were_after);
}

// import --force over a world whose journal holds an edit, of a world that
// the journal cannot describe (a WORLD.DAT with bytes past its grid), so
// that both files are replaced: the old world comes back with its history
// whole, or the new one without it.
class ImportCrashStateTest : public InTempDir {};

TEST_F(ImportCrashStateTest, EveryStateAPowerCutLeavesIsTheOldWorldOrTheNew) {
  PutDataFiles(kTwoMaps);
  const std::string undo = " <Enter>u";
  ScriptedKeys edit;
  RunToEnd(PressKeys(edit, " <Enter>w"));  // the edit the old journal holds
  WorldData imported;
  imported.has_map_file = true;
  imported.grid.At(1, 1) = 1;
  imported.maps.assign(1, GrassMap());
  imported.maps[0].name.Set("IMPORTED");
  imported.world_trailing = {1, 2, 3};

  StepRecorder recorder;
  Files before;
  const Outcome run = RunImportOf(imported, [&] {
    before = ReadDirectory();
    recorder.recording = true;
  });
  recorder.recording = false;
  ASSERT_FALSE(run.ended) << run.report;
  const Files after = ReadDirectory();
  ASSERT_TRUE(before.contains("JOURNAL.DAT"));
  ASSERT_FALSE(after.contains("JOURNAL.DAT")) << "the old world's journal is left";
  WriteDirectory(before);
  const DataFiles data_before = ReadDataFiles();
  const DataFiles data_after{EncodeWorldFiles(imported).world, EncodeWorldFiles(imported).maps};
  const DataFiles reversed_before = AfterReverse(before, undo);
  ASSERT_FALSE(reversed_before == data_before) << "the old journal's edit is not undone";

  const std::vector<Files> states = CrashStates(before, recorder.steps);
  int were_after = 0;
  for (std::size_t k = 0; k < states.size(); ++k) {
    SCOPED_TRACE("crash state " + std::to_string(k));
    WriteDirectory(states[k]);
    FinishInterruptedImport();
    for (const char* name : {"IMPORT.JNL", "MAP.NEW", "WORLD.NEW"}) {
      EXPECT_FALSE(fs::exists(name)) << name << " is left after the next start";
    }
    const Outcome recovered = RunAgain();
    ASSERT_FALSE(recovered.ended) << recovered.report;
    EXPECT_FALSE(fs::exists(kSetAsideJournal)) << "a power cut taken for an outside change";
    const DataFiles now = ReadDataFiles();
    const bool is_after = now == data_after;
    ASSERT_TRUE(is_after || now == data_before) << "neither the world before nor after";
    were_after += is_after ? 1 : 0;
    ScriptedKeys script;
    PressKeys(script, undo);
    EXPECT_TRUE(RunWithKeys(script).keys_ran_out);
    // The new world has no history; the old one has its edit to undo.
    EXPECT_TRUE(ReadDataFiles() == (is_after ? data_after : reversed_before))
        << "undo after the recovery does not step back";
  }
  EXPECT_GT(were_after, 0);
  EXPECT_LT(were_after, static_cast<int>(states.size()));
  std::printf("[ crash    ] import: %zu steps, %zu states, %d after\n", recorder.steps.size(),
              states.size(), were_after);
}

// import --force into a world whose journal holds an edit: a power cut
// leaves the old world with its history, or the new one with the import as
// its last step, and the world screen's undo of it gives the old files back
// byte for byte, the edit before it still there to undo.
TEST_F(ImportCrashStateTest, AnImportIsOneChangeOfTheJournalThatAPowerCutLeavesWholeOrNotBegun) {
  PutDataFiles(kTwoMaps);
  ScriptedKeys edit;
  RunToEnd(PressKeys(edit, " <Enter>w"));  // the edit the journal holds
  WorldData imported;
  imported.has_map_file = true;
  imported.grid.At(3, 3) = 1;
  imported.maps.assign(1, GrassMap());  // one map fewer: MAP.DAT is cut, and undo makes it longer
  imported.maps[0].name.Set("IMPORTED");
  imported.maps[0].Cell(5, 5).glyph = 219;

  StepRecorder recorder;
  Files before;
  const Outcome run = RunImportOf(imported, [&] {
    before = ReadDirectory();
    recorder.recording = true;
  });
  recorder.recording = false;
  ASSERT_FALSE(run.ended) << run.report;
  fs::remove_all("text");
  const Files after = ReadDirectory();
  ASSERT_TRUE(after.contains("JOURNAL.DAT"));
  const WorldFiles encoded = EncodeWorldFiles(imported);
  const DataFiles data_after{encoded.world, encoded.maps};
  EXPECT_TRUE(DataFiles({after.at("WORLD.DAT"), after.at("MAP.DAT")}) == data_after);

  WriteDirectory(after);
  ScriptedKeys undo;
  RunToEnd(PressKeys(undo, " u"));
  EXPECT_EQ(MessageLine(), "Undone: import (0 more)");
  const DataFiles data_before{before.at("WORLD.DAT"), before.at("MAP.DAT")};
  EXPECT_TRUE(ReadDataFiles() == data_before) << "undo does not give back the old files";
  ScriptedKeys edit_undone;
  RunToEnd(PressKeys(edit_undone, " <Enter>u"));
  EXPECT_TRUE(ReadDataFiles() == kTwoMaps) << "the history before the import is lost";

  const std::vector<Files> states = CrashStates(before, recorder.steps);
  int were_after = 0;
  for (std::size_t k = 0; k < states.size(); ++k) {
    SCOPED_TRACE("crash state " + std::to_string(k));
    WriteDirectory(states[k]);
    const Outcome recovered = RunAgain();
    ASSERT_FALSE(recovered.ended) << recovered.report;
    EXPECT_FALSE(fs::exists(kSetAsideJournal)) << "a power cut taken for an outside change";
    const DataFiles now = ReadDataFiles();
    const bool is_after = now == data_after;
    ASSERT_TRUE(is_after || now == data_before) << "neither the world before nor after";
    were_after += is_after ? 1 : 0;
    ScriptedKeys script;
    PressKeys(script, " u<Enter>u");
    EXPECT_TRUE(RunWithKeys(script).keys_ran_out);
    // Undone: the import, then the edit; or, before it, only the edit.
    EXPECT_TRUE(ReadDataFiles() == kTwoMaps) << "undo after the recovery does not step back";
  }
  EXPECT_GT(were_after, 0);
  EXPECT_LT(were_after, static_cast<int>(states.size()));
  std::printf("[ crash    ] import into a world with a journal: %zu steps, %zu states, %d after\n",
              recorder.steps.size(), states.size(), were_after);
}

INSTANTIATE_TEST_SUITE_P(Operations, CrashStateTest, testing::ValuesIn(Operations()),
                         [](const testing::TestParamInfo<CrashOperation>& param) {
                           std::string name;
                           for (const char* c = param.param.what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                           }
                           return name;
                         });

}  // namespace
