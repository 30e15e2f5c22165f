// Changes of the world's files through the edit journal. A change is first
// appended to JOURNAL.DAT with the bytes it replaces and made durable; only
// then are the changed bytes of WORLD.DAT and MAP.DAT written in place and
// made durable, and a mark appended that the change is whole. A stop at any
// moment leaves at most the last change in part, which the next start puts
// back from the journal. Undo and redo are changes too, built from the
// bytes that the journal keeps.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "console/exit.h"
#include "files/files.h"
#include "state/program_state.h"
#include "store/store.h"
#include "world/world.h"

namespace {

using journal::DataFile;
using journal::EntryKind;
using journal::JournalEntry;
using journal::kAbsent;

constexpr std::string_view kJournalFile = "JOURNAL.DAT";
constexpr std::string_view kJournalTemporaryFile = "JOURNAL.TMP";
constexpr std::string_view kNewMapFile = "MAP.1ST";  // the world's first MAP.DAT being made
constexpr std::array<std::string_view, journal::kDataFiles> kDataFileNames = {"WORLD.DAT",
                                                                              "MAP.DAT"};
// Past this size the journal is compacted down to the newest steps, and
// past twice what the last compaction left, so that a journal whose kept
// steps are large is not compacted at every change.
constexpr std::uint64_t kJournalCompactBytes = std::uint64_t{8} << 20;
constexpr std::size_t kStepsKept = 1000;
// Compaction keeps a journal far below this: the kept steps, a few
// megabytes, and twice that at most before the next compaction. A larger
// file is no journal of the editor's and is not read.
constexpr std::uint64_t kJournalReadLimit = std::uint64_t{256} << 20;

struct JournalState {
  bool loaded = false;         // read at start; otherwise there is no history
  bool open = false;           // file is open for appending
  bool needs_rewrite = false;  // the file on disk is not just the entries below
  bool existed = false;        // a JOURNAL.DAT was there at start
  bool replaces_link = false;  // it is a link to a file that is no journal: replace the link
  RecordFile file;
  std::uint64_t end = 0;             // where the next entry goes
  std::uint64_t compacted_size = 0;  // what the last compaction of this run left
  std::uint64_t next_sequence = 1;
  std::vector<JournalEntry> entries;                           // the sound entries, in order
  std::unordered_map<std::uint64_t, std::size_t> by_sequence;  // index in entries
  journal::Histories histories;
  std::string notice;  // for row 22 when the world screen first shows
};

JournalState& Journal() { return ProgramPart<JournalState>(); }

/*** The data files, open for one operation ***/

struct DataFiles {
  std::array<RecordFile, journal::kDataFiles> files;
  journal::FileSizes sizes{kAbsent, kAbsent};
};

std::size_t Index(DataFile file) { return static_cast<std::size_t>(file); }

void OpenDataFile(DataFiles& data, DataFile file) {
  RecordFile& record_file = data.files[Index(file)];
  if (record_file.handle >= 0) return;
  OpenRecordFile(record_file, kDataFileNames[Index(file)], 1);
  data.sizes[Index(file)] = FileSize(record_file);
}

// Opens the file when it is there; a missing file stays absent.
void OpenDataFileIfThere(DataFiles& data, DataFile file) {
  if (FileExists(kDataFileNames[Index(file)])) OpenDataFile(data, file);
}

void CloseDataFiles(DataFiles& data) {
  for (RecordFile& file : data.files) {
    if (file.handle >= 0) CloseRecordFile(file);
  }
}

journal::ReadBytes ReaderOf(DataFiles& data) {
  return [&data](DataFile file, std::uint64_t offset, std::size_t length) {
    RecordFile& record_file = data.files[Index(file)];
    const std::uint64_t size = data.sizes[Index(file)];
    if (record_file.handle < 0 || size == kAbsent || offset >= size) return journal::Bytes{};
    journal::Bytes bytes(static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset)));
    bytes.resize(ReadBytesAt(record_file, offset, bytes));
    return bytes;
  };
}

// The files whose bytes or size the entry changes.
std::array<bool, journal::kDataFiles> FilesOf(const JournalEntry& entry) {
  std::array<bool, journal::kDataFiles> touched{};
  for (const journal::ChangedRange& range : entry.ranges) touched[Index(range.file)] = true;
  for (std::size_t file = 0; file < journal::kDataFiles; ++file) {
    if (entry.sizes_before[file] != entry.sizes_after[file]) touched[file] = true;
  }
  return touched;
}

// A file that the change makes: written whole beside its place and put
// there in one step, so that it is never there in part.
void MakeDataFile(DataFiles& data, const journal::ChangePlan& plan, DataFile made) {
  journal::Bytes bytes(static_cast<std::size_t>(plan.sizes_after[Index(made)]));
  for (const journal::Write& write : plan.writes) {
    if (write.file == made)
      std::copy(write.bytes.begin(), write.bytes.end(),
                bytes.begin() + static_cast<long>(write.offset));
  }
  RecordFile temporary;
  CreateReplacement(temporary, kDataFileNames[Index(made)], kNewMapFile, 1);
  WriteBytesAt(temporary, 0, bytes);
  ReplaceWithRecordFile(temporary);
  data.sizes[Index(made)] = bytes.size();
}

// Writes plan into the open files and makes it durable. A file absent
// before is made; one absent after is erased.
void ApplyPlan(DataFiles& data, const journal::ChangePlan& plan) {
  for (std::size_t index = 0; index < journal::kDataFiles; ++index) {
    if (data.sizes[index] == kAbsent && plan.sizes_after[index] != kAbsent) {
      MakeDataFile(data, plan, static_cast<DataFile>(index));
    }
  }
  std::array<bool, journal::kDataFiles> written{};
  for (const journal::Write& write : plan.writes) {
    RecordFile& file = data.files[Index(write.file)];
    if (file.handle < 0) continue;  // made above
    WriteBytesAt(file, write.offset, write.bytes);
    written[Index(write.file)] = true;
  }
  for (std::size_t index = 0; index < journal::kDataFiles; ++index) {
    RecordFile& file = data.files[index];
    const std::uint64_t size = plan.sizes_after[index];
    if (file.handle < 0) continue;
    if (size == kAbsent) {
      CloseRecordFile(file);
      EraseFile(file);
      FlushWorldDirectory();
      data.sizes[index] = kAbsent;
      continue;
    }
    if (size != data.sizes[index]) SetFileSize(file, size);
    if (size != data.sizes[index] || written[index]) FlushRecordFile(file);
    data.sizes[index] = size;
  }
}

/*** The journal file ***/

void Append(const JournalEntry& entry, bool durable) {
  JournalState& state = Journal();
  const journal::Bytes bytes = journal::EncodeEntry(entry);
  WriteBytesAt(state.file, state.end, bytes);
  if (durable) FlushRecordFile(state.file);
  state.end += bytes.size();
}

// Writes a new journal of the given entries beside the old one and puts it
// in its place in one step: a stop leaves the old journal or the new.
void RewriteJournal(const std::vector<JournalEntry>& entries) {
  JournalState& state = Journal();
  journal::Bytes bytes = journal::EncodeHeader();
  for (const JournalEntry& entry : entries) {
    const journal::Bytes encoded = journal::EncodeEntry(entry);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  if (state.open) CloseRecordFile(state.file);
  state.open = false;
  RecordFile temporary;
  CreateReplacement(temporary, kJournalFile, kJournalTemporaryFile, 1,
                    state.replaces_link ? LinkAtTarget::Replace : LinkAtTarget::Follow);
  WriteBytesAt(temporary, 0, bytes);
  ReplaceWithRecordFile(temporary);
  state.replaces_link = false;
  OpenRecordFile(state.file, kJournalFile, 1);
  state.open = true;
  state.entries = entries;
  state.end = bytes.size();
  state.needs_rewrite = false;
  state.existed = true;
}

// The journal open for appending, at the first change of a run. One that
// is there must open for writing, as a data file must; one that holds more
// than its sound entries is written afresh.
void OpenJournal() {
  JournalState& state = Journal();
  if (!state.loaded) RecoverWorld();
  if (state.open) return;
  if (state.existed && !state.replaces_link) {
    OpenRecordFile(state.file, kJournalFile, 1);
    state.open = true;
    if (FileSize(state.file) != state.end) state.needs_rewrite = true;
  }
  if (!state.existed || state.needs_rewrite) RewriteJournal(state.entries);
}

// The histories and the index rebuilt from the entries.
void Reindex() {
  JournalState& state = Journal();
  state.histories = journal::BuildHistories(state.entries);
  state.by_sequence.clear();
  for (std::size_t i = 0; i < state.entries.size(); ++i) {
    state.by_sequence[state.entries[i].sequence] = i;
    state.next_sequence = std::max(state.next_sequence, state.entries[i].sequence + 1);
  }
}

void Compact() {
  RewriteJournal(journal::CompactedEntries(Journal().entries, kStepsKept));
  Journal().compacted_size = Journal().end;
  Reindex();
}

void Remember(const JournalEntry& entry) {
  JournalState& state = Journal();
  state.by_sequence[entry.sequence] = state.entries.size();
  state.entries.push_back(entry);
  journal::ReplayEntry(state.histories, entry);
}

JournalEntry NewEntry(EntryKind kind, int history, std::string_view label) {
  JournalEntry entry;
  entry.kind = kind;
  entry.sequence = Journal().next_sequence++;
  entry.history = history;
  entry.label = std::string(label);
  return entry;
}

// The whole protocol of one change: the entry durable, then the bytes in
// place durable, then the mark that it is whole.
void CommitPlan(DataFiles& data, const journal::ChangePlan& plan, JournalEntry entry) {
  OpenJournal();
  JournalEntry described = journal::DescribeChange(plan, data.sizes, ReaderOf(data));
  described.kind = entry.kind;
  described.sequence = entry.sequence;
  described.target = entry.target;
  described.history = entry.history;
  described.label = entry.label;
  Append(described, true);
  ApplyPlan(data, plan);
  JournalEntry applied = NewEntry(EntryKind::Applied, 0, "");
  Append(applied, false);
  Remember(described);
  Remember(applied);
  const JournalState& state = Journal();
  if (state.end > std::max(kJournalCompactBytes, 2 * state.compacted_size)) Compact();
}

// The write cut down to the bytes that differ from what the file holds,
// from the first to the last; bytes past the file's end always differ.
// Nothing when every byte is the same.
std::optional<journal::Write> ChangedPart(const journal::Write& write, const journal::Bytes& now) {
  const auto differs = [&](std::size_t i) { return i >= now.size() || write.bytes[i] != now[i]; };
  std::size_t first = 0, end = write.bytes.size();
  while (first < end && !differs(first)) ++first;
  while (end > first && !differs(end - 1)) --end;
  if (first == end) return std::nullopt;
  return journal::Write{write.file, write.offset + first,
                        journal::Bytes(write.bytes.begin() + static_cast<long>(first),
                                       write.bytes.begin() + static_cast<long>(end))};
}

// Writes of one file closer together than this become one, the bytes
// between them kept, so that the file takes them in one step.
constexpr std::uint64_t kJoinGap = 64 * 1024;

// The changed parts of the writes, joined where they lie close in one file.
std::vector<journal::Write> PlanWrites(const std::vector<journal::Write>& writes,
                                       const journal::ReadBytes& read) {
  std::vector<journal::Write> parts;
  for (const journal::Write& write : writes) {
    if (auto part = ChangedPart(write, read(write.file, write.offset, write.bytes.size()))) {
      parts.push_back(std::move(*part));
    }
  }
  // The files keep the order of the change (a new record is written before
  // the number that names it); within a file the writes go by offset.
  std::array<std::size_t, journal::kDataFiles> rank{SIZE_MAX, SIZE_MAX};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    rank[Index(parts[i].file)] = std::min(rank[Index(parts[i].file)], i);
  }
  std::stable_sort(parts.begin(), parts.end(),
                   [&rank](const journal::Write& a, const journal::Write& b) {
                     if (a.file != b.file) return rank[Index(a.file)] < rank[Index(b.file)];
                     return a.offset < b.offset;
                   });
  std::vector<journal::Write> joined;
  for (journal::Write& part : parts) {
    journal::Write* last = joined.empty() ? nullptr : &joined.back();
    const std::uint64_t last_end = last ? last->offset + last->bytes.size() : 0;
    if (last == nullptr || last->file != part.file || part.offset > last_end + kJoinGap) {
      joined.push_back(std::move(part));
      continue;
    }
    if (part.offset > last_end) {
      journal::Bytes gap =
          read(part.file, last_end, static_cast<std::size_t>(part.offset - last_end));
      gap.resize(static_cast<std::size_t>(part.offset - last_end), 0);
      last->bytes.insert(last->bytes.end(), gap.begin(), gap.end());
    }
    const std::size_t into = static_cast<std::size_t>(part.offset - last->offset);
    if (last->bytes.size() < into + part.bytes.size()) last->bytes.resize(into + part.bytes.size());
    std::copy(part.bytes.begin(), part.bytes.end(), last->bytes.begin() + static_cast<long>(into));
  }
  return joined;
}

// A run-time error code as the report writes it: three digits.
std::string IntToText3(int code) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", code);
  return text;
}

std::string StepMessage(std::string_view done, const std::string& label, std::size_t more) {
  return "`7" + std::string(done) + ": " + label + " (" + std::to_string(more) + " more)";
}

std::string HistoryName(int history) {
  return history == journal::kWorldHistory ? "maps made" : "map " + std::to_string(history);
}

// Drops a history for good, so that the next start does not offer it again.
void AppendForget(int history) {
  OpenJournal();
  const JournalEntry forget = NewEntry(EntryKind::Forget, history, "");
  Append(forget, true);
  Remember(forget);
}

// Reverses the entry on top of one of a history's stacks: an undo or a redo.
std::string Reverse(int history, bool undo) {
  if (!Journal().loaded) RecoverWorld();
  const auto found = Journal().histories.find(history);
  const std::vector<std::uint64_t>* stack = nullptr;
  if (found != Journal().histories.end())
    stack = undo ? &found->second.done : &found->second.undone;
  if (stack == nullptr || stack->empty()) return undo ? "`7Nothing to undo" : "`7Nothing to redo";
  const JournalEntry step = Journal().entries[Journal().by_sequence.at(stack->back())];
  const std::size_t more = stack->size() - 1;

  // A file that the step left is opened as any data file is; one that it
  // erased must still be missing.
  DataFiles data;
  const auto touched = FilesOf(step);
  for (std::size_t file = 0; file < journal::kDataFiles; ++file) {
    if (!touched[file]) continue;
    if (step.sizes_after[file] != kAbsent) {
      OpenDataFile(data, static_cast<DataFile>(file));
    } else {
      OpenDataFileIfThere(data, static_cast<DataFile>(file));
    }
  }
  if (!journal::ShowsAfter(step, data.sizes, ReaderOf(data), journal::Evidence::Guards)) {
    CloseDataFiles(data);
    AppendForget(history);
    return "`4Changed outside the editor: the history of " + HistoryName(history) + " is dropped";
  }
  JournalEntry entry = NewEntry(undo ? EntryKind::Undo : EntryKind::Redo, history, step.label);
  entry.target = step.sequence;
  CommitPlan(data, journal::ReversalOf(step, data.sizes), entry);
  CloseDataFiles(data);
  return StepMessage(undo ? "Undone" : "Redone", step.label, more);
}

// Reads the journal as it stands, or learns that there is none or that it
// cannot be read; neither stops the editor.
journal::JournalContents ReadJournalFile() {
  JournalState& state = Journal();
  RecordFile file;
  const int code = TryOpenText(file, kJournalFile);
  if (code == io::kFileNotFound) return {};
  state.existed = true;
  if (code != 0) {
    state.notice = "`4JOURNAL.DAT does not open (error " + IntToText3(code) + "): no history";
    return {};
  }
  journal::JournalContents contents;
  if (const std::uint64_t size = FileSize(file); size <= kJournalReadLimit) {
    journal::Bytes bytes(static_cast<std::size_t>(size));
    bytes.resize(ReadBytesAt(file, 0, bytes));
    contents = journal::ReadJournal(bytes, kJournalLayout);
  } else {
    contents.foreign = true;  // larger than any journal of the editor's: never read into memory
  }
  CloseRecordFile(file);
  // A journal kept elsewhere through a link is written where it leads, but
  // a link to a file that is no journal is replaced itself: that file is
  // none of the editor's.
  state.replaces_link = contents.foreign && IsSymbolicLink(kJournalFile);
  if (state.replaces_link) {
    state.notice = "`4JOURNAL.DAT links to a file that is no journal: a new one replaces the link";
  } else if (contents.foreign) {
    state.notice = "`4JOURNAL.DAT is not a journal: no history; a new one is started";
  } else if (journal::LastChangeNeverReachedDisk(contents)) {
    state.notice = "`4The last change did not reach the disk: it is not in the history";
  } else if (contents.damaged_bytes > 0) {
    state.notice = "`4The journal is damaged: " + std::to_string(contents.damaged_bytes) +
                   " bytes left out, the rest kept";
  }
  state.needs_rewrite = contents.foreign || contents.damaged_bytes > 0 || code != 0;
  state.end = contents.sound_end;
  return contents;
}

// Gives the journal another name, kept for the author: the files no longer
// fit it. The run goes on with no history, and the first change starts a
// new journal. A link is renamed itself, and what it leads to stays.
void SetJournalAside() {
  std::string name(kSetAsideJournal);
  for (int number = 1; NameIsTaken(name); ++number) {
    if (number > 999) {  // every name is taken: end before anything is written
      EndWithRuntimeError(io::kAccessDenied, static_cast<unsigned>(FileStep::Rename) + 1, 0);
    }
    name = "JOURNAL." + IntToText3(number);
  }
  RecordFile file;
  file.name = std::string(kJournalFile);
  RenameFile(file, name);
  FlushWorldDirectory();
  JournalState& state = Journal();
  state.existed = false;
  state.replaces_link = false;
  state.needs_rewrite = false;
  state.end = 0;
  state.notice = "`4The files were changed outside the editor: the journal is kept as " + name;
}

// What recovery did about the journal's last change.
enum class Settled {
  Kept,       // no change was in question: each is marked whole
  Confirmed,  // the change is whole: its mark is to be written
  Dropped,    // the change is not on the files (any more): the journal is to be written without it
  SetAside,   // the files were changed outside the editor: the journal is set aside
};

// A change that may have stopped half way is kept when it is whole, dropped
// when nothing of it reached the files, and put back when the files hold a
// part of it. Files that it cannot have left are not written at all.
Settled RecoverLastChange(journal::JournalContents& contents) {
  const JournalEntry* last = journal::UnconfirmedChange(contents);
  if (last == nullptr) return Settled::Kept;
  DataFiles data;
  const auto touched = FilesOf(*last);
  for (std::size_t file = 0; file < journal::kDataFiles; ++file) {
    if (touched[file]) OpenDataFileIfThere(data, static_cast<DataFile>(file));
  }
  // A rollback that cuts records off MAP.DAT must see which the world names.
  const std::size_t maps = Index(DataFile::Maps);
  if (!touched[Index(DataFile::World)] && last->sizes_before[maps] != last->sizes_after[maps]) {
    OpenDataFileIfThere(data, DataFile::World);
  }
  const journal::Recovery recovery =
      journal::DecideRecovery(*last, data.sizes, ReaderOf(data), kJournalLayout);
  if (recovery == journal::Recovery::RollBack)
    ApplyPlan(data, journal::ReversalOf(*last, data.sizes));
  CloseDataFiles(data);
  switch (recovery) {
    case journal::Recovery::Done: return Settled::Confirmed;
    case journal::Recovery::Mismatch:
      SetJournalAside();
      contents = {};
      return Settled::SetAside;
    case journal::Recovery::RollBack:
      Journal().notice = "`7The last change was cut short by a stop: it is rolled back";
      break;
    case journal::Recovery::NotBegun: break;
  }
  const std::uint64_t dropped = last->sequence;
  std::erase_if(contents.entries,
                [dropped](const JournalEntry& entry) { return entry.sequence == dropped; });
  return Settled::Dropped;
}

}  // namespace

// The journal's state is fresh: the program's state is reset as a run starts.
//
// What recovery settles is on disk before the run goes on: a change found
// whole gets its mark, so that no later start weighs it again against files
// that may have changed meanwhile, and one rolled back or never begun leaves
// the journal, after the files are as before it.
void RecoverWorld() {
  JournalState& state = Journal();
  journal::JournalContents contents = ReadJournalFile();
  const Settled settled = RecoverLastChange(contents);
  state.entries = std::move(contents.entries);
  Reindex();
  state.loaded = true;
  if (settled == Settled::Dropped) {
    state.needs_rewrite = true;
    OpenJournal();
  } else if (settled == Settled::Confirmed) {
    OpenJournal();
    const JournalEntry applied = NewEntry(EntryKind::Applied, 0, "");
    Append(applied, true);
    Remember(applied);
  }
}

std::string TakeJournalNotice() { return std::exchange(Journal().notice, std::string()); }

void SetWorldNumber(WorldChange& change, int x, int y, int number) {
  const auto bits = static_cast<std::uint16_t>(number);
  change.writes.push_back(
      {DataFile::World,
       WorldGrid::Index(x, y) * 2,
       {static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>(bits >> 8)}});
}

void SetMapRecord(WorldChange& change, int number, const MapRecord& map) {
  MapBytes bytes;
  EncodeMapRecord(map, bytes);
  change.writes.push_back({DataFile::Maps, static_cast<std::uint64_t>(number - 1) * kMapRecordSize,
                           journal::Bytes(bytes.begin(), bytes.end())});
}

void SetMapCount(WorldChange& change, int count) {
  change.map_file_size = static_cast<std::uint64_t>(count) * kMapRecordSize;
}

bool CommitChange(const WorldChange& change) {
  DataFiles data;
  std::array<bool, journal::kDataFiles> touched{};
  for (const journal::Write& write : change.writes) touched[Index(write.file)] = true;
  if (change.map_file_size) touched[Index(DataFile::Maps)] = true;
  // WORLD.DAT is always there; MAP.DAT only once the first map is made.
  if (touched[Index(DataFile::World)]) OpenDataFile(data, DataFile::World);
  if (touched[Index(DataFile::Maps)] && !change.makes_map_file) OpenDataFile(data, DataFile::Maps);
  journal::ChangePlan plan;
  plan.sizes_after = data.sizes;
  if (change.map_file_size) plan.sizes_after[Index(DataFile::Maps)] = *change.map_file_size;
  plan.writes = PlanWrites(change.writes, ReaderOf(data));
  // An undo must find every byte the change was asked to write as it left
  // them, changed or not: a map's whole record, a position's number.
  for (const journal::Write& write : change.writes) {
    plan.guarded.push_back(
        {write.file, write.offset, static_cast<std::uint32_t>(write.bytes.size())});
  }
  // Only the world screen's steps change WORLD.DAT, so its whole grid must
  // be as its last step left it: a map that another program named at a
  // second position must not lose its record to the undo of its making.
  if (touched[Index(DataFile::World)]) {
    plan.guarded.push_back({DataFile::World, 0, static_cast<std::uint32_t>(kWorldRecordSize)});
  }
  const bool changes = !plan.writes.empty() || plan.sizes_after != data.sizes;
  if (changes) CommitPlan(data, plan, NewEntry(EntryKind::Change, change.history, change.label));
  CloseDataFiles(data);
  return changes;
}

std::string UndoStep(int history) { return Reverse(history, true); }
std::string RedoStep(int history) { return Reverse(history, false); }

void ForgetHistory(int history) {
  if (!Journal().loaded) RecoverWorld();
  const auto found = Journal().histories.find(history);
  if (found == Journal().histories.end()) return;
  if (found->second.done.empty() && found->second.undone.empty()) return;
  AppendForget(history);
}
