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
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "files/files.h"
#include "session/session_files.h"
#include "state/exit.h"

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

using Files = WorldSession::Files;
using Journal = WorldSession::Journal;

std::size_t Index(DataFile file) { return static_cast<std::size_t>(file); }

}  // namespace

// The files whose bytes or size the entry changes.
std::array<bool, journal::kDataFiles> FilesOf(const JournalEntry& entry) {
  std::array<bool, journal::kDataFiles> touched{};
  for (const journal::ChangedRange& range : entry.ranges) touched[Index(range.file)] = true;
  for (std::size_t file = 0; file < journal::kDataFiles; ++file) {
    if (entry.sizes_before[file] != entry.sizes_after[file]) touched[file] = true;
  }
  return touched;
}

journal::ReadBytes ReaderOf(Files& files) {
  return [&files](DataFile file, std::uint64_t offset, std::size_t length) {
    return files.Read(file, offset, length);
  };
}

namespace {

// A file that the change makes: written whole beside its place and put
// there in one step, so that it is never there in part.
void MakeDataFile(Files& files, const journal::ChangePlan& plan, DataFile made) {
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
  files.sizes[Index(made)] = bytes.size();
}

// Writes plan into the open files and makes it durable. A file absent
// before is made; one absent after is erased.
void ApplyPlan(Files& files, const journal::ChangePlan& plan) {
  std::array<bool, journal::kDataFiles> made{};
  for (std::size_t index = 0; index < journal::kDataFiles; ++index) {
    if (files.sizes[index] == kAbsent && plan.sizes_after[index] != kAbsent) {
      MakeDataFile(files, plan, static_cast<DataFile>(index));
      made[index] = true;
    }
  }
  std::array<bool, journal::kDataFiles> written{};
  for (const journal::Write& write : plan.writes) {
    RecordFile& file = files.open[Index(write.file)];
    if (made[Index(write.file)]) continue;
    WriteBytesAt(file, write.offset, write.bytes);
    written[Index(write.file)] = true;
  }
  for (std::size_t index = 0; index < journal::kDataFiles; ++index) {
    RecordFile& file = files.open[index];
    const std::uint64_t size = plan.sizes_after[index];
    if (made[index]) {
      files.looked[index] = false;  // the new file opens when it is next read
      continue;
    }
    if (file.handle < 0) continue;
    if (size == kAbsent) {
      CloseRecordFile(file);
      EraseFile(file);
      FlushWorldDirectory();
      files.sizes[index] = kAbsent;
      continue;
    }
    if (size != files.sizes[index]) SetFileSize(file, size);
    if (size != files.sizes[index] || written[index]) FlushRecordFile(file);
    files.sizes[index] = size;
  }
  files.Remember(plan);
}

/*** The journal file ***/

// Where a step lies while its group waits: in memory, not yet in the file.
constexpr std::uint64_t kNotWritten = UINT64_MAX;

journal::EntryPlace PlaceOf(std::uint64_t offset, const journal::Bytes& encoded) {
  const std::size_t end = encoded.size();
  std::uint32_t checksum = 0;  // stored at the entry's end, little-endian
  for (std::size_t i = 0; i < 4; ++i) checksum |= std::uint32_t{encoded[end - 4 + i]} << (8 * i);
  return {offset, static_cast<std::uint32_t>(end), checksum};
}

journal::EntryPlace Append(Journal& state, const JournalEntry& entry, bool durable) {
  const journal::Bytes bytes = journal::EncodeEntry(entry);
  WriteBytesAt(state.file, state.end, bytes);
  if (durable) FlushRecordFile(state.file);
  const journal::EntryPlace place = PlaceOf(state.end, bytes);
  state.end += bytes.size();
  return place;
}

// The entries that the histories hold, whose bodies an undo or redo reads.
bool IsStep(EntryKind kind) {
  return kind == EntryKind::Change || kind == EntryKind::Undo || kind == EntryKind::Redo ||
         kind == EntryKind::Undone;
}

// The entry where it lies: a step among the steps, its bytes among the
// stretches once they are in the file.
void IndexEntry(Journal& state, const JournalEntry& entry, journal::EntryPlace place) {
  if (IsStep(entry.kind)) state.steps.Add(entry.sequence, entry.label, place);
  if (place.offset != kNotWritten) state.stretches.Add(place);
  state.last_sequence = std::max(state.last_sequence, entry.sequence);
  state.next_sequence = std::max(state.next_sequence, entry.sequence + 1);
}

// The entry's step replayed into its author's histories: this session's
// own (with a journal's from before authors were written down), or another
// author's, kept for compaction and for telling who changed a step since.
void Remember(Journal& state, const JournalEntry& entry, journal::EntryPlace place) {
  IndexEntry(state, entry, place);
  journal::ReplayEntry(state.histories, entry, state.author);
  if (entry.kind == EntryKind::Forget) {
    for (auto& [name, histories] : state.others_histories) journal::ReplayEntry(histories, entry);
  }
  if (entry.kind == EntryKind::Passed && !journal::StepIsOf(entry, state.author)) {
    journal::ReplayEntry(state.others_histories[entry.author], entry);
  }
  if (!IsStep(entry.kind) || journal::StepIsOf(entry, state.author)) return;
  journal::ReplayEntry(state.others_histories[entry.author], entry);
  OtherStep& step = state.others_steps.emplace_back();
  step.sequence = entry.sequence;
  step.author = entry.author;
  for (std::size_t file = 0; file < journal::kDataFiles; ++file) {
    step.sizes_set[file] = entry.sizes_before[file] != entry.sizes_after[file];
  }
  for (const journal::ChangedRange& range : entry.ranges) {
    step.regions.push_back({range.file, range.offset,
                            static_cast<std::uint32_t>(
                                std::max<std::size_t>(range.before.size(), range.after_length))});
  }
}

// A waiting step's entry, now in the file at place.
void Written(Journal& state, const JournalEntry& entry, journal::EntryPlace place) {
  if (IsStep(entry.kind)) state.steps.Move(entry.sequence, place);
  state.stretches.Add(place);
}

void ForgetIndex(Journal& state) {
  state.steps.Clear();
  state.stretches.Clear();
  state.histories.clear();
  state.others_histories.clear();
  state.others_steps.clear();
  state.last_sequence = 0;
}

// As BuildHistories leaves them: a history emptied is no history.
void DropEmptyHistories(Journal& state) {
  std::erase_if(state.histories, [](const auto& item) {
    return item.second.done.empty() && item.second.undone.empty();
  });
}

// Length bytes of JOURNAL.DAT from offset, fewer where it ends: through the
// journal open for appending, or before a run's first change opened for the
// read alone.
journal::Bytes ReadBack(Journal& state, std::uint64_t offset, std::size_t length) {
  journal::Bytes bytes(length);
  if (state.open) {
    bytes.resize(ReadBytesAt(state.file, offset, bytes));
    return bytes;
  }
  RecordFile file;
  if (TryOpenText(file, kJournalFile) != 0) return {};
  bytes.resize(ReadBytesAt(file, offset, bytes));
  CloseRecordFile(file);
  return bytes;
}

// Bytes of JOURNAL.DAT: length of them from offset, fewer where it ends.
using JournalRead = std::function<journal::Bytes(std::uint64_t offset, std::size_t length)>;

// A step's entry, read back from the journal (through read, when given),
// or from memory while its group waits. None when the bytes there are not
// the entry indexed: the journal was changed or cut by something else since
// it was read, which counts as damage, and no undo is built from it.

std::optional<JournalEntry> StepEntry(Journal& state, std::uint64_t sequence,
                                      const JournalRead* read = nullptr) {
  const journal::EntryPlace* found = state.steps.Find(sequence);
  if (found == nullptr) return std::nullopt;
  const journal::EntryPlace place = *found;
  if (place.offset == kNotWritten) {
    for (const JournalEntry& entry : state.waiting_entries) {
      if (entry.sequence == sequence) return entry;
    }
    return std::nullopt;
  }
  const journal::Bytes bytes =
      read ? (*read)(place.offset, place.length) : ReadBack(state, place.offset, place.length);
  std::optional<JournalEntry> entry = journal::EntryAt(bytes, place, kJournalLayout);
  if (entry && entry->sequence != sequence) return std::nullopt;
  return entry;
}

// Puts bytes, a whole journal, in the place of JOURNAL.DAT in one step,
// written beside it first: a stop leaves the old journal or the new.
void ReplaceJournal(Journal& state, const journal::Bytes& bytes) {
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
  state.identity = IdentityOf(state.file);
  state.end = bytes.size();
  state.needs_rewrite = false;
  state.existed = true;
}

// A new journal of the given entries, which become the whole index.
void RewriteJournal(Journal& state, const std::vector<JournalEntry>& entries) {
  journal::Bytes bytes = journal::EncodeHeader();
  std::vector<journal::EntryPlace> places;
  places.reserve(entries.size());
  for (const JournalEntry& entry : entries) {
    const journal::Bytes encoded = journal::EncodeEntry(entry);
    places.push_back(PlaceOf(bytes.size(), encoded));
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  ReplaceJournal(state, bytes);
  ForgetIndex(state);
  for (std::size_t i = 0; i < entries.size(); ++i) Remember(state, entries[i], places[i]);
  DropEmptyHistories(state);
}

// The journal written anew with its sound entries alone, each stretch of
// them copied as it is once its bytes, read back, prove to be those read
// at start. When they are not (the file was changed or cut by something
// else meanwhile) nothing of it is trusted: the history is dropped and the
// new journal starts empty.
void RewriteAsIndexed(Journal& state) {
  journal::Bytes bytes = journal::EncodeHeader();
  struct Moved {
    std::uint64_t from, to;
  };
  std::vector<Moved> moves;  // each stretch's offset, old and new
  bool holds = true;
  for (const journal::JournalStretch& stretch : state.stretches.All()) {
    const journal::Bytes read =
        ReadBack(state, stretch.offset, static_cast<std::size_t>(stretch.length));
    if (!journal::StretchHolds(read, stretch)) {
      holds = false;
      break;
    }
    moves.push_back({stretch.offset, bytes.size()});
    bytes.insert(bytes.end(), read.begin(), read.end());
  }
  if (!holds) {
    bytes = journal::EncodeHeader();
    ForgetIndex(state);
    state.notice = "`4JOURNAL.DAT was changed outside the editor: no history; a new one is started";
  }
  ReplaceJournal(state, bytes);
  if (!holds || moves.empty()) return;
  state.steps.MoveAll([&moves](journal::EntryPlace place) {
    if (place.offset == kNotWritten) return place;
    const auto after =
        std::upper_bound(moves.begin(), moves.end(), place.offset,
                         [](std::uint64_t at, const Moved& m) { return at < m.from; });
    if (after == moves.begin()) return place;
    place.offset = place.offset - std::prev(after)->from + std::prev(after)->to;
    return place;
  });
  state.stretches.JoinAt(journal::kHeaderSize);
}

// The journal open for appending, at the first change of a run. One that
// is there must open for writing, as a data file must; one that holds more
// than its sound entries is written afresh.
void OpenJournal(Journal& state, Files& files) {
  if (!state.loaded) RecoverJournal(state, files);
  if (state.open) return;
  if (state.existed && !state.replaces_link) {
    OpenRecordFile(state.file, kJournalFile, 1);
    state.open = true;
    state.identity = IdentityOf(state.file);
    if (FileSize(state.file) != state.end) state.needs_rewrite = true;
  }
  if (!state.existed || state.needs_rewrite) RewriteAsIndexed(state);
}

// The steps that compaction keeps are the newest, near the journal's end:
// they are read back in blocks of this size, each read once, rather than
// one by one.
constexpr std::uint64_t kCompactionReadBlock = 64 * 1024;

void Compact(Journal& state) {
  std::map<std::uint64_t, journal::Bytes> blocks;  // by number
  const JournalRead from_blocks = [&](std::uint64_t offset, std::size_t length) {
    journal::Bytes bytes;
    for (std::uint64_t at = offset; at < offset + length;) {
      const std::uint64_t number = at / kCompactionReadBlock;
      auto block = blocks.find(number);
      if (block == blocks.end()) {
        block = blocks
                    .emplace(number, ReadBack(state, number * kCompactionReadBlock,
                                              static_cast<std::size_t>(kCompactionReadBlock)))
                    .first;
      }
      const std::uint64_t from = at - number * kCompactionReadBlock;
      if (from >= block->second.size()) break;  // the file ends here
      const std::uint64_t to = std::min<std::uint64_t>(
          block->second.size(), offset + length - number * kCompactionReadBlock);
      bytes.insert(bytes.end(), block->second.begin() + static_cast<long>(from),
                   block->second.begin() + static_cast<long>(to));
      at = number * kCompactionReadBlock + to;
    }
    return bytes;
  };
  // Every author's histories: this one's, with the steps of a journal from
  // before authors were written down, and the others'.
  journal::AuthorHistories authors{{state.author, state.histories}};
  for (const auto& [name, histories] : state.others_histories) authors.push_back({name, histories});
  RewriteJournal(state, journal::CompactedEntries(std::move(authors), state.last_sequence,
                                                  kStepsKept, [&](std::uint64_t sequence) {
                                                    return StepEntry(state, sequence, &from_blocks);
                                                  }));
  state.compacted_size = state.end;
}

}  // namespace

JournalEntry NewEntry(Journal& state, EntryKind kind, int history, std::string_view label) {
  JournalEntry entry;
  entry.kind = kind;
  entry.sequence = state.next_sequence++;
  entry.history = history;
  entry.label = std::string(label);
  if (kind == EntryKind::Change || kind == EntryKind::Undo || kind == EntryKind::Redo ||
      kind == EntryKind::Passed) {
    entry.author = state.author;
  }
  return entry;
}

namespace {

constexpr std::string_view kGroupLabel = "keys typed ahead";
// A group is made durable once it holds this many steps, so that a long
// paste shows as it goes and its bytes wait in memory only so long.
constexpr std::size_t kGroupMostSteps = 1000;

// Past its size the journal is due to be compacted, which the program does
// once the key's frame is shown (CompactJournal); a caller that never does
// has it compacted at a change once it is twice as large.
void CompactWhenLarge(Journal& state) {
  const std::uint64_t limit = std::max(kJournalCompactBytes, 2 * state.compacted_size);
  if (state.end > 2 * limit) Compact(state);
}

// The writes of the plans, in order, as one plan: where two overlap the
// later's bytes are kept. Every file keeps its size.
journal::ChangePlan JoinPlans(const std::vector<journal::ChangePlan>& plans,
                              const journal::FileSizes& sizes) {
  struct Span {
    DataFile file;
    std::uint64_t offset, end;
  };
  std::vector<Span> spans;
  for (const journal::ChangePlan& plan : plans) {
    for (const journal::Write& write : plan.writes) {
      if (!write.bytes.empty())
        spans.push_back({write.file, write.offset, write.offset + write.bytes.size()});
    }
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.file != b.file ? a.file < b.file : a.offset < b.offset;
  });
  journal::ChangePlan joined;
  joined.sizes_after = sizes;
  for (const Span& span : spans) {
    journal::Write* last = joined.writes.empty() ? nullptr : &joined.writes.back();
    if (last && last->file == span.file && span.offset <= last->offset + last->bytes.size()) {
      const std::uint64_t end = std::max(last->offset + last->bytes.size(), span.end);
      last->bytes.resize(static_cast<std::size_t>(end - last->offset));
    } else {
      joined.writes.push_back({span.file, span.offset,
                               journal::Bytes(static_cast<std::size_t>(span.end - span.offset))});
    }
  }
  for (const journal::ChangePlan& plan : plans) {
    for (const journal::Write& write : plan.writes) {
      const auto into = std::find_if(joined.writes.begin(), joined.writes.end(), [&](auto& span) {
        return span.file == write.file && span.offset <= write.offset &&
               write.offset + write.bytes.size() <= span.offset + span.bytes.size();
      });
      if (into == joined.writes.end()) continue;  // an empty write
      std::copy(write.bytes.begin(), write.bytes.end(),
                into->bytes.begin() + static_cast<long>(write.offset - into->offset));
    }
  }
  return joined;
}

}  // namespace

void SettleGroup(Journal& state, Files& files) {
  if (state.waiting_entries.empty()) return;
  // Taken first, so that a failed step ends the run with nothing left to settle.
  const std::vector<JournalEntry> entries = std::exchange(state.waiting_entries, {});
  const std::vector<journal::ChangePlan> plans = std::exchange(state.waiting_plans, {});
  if (entries.size() == 1) {  // one step alone: as any change, its entry durable first
    // It keeps every file's size, and a file opened since it was planned
    // must not read as one it erases.
    journal::ChangePlan plan = plans.front();
    plan.sizes_after = files.sizes;
    Written(state, entries.front(), Append(state, entries.front(), true));
    ApplyPlan(files, plan);
  } else {
    // The Group entry weighs the files as they stand against the bytes of
    // all the steps together: a stop while they are written in place leaves
    // each sector as before the group or after it, never between two steps.
    const journal::ChangePlan joined = JoinPlans(plans, files.sizes);
    JournalEntry group = journal::DescribeChange(
        joined, files.sizes, [&files](DataFile file, std::uint64_t offset, std::size_t length) {
          return files.ReadOnDisk(file, offset, length);
        });
    group.kind = EntryKind::Group;
    group.sequence = state.next_sequence++;
    group.history = journal::kWorldHistory;
    group.label = std::string(kGroupLabel);
    journal::Bytes bytes;
    std::vector<journal::EntryPlace> places;
    for (const JournalEntry& entry : entries) {
      const journal::Bytes encoded = journal::EncodeEntry(entry);
      places.push_back(PlaceOf(state.end + bytes.size(), encoded));
      bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    const journal::Bytes encoded = journal::EncodeEntry(group);
    const journal::EntryPlace group_place = PlaceOf(state.end + bytes.size(), encoded);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    WriteBytesAt(state.file, state.end, bytes);
    FlushRecordFile(state.file);
    state.end += bytes.size();
    for (std::size_t i = 0; i < entries.size(); ++i) Written(state, entries[i], places[i]);
    ApplyPlan(files, joined);
    Remember(state, group, group_place);
  }
  JournalEntry applied = NewEntry(state, EntryKind::Applied, 0, "");
  Remember(state, applied, Append(state, applied, false));
  CompactWhenLarge(state);
  GiveBackLock(state);
}

void GiveBackLock(Journal& state) {
  if (state.commits_open == 0 && state.waiting_entries.empty()) state.lock.Give();
}

// The whole protocol of one change: the entry durable, then the bytes in
// place durable, then the mark that it is whole. While a group is open a
// change that keeps every file's size waits for the group's end; its bytes
// are kept where the next read finds them.
void CommitPlan(Journal& state, Files& files, const journal::ChangePlan& plan, JournalEntry entry) {
  OpenJournal(state, files);
  const bool waits = state.grouping && plan.sizes_after == files.sizes &&
                     state.waiting_entries.size() < kGroupMostSteps &&
                     files.KeepWhatPlanWrites(plan);
  if (!waits) SettleGroup(state, files);
  JournalEntry described = journal::DescribeChange(plan, files.sizes, ReaderOf(files));
  described.kind = entry.kind;
  described.sequence = entry.sequence;
  described.target = entry.target;
  described.history = entry.history;
  described.label = entry.label;
  described.author = entry.author;
  if (waits) {
    files.Remember(plan);
    Remember(state, described, {kNotWritten, 0, 0});
    state.waiting_entries.push_back(std::move(described));
    state.waiting_plans.push_back(plan);
    return;
  }
  const journal::EntryPlace place = Append(state, described, true);
  ApplyPlan(files, plan);
  JournalEntry applied = NewEntry(state, EntryKind::Applied, 0, "");
  const journal::EntryPlace applied_place = Append(state, applied, false);
  Remember(state, described, place);
  Remember(state, applied, applied_place);
  CompactWhenLarge(state);
}

namespace {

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

}  // namespace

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

namespace {

// A run-time error code as the report writes it: three digits.
std::string IntToText3(int code) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", code);
  return text;
}

// JOURNAL.DAT as a scan asks for it: a piece at a time, from a window that
// moves on through the file, so that start-up holds only the index and a
// window, never the whole journal. The window grows only for an entry
// longer than itself.
class JournalWindow {
 public:
  JournalWindow(RecordFile& file, std::uint64_t size) : file_(file), size_(size) {}

  std::span<const std::uint8_t> From(std::uint64_t at, std::size_t want) {
    if (at >= size_) return {};
    want = static_cast<std::size_t>(std::min<std::uint64_t>(want, size_ - at));
    if (at < start_ || at + want > start_ + filled_) {
      const auto length = static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max(want, kWindowBytes), size_ - at));
      if (bytes_.size() < length) bytes_.resize(length);
      start_ = at;
      filled_ = ReadBytesAt(file_, at, std::span(bytes_).first(length));
      if (filled_ < length) size_ = at + filled_;  // cut short meanwhile: it ends there
    }
    const std::size_t from = std::min(static_cast<std::size_t>(at - start_), filled_);
    return std::span<const std::uint8_t>(bytes_).first(filled_).subspan(from);
  }

 private:
  static constexpr std::size_t kWindowBytes = 256 * 1024;
  RecordFile& file_;
  std::uint64_t size_;
  journal::Bytes bytes_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

// No step's entry is shorter: its frame, the fixed fields and a label of one byte.
constexpr std::uint64_t kLeastStepBytes = 71;

// Reads the journal as it stands, or learns that there is none or that it
// cannot be read; neither stops the editor. The entries up to the last
// Applied mark are indexed as they are read; those after it, which
// recovery weighs, are given back whole in the contents, with their places.
journal::JournalContents ReadJournalFile(Journal& state, std::vector<journal::EntryPlace>& places) {
  const std::unique_ptr<Journal::Opened> opened =
      state.opened ? std::move(state.opened) : std::make_unique<Journal::Opened>();
  RecordFile& file = opened->file;
  const int code =
      file.handle >= 0 || opened->code != 0 ? opened->code : TryOpenText(file, kJournalFile);
  state.identity.reset();
  if (code == io::kFileNotFound) return {};
  state.existed = true;
  state.identity = IdentityOf(file);
  if (code != 0) {
    state.notice = "`4JOURNAL.DAT does not open (error " + IntToText3(code) + "): no history";
    return {};
  }
  journal::JournalContents contents;
  if (const std::uint64_t size = FileSize(file); size <= kJournalReadLimit) {
    // Room for every step the file can hold; what is never filled is never touched.
    state.steps.Reserve(static_cast<std::size_t>(size / kLeastStepBytes));
    JournalWindow window(file, size);
    // The entries since the last Applied mark wait, as much of each as the
    // index and the histories need, until the next mark confirms them.
    std::vector<JournalEntry> unconfirmed;
    contents = journal::ScanJournal(
        [&window](std::uint64_t at, std::size_t want) { return window.From(at, want); }, size,
        &kJournalLayout,
        [&](const JournalEntry& entry, journal::EntryPlace place) {
          if (entry.kind != EntryKind::Applied) {
            JournalEntry& kept = unconfirmed.emplace_back();
            kept.kind = entry.kind;
            kept.sequence = entry.sequence;
            kept.target = entry.target;
            kept.history = entry.history;
            kept.label = entry.label;
            kept.author = entry.author;  // and what tells another author's step
            kept.sizes_before = entry.sizes_before;
            kept.sizes_after = entry.sizes_after;
            if (!journal::StepIsOf(entry, state.author)) kept.ranges = entry.ranges;
            places.push_back(place);
            return;
          }
          for (std::size_t i = 0; i < unconfirmed.size(); ++i) {
            Remember(state, unconfirmed[i], places[i]);
          }
          unconfirmed.clear();
          places.clear();
          Remember(state, entry, place);
        });
    // Those after the last mark, whole, for recovery: the window still
    // holds them as a rule.
    std::size_t kept = 0;
    for (const journal::EntryPlace place : places) {
      const std::span<const std::uint8_t> bytes = window.From(place.offset, place.length);
      std::optional<JournalEntry> entry = journal::EntryAt(
          bytes.first(std::min<std::size_t>(bytes.size(), place.length)), place, kJournalLayout);
      if (!entry) {  // the file changed under the read
        contents.damaged_bytes += place.length;
        continue;
      }
      contents.entries.push_back(std::move(*entry));
      places[kept++] = place;
    }
    places.resize(kept);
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
void SetJournalAside(Journal& state) {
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
  state.identity.reset();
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
// The contents hold the entries after the last Applied mark, at places.
Settled RecoverLastChange(Journal& state, Files& files, journal::JournalContents& contents,
                          std::vector<journal::EntryPlace>& places) {
  const JournalEntry* last = journal::UnconfirmedChange(contents);
  if (last == nullptr) return Settled::Kept;
  const std::vector<std::uint64_t> steps = journal::UnconfirmedSteps(contents);
  const auto drop_steps = [&contents, &places, &steps] {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < contents.entries.size(); ++i) {
      if (std::find(steps.begin(), steps.end(), contents.entries[i].sequence) != steps.end()) {
        continue;
      }
      if (kept != i) contents.entries[kept] = std::move(contents.entries[i]);
      places[kept++] = places[i];
    }
    contents.entries.resize(kept);
    places.resize(kept);
  };
  if (steps.size() > 1 && last->kind != EntryKind::Group) {
    // Keys typed ahead whose Group entry, written last, never became whole:
    // their bytes are written in place only once it is durable, so none
    // reached the files. No other run leaves two steps unconfirmed, and
    // dropping them writes nothing to the files.
    drop_steps();
    state.notice = "`4The last changes did not reach the disk: they are not in the history";
    return Settled::Dropped;
  }
  const auto touched = FilesOf(*last);
  for (std::size_t file = 0; file < journal::kDataFiles; ++file) {
    if (touched[file]) files.Look(static_cast<DataFile>(file));
  }
  // A rollback that cuts records off MAP.DAT must see which the world names.
  const std::size_t maps = Index(DataFile::Maps);
  if (!touched[Index(DataFile::World)] && last->sizes_before[maps] != last->sizes_after[maps]) {
    files.Look(DataFile::World);
  }
  const journal::Recovery recovery =
      journal::DecideRecovery(*last, files.sizes, ReaderOf(files), kJournalLayout);
  if (recovery == journal::Recovery::RollBack)
    ApplyPlan(files, journal::ReversalOf(*last, files.sizes));
  files.CloseAll();
  switch (recovery) {
    case journal::Recovery::Done: return Settled::Confirmed;
    case journal::Recovery::Mismatch:
      SetJournalAside(state);
      contents = {};
      places.clear();
      ForgetIndex(state);
      return Settled::SetAside;
    case journal::Recovery::RollBack:
      state.notice = "`7The last change was cut short by a stop: it is rolled back";
      break;
    case journal::Recovery::NotBegun: break;
  }
  drop_steps();  // the change, or a group's steps with their Group entry
  return Settled::Dropped;
}

}  // namespace

// Drops a history for good, so that the next start does not offer it again.
void AppendForget(Journal& state, Files& files, int history) {
  OpenJournal(state, files);
  SettleGroup(state, files);  // the steps before it come before it
  const JournalEntry forget = NewEntry(state, EntryKind::Forget, history, "");
  Remember(state, forget, Append(state, forget, true));
}

namespace {

// Takes a step that another author has changed since off its history, for
// good, so that the next start does not offer it again.
void AppendPassed(Journal& state, Files& files, int history, std::uint64_t step) {
  OpenJournal(state, files);
  SettleGroup(state, files);
  JournalEntry passed = NewEntry(state, EntryKind::Passed, history, "");
  passed.target = step;
  Remember(state, passed, Append(state, passed, true));
}

}  // namespace

// What recovery settles is on disk before the run goes on: a change found
// whole gets its mark, so that no later start weighs it again against files
// that may have changed meanwhile, and one rolled back or never begun leaves
// the journal, after the files are as before it.
void RecoverJournal(Journal& state, Files& files) {
  ForgetIndex(state);
  std::vector<journal::EntryPlace> places;
  journal::JournalContents contents = ReadJournalFile(state, places);
  const Settled settled = RecoverLastChange(state, files, contents, places);
  for (std::size_t i = 0; i < contents.entries.size(); ++i) {
    Remember(state, contents.entries[i], places[i]);
  }
  DropEmptyHistories(state);
  state.loaded = true;
  if (settled == Settled::Dropped) {
    state.needs_rewrite = true;
    OpenJournal(state, files);
  } else if (settled == Settled::Confirmed) {
    OpenJournal(state, files);
    const JournalEntry applied = NewEntry(state, EntryKind::Applied, 0, "");
    Remember(state, applied, Append(state, applied, true));
  }
}

namespace {

bool IsStep(const JournalEntry& entry) {
  return entry.kind == EntryKind::Change || entry.kind == EntryKind::Undo ||
         entry.kind == EntryKind::Redo || entry.kind == EntryKind::Undone;
}

// Whether the stretch's bytes differ from what the files hold now at
// [from, to) of it: one that the files have and it has not counts.
bool Differs(const journal::Bytes& before, const journal::Bytes& now, std::uint64_t offset,
             std::uint64_t from, std::uint64_t to) {
  for (std::uint64_t at = from; at < to; ++at) {
    const auto i = static_cast<std::size_t>(at - offset);
    const bool had = i < before.size(), has = i < now.size();
    if (had != has || (had && before[i] != now[i])) return true;
  }
  return false;
}

// The positions, maps and cells that other editors' steps reached.
struct Reached {
  std::set<int> positions, maps;        // by index in the grid; by number
  std::set<std::pair<int, int>> cells;  // map number, index in its cells
  bool map_count_changed = false;
  bool made_map_file = false;

  // The stretch of file from offset, length bytes long: every map record it
  // reaches, and each position and cell whose bytes in [from, to) of it
  // changed says changed.
  void Stretch(DataFile file, std::uint64_t offset, std::uint64_t length,
               const std::function<bool(std::uint64_t from, std::uint64_t to)>& changed) {
    const std::uint64_t end = offset + length;
    if (file == DataFile::World) {
      for (std::uint64_t at = offset / 2 * 2; at < std::min(end, kWorldRecordSize); at += 2) {
        if (changed(std::max(at, offset), std::min(at + 2, end))) {
          positions.insert(static_cast<int>(at / 2));
        }
      }
      return;
    }
    for (std::uint64_t record = offset / kMapRecordSize; record * kMapRecordSize < end; ++record) {
      const int number = static_cast<int>(record) + 1;
      maps.insert(number);
      const std::uint64_t start = record * kMapRecordSize;
      const std::uint64_t first = std::max(start, offset);
      for (std::uint64_t at = start + (first - start) / 4 * 4;
           at < start + kMapCellsBytes && at < end; at += 4) {
        if (at + 4 > offset && changed(std::max(at, offset), std::min(at + 4, end))) {
          cells.insert({number, static_cast<int>((at - start) / 4)});
        }
      }
    }
  }

  WorldNews News() const {
    WorldNews news;
    for (int index : positions) {
      news.positions.push_back({index / kWorldRows + 1, index % kWorldRows + 1});
    }
    news.maps.assign(maps.begin(), maps.end());
    for (const auto& [number, index] : cells) {
      news.cells.push_back({number, {index / kMapRows + 1, index % kMapRows + 1}});
    }
    news.map_count_changed = map_count_changed;
    news.made_map_file = made_map_file;
    return news;
  }
};

// What other editors' entries touched, against the files as they are now:
// the positions, maps and cells whose bytes are no longer those before.
WorldNews NewsOfEntries(const std::vector<JournalEntry>& entries, Files& files) {
  files.Look(DataFile::World);
  files.Look(DataFile::Maps);
  Reached reached;
  const std::size_t map_file = Index(DataFile::Maps);
  for (const JournalEntry& entry : entries) {
    if (!IsStep(entry)) continue;
    if (entry.sizes_before[map_file] != entry.sizes_after[map_file]) {
      reached.map_count_changed = true;
    }
    if (entry.sizes_before[map_file] == kAbsent && entry.sizes_after[map_file] != kAbsent) {
      reached.made_map_file = true;
    }
    for (const journal::ChangedRange& range : entry.ranges) {
      const std::size_t length = std::max<std::size_t>(range.before.size(), range.after_length);
      const journal::Bytes now = files.Read(range.file, range.offset, length);
      reached.Stretch(range.file, range.offset, length, [&](std::uint64_t from, std::uint64_t to) {
        return Differs(range.before, now, range.offset, from, to);
      });
    }
  }
  return reached.News();
}

// What the entries taken in tell a commit decided before the lock.
void NoteOthers(Journal& state, const std::vector<JournalEntry>& taken) {
  const std::size_t map_file = Index(DataFile::Maps);
  for (const JournalEntry& entry : taken) {
    if (!IsStep(entry) || entry.author == state.author) continue;
    state.others.author = entry.author.empty() ? std::string("another editor") : entry.author;
    const std::uint64_t before = entry.sizes_before[map_file], after = entry.sizes_after[map_file];
    if (before != kAbsent && (after == kAbsent || after < before)) state.others.maps_removed = true;
  }
}

// The same, and what they touched, for the other authors' steps from
// sequence from on, of a journal read whole again: every position and cell
// that they wrote, and a count of maps set taken as one that may be less.
WorldNews NoteOtherSteps(Journal& state, std::uint64_t from) {
  Reached reached;
  const std::size_t map_file = Index(DataFile::Maps);
  for (const OtherStep& step : state.others_steps) {
    if (step.sequence < from) continue;
    state.others.author = step.author;
    if (step.sizes_set[map_file]) reached.map_count_changed = state.others.maps_removed = true;
    for (const journal::Region& region : step.regions) {
      reached.Stretch(region.file, region.offset, region.length,
                      [](std::uint64_t, std::uint64_t) { return true; });
    }
  }
  return reached.News();
}

// The journal read afresh, as at start, under the lock: another was put in
// its place, or its writer left a change unconfirmed, which is recovered.
// The sequence from which its entries are new.
std::uint64_t Reload(Journal& state, Files& files) {
  const std::uint64_t seen = state.next_sequence;
  if (state.open) CloseRecordFile(state.file);
  state.open = false;
  state.loaded = false;
  state.needs_rewrite = false;
  state.existed = false;
  state.replaces_link = false;
  state.end = 0;
  ForgetIndex(state);
  state.next_sequence = 1;
  files.CloseAll();
  RecoverJournal(state, files);
  files.CloseAll();
  return seen;
}

// Where the entry that ends at end of bytes, read from the journal at
// offset, lies: its place in the file, with the checksum at its end.
journal::EntryPlace PlaceIn(const journal::Bytes& bytes, std::uint64_t offset, std::size_t start,
                            std::size_t end) {
  std::uint32_t checksum = 0;
  for (std::size_t i = 0; i < 4; ++i) checksum |= std::uint32_t{bytes[end - 4 + i]} << (8 * i);
  return {offset + start, static_cast<std::uint32_t>(end - start), checksum};
}

}  // namespace

bool TakeOthersEntries(Journal& state, Files& files, bool locked, WorldNews& news) {
  if (!state.loaded) return false;
  const std::optional<FileIdentity> now = IdentityOfName(kJournalFile);
  const std::uint64_t size = now ? SizeOfName(kJournalFile).value_or(0) : 0;
  const bool replaced = now != state.identity;
  if (!replaced && (!now || size == state.end)) return false;
  // A journal that holds more than its sound entries is written anew by the
  // first commit of any editor, which puts another in its place: until then
  // no editor appends to it.
  if (!replaced && (state.needs_rewrite || state.replaces_link)) return false;
  const auto read_again = [&]() {
    const std::uint64_t from = Reload(state, files);
    news = NoteOtherSteps(state, from);
    return !state.others.author.empty();
  };
  if (replaced || size < state.end || size - state.end > kJournalReadLimit) {
    if (!locked) {  // read whole, which needs it to hold still
      state.lock.Take();
      const bool any = TakeOthersEntries(state, files, true, news);
      GiveBackLock(state);
      return any;
    }
    return read_again();
  }
  journal::Bytes bytes(static_cast<std::size_t>(size - state.end));
  RecordFile reading;
  RecordFile& file = state.open ? state.file : reading;
  if (!state.open && TryOpenText(reading, kJournalFile) != 0) return false;
  bytes.resize(ReadBytesAt(file, state.end, bytes));
  if (!state.open) CloseRecordFile(reading);
  journal::JournalTail tail = journal::ReadJournalTail(bytes, kJournalLayout);
  // Up to the last entry after which no step waits for its Applied mark.
  std::size_t whole = 0, steps = 0;
  for (std::size_t i = 0; i < tail.entries.size(); ++i) {
    const EntryKind kind = tail.entries[i].kind;
    if (kind == EntryKind::Applied) steps = 0;
    if (kind != EntryKind::Applied && kind != EntryKind::Forget && kind != EntryKind::Passed) {
      ++steps;
    }
    if (steps == 0) whole = i + 1;
  }
  const bool unfinished = whole < tail.entries.size() || tail.left > 0;
  if (unfinished && locked) return read_again();
  if (unfinished && whole == 0) {
    // Free lock and an unfinished tail: its writer is gone.
    if (!state.lock.TryTake()) return false;
    const bool any = TakeOthersEntries(state, files, true, news);
    GiveBackLock(state);
    return any;
  }
  if (whole == 0) return false;
  for (std::size_t i = 0; i < whole; ++i) {
    const std::size_t start = i == 0 ? 0 : static_cast<std::size_t>(tail.ends[i - 1]);
    Remember(state, tail.entries[i],
             PlaceIn(bytes, state.end, start, static_cast<std::size_t>(tail.ends[i])));
  }
  DropEmptyHistories(state);
  state.end += tail.ends[whole - 1];
  tail.entries.resize(whole);
  files.CloseAll();
  if (std::none_of(tail.entries.begin(), tail.entries.end(),
                   [](const JournalEntry& entry) { return IsStep(entry); })) {
    return false;  // marks only
  }
  if (locked) NoteOthers(state, tail.entries);
  news = NewsOfEntries(tail.entries, files);
  return true;
}

void WorldSession::Recover() {
  const CommitScope scope(*this);
  if (!journal_->loaded) RecoverJournal(*journal_, *files_);
}

namespace {

// Whether the open journal ends with a sound Applied mark, read from its
// last bytes alone: then no change in it waits for recovery.
bool EndsConfirmed(RecordFile& file) {
  const std::uint64_t size = FileSize(file);
  if (size <= journal::kHeaderSize || size > kJournalReadLimit) return false;
  const std::uint64_t look =
      std::min<std::uint64_t>(size - journal::kHeaderSize, journal::kAppliedMarkLook);
  journal::Bytes last(static_cast<std::size_t>(look));
  last.resize(ReadBytesAt(file, size - look, last));
  return journal::EndsWithAppliedMark(last);
}

}  // namespace

void WorldSession::RecoverOrDefer() {
  Journal& state = *journal_;
  if (state.loaded) return;
  state.opened = std::make_unique<Journal::Opened>();
  state.opened->code = TryOpenText(state.opened->file, kJournalFile);
  if (state.opened->code == 0 && EndsConfirmed(state.opened->file)) return;
  Recover();
}

bool WorldSession::JournalWantsCompacting() const {
  const Journal& state = *journal_;
  return state.open && state.waiting_entries.empty() &&
         state.end > std::max(kJournalCompactBytes, 2 * state.compacted_size);
}

// Under the lock, and only when no other editor compacted it meanwhile.
void WorldSession::CompactJournal() {
  if (!JournalWantsCompacting()) return;
  const CommitScope scope(*this);
  if (JournalWantsCompacting()) Compact(*journal_);
}

std::string WorldSession::TakeNotice() {
  if (!journal_->loaded) Recover();
  return std::exchange(journal_->notice, std::string());
}

void SetWorldNumber(WorldChange& change, Position at, int number) {
  const auto bits = static_cast<std::uint16_t>(number);
  change.writes.push_back(
      {DataFile::World,
       WorldGrid::Index(at.x, at.y) * 2,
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

bool WorldSession::Commit(const WorldChange& change) { return CommitChange(change, true); }

namespace {

// Whether a world's change, decided from reads before the lock, may no
// longer fit what other authors did since: a position, the count of maps,
// or a record it writes changed.
bool OthersCrossed(const OthersSinceReads& others, const WorldChange& change) {
  if (!others.Any()) return false;
  if (!others.news.positions.empty() || others.news.map_count_changed) return true;
  for (const journal::Write& write : change.writes) {
    if (write.file != DataFile::Maps || write.bytes.empty()) continue;
    const int first = static_cast<int>(write.offset / kMapRecordSize) + 1;
    const int last = static_cast<int>((write.offset + write.bytes.size() - 1) / kMapRecordSize) + 1;
    for (int number : others.news.maps) {
      if (number >= first && number <= last) return true;
    }
  }
  return false;
}

}  // namespace

bool WorldSession::CommitChange(const WorldChange& change, bool decided_before_lock) {
  const CommitScope scope(*this);
  if (decided_before_lock && change.history == kWorldHistory &&
      OthersCrossed(journal_->others, change)) {
    return Refuse(journal_->others.author);
  }
  Files& files = *files_;
  std::array<bool, journal::kDataFiles> touched{};
  for (const journal::Write& write : change.writes) touched[Index(write.file)] = true;
  if (change.map_file_size) touched[Index(DataFile::Maps)] = true;
  // WORLD.DAT is always there; MAP.DAT only once the first map is made.
  if (touched[Index(DataFile::World)]) files.Need(DataFile::World);
  if (touched[Index(DataFile::Maps)] && !change.makes_map_file) files.Need(DataFile::Maps);
  journal::ChangePlan plan;
  plan.sizes_after = files.sizes;
  if (change.map_file_size) plan.sizes_after[Index(DataFile::Maps)] = *change.map_file_size;
  // The world's file is 3200 bytes, as the engine reads it: the first change
  // that writes it cuts off what other software left behind the grid, in the
  // same step, so that its undo puts those bytes back. A file past the
  // largest world file keeps its length, as the journal would not take its tail.
  const std::uint64_t world_size = files.sizes[Index(DataFile::World)];
  if (touched[Index(DataFile::World)] && world_size != journal::kAbsent &&
      world_size > kWorldRecordSize && world_size <= kLargestWorldFile) {
    plan.sizes_after[Index(DataFile::World)] = kWorldRecordSize;
  }
  plan.writes = PlanWrites(change.writes, ReaderOf(files));
  // An undo must find every byte the change was asked to write as it left
  // them, changed or not: a map's whole record, a position's number.
  for (const journal::Write& write : change.writes) {
    plan.guarded.push_back(
        {write.file, write.offset, static_cast<std::uint32_t>(write.bytes.size())});
  }
  plan.guarded.insert(plan.guarded.end(), change.guards.begin(), change.guards.end());
  // Only the world screen's steps change WORLD.DAT, so its whole grid must
  // be as its last step left it: a map that another program named at a
  // second position must not lose its record to the undo of its making.
  if (touched[Index(DataFile::World)]) {
    plan.guarded.push_back({DataFile::World, 0, static_cast<std::uint32_t>(kWorldRecordSize)});
  }
  const journal::FileSizes sizes_before = files.sizes;
  const bool changes = !plan.writes.empty() || plan.sizes_after != sizes_before;
  if (!changes) return false;
  const WorldNews news = NewsOf(plan, sizes_before, ReaderOf(files));
  CommitPlan(*journal_, files, plan,
             NewEntry(*journal_, EntryKind::Change, change.history, change.label));
  Tell(news);
  return true;
}

StepResult WorldSession::Undo(int history) { return Reverse(history, true); }
StepResult WorldSession::Redo(int history) { return Reverse(history, false); }

namespace {

// A run's label is the shown label, this separator and a key that no other
// run of the journal has.
constexpr char kRunSeparator = '\x1f';

std::string_view ShownLabel(std::string_view label) {
  return label.substr(0, label.find(kRunSeparator));
}

bool IsRunLabel(std::string_view label) {
  return label.find(kRunSeparator) != std::string_view::npos;
}

const std::vector<std::uint64_t>* StackOf(const WorldSession::Journal& state, int history,
                                          bool undo) {
  const auto found = state.histories.find(history);
  if (found == state.histories.end()) return nullptr;
  return undo ? &found->second.done : &found->second.undone;
}

std::string_view LabelOf(WorldSession::Journal& state, std::uint64_t sequence) {
  return state.steps.Label(sequence);
}

// The steps a stack holds, a run counting as one.
std::size_t StepsOn(WorldSession::Journal& state, const std::vector<std::uint64_t>& stack) {
  std::size_t steps = 0;
  for (std::size_t i = 0; i < stack.size(); ++i) {
    const std::string_view label = LabelOf(state, stack[i]);
    if (i == 0 || !IsRunLabel(label) || label != LabelOf(state, stack[i - 1])) ++steps;
  }
  return steps;
}

}  // namespace

// The key is the sequence the run's first entry will have: above every
// entry's so far, so two runs one after the other never share a label.
std::string WorldSession::RunLabel(std::string_view label) {
  if (!journal_->loaded) {
    const CommitScope scope(*this);
    if (!journal_->loaded) RecoverJournal(*journal_, *files_);
  }
  return std::string(label) + kRunSeparator + std::to_string(journal_->next_sequence);
}

StepResult WorldSession::Reverse(int history, bool undo) {
  const CommitScope scope(*this);
  StepResult result = ReverseStep(history, undo);
  const std::string label = result.label;
  while (result.outcome == StepResult::Outcome::Done && IsRunLabel(label)) {
    const std::vector<std::uint64_t>* stack = StackOf(*journal_, history, undo);
    if (stack == nullptr || stack->empty() || LabelOf(*journal_, stack->back()) != label) break;
    result = ReverseStep(history, undo);
  }
  result.label = std::string(ShownLabel(label));
  const std::vector<std::uint64_t>* stack = StackOf(*journal_, history, undo);
  result.remaining = stack == nullptr ? 0 : StepsOn(*journal_, *stack);
  return result;
}

namespace {

bool Overlap(DataFile file, std::uint64_t offset, std::uint64_t length, DataFile other_file,
             std::uint64_t other_offset, std::uint64_t other_length) {
  return file == other_file && offset < other_offset + other_length &&
         other_offset < offset + length;
}

// The last author but this session's whose step, after step, wrote bytes
// that step wrote, or with_guards also bytes that it guards or the size of
// a file that it touches; empty when none did.
std::string OtherAuthorSince(const Journal& state, const JournalEntry& step, bool with_guards) {
  const auto touched = FilesOf(step);
  std::string other;
  for (const OtherStep& later : state.others_steps) {
    if (later.sequence <= step.sequence) continue;
    bool crosses = false;
    for (std::size_t file = 0; file < journal::kDataFiles; ++file) {
      crosses |= with_guards && touched[file] && later.sizes_set[file];
    }
    for (const journal::Region& region : later.regions) {
      for (const journal::ChangedRange& own : step.ranges) {
        crosses |= Overlap(region.file, region.offset, region.length, own.file, own.offset,
                           std::max<std::uint64_t>(own.before.size(), own.after_length));
      }
      for (const journal::Guard& guard : step.guards) {
        if (!with_guards) break;
        crosses |= Overlap(region.file, region.offset, region.length, guard.region.file,
                           guard.region.offset, guard.region.length);
      }
    }
    if (crosses) other = later.author;
  }
  return other;
}

}  // namespace

// Reverses the entry on top of one of a history's stacks: an undo or a redo.
StepResult WorldSession::ReverseStep(int history, bool undo) {
  Journal& state = *journal_;
  Files& files = *files_;
  if (!state.loaded) RecoverJournal(state, files);
  StepResult result;
  result.undo = undo;
  result.history = history;
  const auto found = state.histories.find(history);
  const std::vector<std::uint64_t>* stack = nullptr;
  if (found != state.histories.end()) stack = undo ? &found->second.done : &found->second.undone;
  if (stack == nullptr || stack->empty()) return result;
  result.label = std::string(LabelOf(state, stack->back()));
  result.remaining = stack->size() - 1;
  const std::optional<JournalEntry> read_back = StepEntry(state, stack->back());
  if (!read_back) {  // its entry is no longer in the journal as it was: damage
    AppendForget(state, files, history);
    result.outcome = StepResult::Outcome::ChangedOutside;
    return result;
  }
  const JournalEntry& step = *read_back;

  // A file that the step left is opened as any data file is; one that it
  // erased must still be missing.
  const auto touched = FilesOf(step);
  for (std::size_t file = 0; file < journal::kDataFiles; ++file) {
    if (!touched[file]) continue;
    if (step.sizes_after[file] != kAbsent) {
      files.Need(static_cast<DataFile>(file));
    } else {
      files.Look(static_cast<DataFile>(file));
    }
  }
  // Another author who wrote the step's own bytes since built on them,
  // whatever they hold now: the step stays in the files and leaves the
  // history, and the next undo takes back the one before.
  if (const std::string other = OtherAuthorSince(state, step, false); !other.empty()) {
    AppendPassed(state, files, history, step.sequence);
    result.outcome = StepResult::Outcome::ChangedByOther;
    result.changed_by = other;
    return result;
  }
  // Bytes around the step that another author changed do not stop it: its
  // reversal puts back its own bytes and no others. Anything else that
  // changed is some other program's doing.
  if (!journal::ShowsAfter(step, files.sizes, ReaderOf(files), journal::Evidence::Guards) &&
      (OtherAuthorSince(state, step, true).empty() ||
       !journal::ShowsAfter(step, files.sizes, ReaderOf(files), journal::Evidence::Ranges))) {
    AppendForget(state, files, history);
    result.outcome = StepResult::Outcome::ChangedOutside;
    return result;
  }
  JournalEntry entry =
      NewEntry(state, undo ? EntryKind::Undo : EntryKind::Redo, history, step.label);
  entry.target = step.sequence;
  const journal::ChangePlan plan = journal::ReversalOf(step, files.sizes);
  const WorldNews news = NewsOf(plan, files.sizes, ReaderOf(files));
  CommitPlan(state, files, plan, entry);
  result.outcome = StepResult::Outcome::Done;
  Tell(news);
  return result;
}

void WorldSession::Forget(int history) {
  const CommitScope scope(*this);
  Journal& state = *journal_;
  if (!state.loaded) RecoverJournal(state, *files_);
  const auto found = state.histories.find(history);
  if (found == state.histories.end()) return;
  if (found->second.done.empty() && found->second.undone.empty()) return;
  AppendForget(state, *files_, history);
}
