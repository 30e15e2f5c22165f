// The edit journal, as bytes: the format of its entries with their
// checksums, the reading of a journal that may be damaged, the undo and redo
// histories that its entries make, and what the bytes on disk say about a
// change (not begun, done, or half done). Pure: the store does the file work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace journal {

using Bytes = std::vector<std::uint8_t>;

// The files a change may write.
enum class DataFile : std::uint8_t { World = 0, Maps = 1 };
constexpr std::size_t kDataFiles = 2;

// A file's size, or kAbsent when there is no such file.
constexpr std::uint64_t kAbsent = UINT64_MAX;
using FileSizes = std::array<std::uint64_t, kDataFiles>;  // by DataFile

// What a change asks for: new bytes at an offset of a file.
struct Write {
  DataFile file = DataFile::Maps;
  std::uint64_t offset = 0;
  Bytes bytes;
};

// A stretch of a file.
struct Region {
  DataFile file = DataFile::Maps;
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

// A change as it is to be made: its writes, which do not overlap and lie
// within the sizes after, then the files' sizes. The guarded regions are
// what an undo of the change must find as the change left them (a map's
// whole record, say); bytes the change adds at a file's end are never
// guarded, since a new map may be painted before its making is undone.
struct ChangePlan {
  std::vector<Write> writes;
  FileSizes sizes_after{};
  std::vector<Region> guarded;
};

// A guarded region and the checksum of its bytes after the change.
struct Guard {
  Region region;
  std::uint32_t checksum = 0;
};

// One stretch of a file that an entry's change writes.
struct ChangedRange {
  DataFile file = DataFile::Maps;
  std::uint64_t offset = 0;
  Bytes before;                    // the bytes there before (fewer where the file ended)
  std::uint32_t after_length = 0;  // the bytes the change leaves there
  std::uint32_t after_checksum = 0;
};

enum class EntryKind : std::uint8_t {
  Change = 1,   // a command's change: a new undo step
  Undo = 2,     // reverses the history's last step; target: that step
  Redo = 3,     // reverses the history's last undo; target: that undo
  Applied = 4,  // every entry before it is wholly on disk
  Forget = 5,   // the history is dropped
  Undone = 6,   // an undo kept by compaction: goes straight onto the redo stack
  // The steps since the last Applied mark taken as one change in place: keys
  // typed ahead, made durable together. What recovery weighs; no undo step.
  Group = 7,
  // An undo or redo refused since another author has changed the step's
  // bytes since: the step stays in the files and leaves its author's
  // history, so that the steps before it can still be undone. Writes
  // nothing; target: the step.
  Passed = 8,
};

struct JournalEntry {
  EntryKind kind = EntryKind::Change;
  std::uint64_t sequence = 0;  // the entry's number, unique in the journal
  std::uint64_t target = 0;    // Undo and Redo: the sequence of the entry reversed
  std::int32_t history = 0;    // a map number, or kWorldHistory
  std::string label;           // what was done, for messages: "stamp all"
  FileSizes sizes_before{};
  FileSizes sizes_after{};
  std::vector<ChangedRange> ranges;
  std::vector<Guard> guards;
  // Who made the step: the login name of its editor. Empty for an entry of
  // a journal written before the world had several authors, or for a mark.
  std::string author;
};

// The history of the world screen: the making of maps.
constexpr std::int32_t kWorldHistory = 0;

// CRC-32, as zlib and PNG have it.
std::uint32_t Checksum(std::span<const std::uint8_t> bytes);

// The bytes at the start of every journal.
constexpr std::size_t kHeaderSize = 16;
Bytes EncodeHeader();
Bytes EncodeEntry(const JournalEntry& entry);

// A journal as read: its sound entries and what had to be left out.
struct JournalContents {
  bool foreign = false;  // not a journal at all (the header is wrong)
  std::vector<JournalEntry> entries;
  std::uint64_t damaged_bytes = 0;  // bytes of entries that failed their checksums
  std::uint64_t sound_end = 0;      // where the last sound entry ends
  // Of the damaged bytes, those after the last sound entry, and whether
  // they are the start of an entry that never became whole: a change's,
  // or one that ends before its kind.
  std::uint64_t damaged_tail = 0;
  bool tail_cut_short = false;
};
// Reads every entry whose checksum holds; past a damaged one it looks for
// the next sound entry, so one bad stretch loses only itself.
JournalContents ReadJournal(std::span<const std::uint8_t> bytes);

// The sound entries that follow one another from the start of bytes (a
// journal's bytes past its header, or past an entry already read), up to the
// first byte that starts none: what another editor appended meanwhile. An
// entry still being written is not there yet. Each comes with the offset,
// from the start of bytes, where it ends; an entry that does not fit layout
// ends the reading as damage does.
struct JournalTail {
  std::vector<JournalEntry> entries;
  std::vector<std::uint64_t> ends;
  std::uint64_t left = 0;  // bytes after the last sound entry
};
struct FileLayout;
JournalTail ReadJournalTail(std::span<const std::uint8_t> bytes, const FileLayout& layout);

// What the data files can be, which bounds what an entry may touch.
struct FileLayout {
  std::uint64_t record_size = 0;    // MAP.DAT: records of this many bytes,
  std::uint64_t most_records = 0;   // at most this many: the highest number a position holds
  std::uint64_t world_grid = 0;     // WORLD.DAT: the grid of 16-bit map numbers at its start
  std::uint64_t longest_world = 0;  // WORLD.DAT cut to its grid from at most this size; 0: never
};
// Whether entry keeps to what its kind and history may touch. A map's
// history writes only whole records of MAP.DAT and sets no file's size; the
// world's writes WORLD.DAT's grid and MAP.DAT within its sizes and sets
// MAP.DAT's to at most most_records records, adding or removing whole ones.
// It leaves WORLD.DAT's size alone, or cuts a file of up to longest_world
// bytes to its grid, or puts such a file's tail back: bytes past the grid
// are only taken away or only put back. A step is labelled; a mark writes
// nothing.
bool EntryFits(const JournalEntry& entry, const FileLayout& layout);
// As above, with every entry that does not fit left out as damage: a journal
// whose checksums hold may still have been made to harm the files.
JournalContents ReadJournal(std::span<const std::uint8_t> bytes, const FileLayout& layout);
// Where an entry lies in a journal, and the checksum stored at its end,
// which tells its bytes from any others read back there later.
struct EntryPlace {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t checksum = 0;
};
// A journal's bytes as a scan reads them: from at, want of them or more, or
// as many as there are before its end; what it gives lasts until the next call.
using JournalBytesFrom =
    std::function<std::span<const std::uint8_t>(std::uint64_t at, std::size_t want)>;
// Reads a journal of size bytes as ReadJournal does, and hands each sound
// entry (one that fits layout, when one is given) to take with its place
// instead of keeping it: what is handed lasts only for the call. The
// contents returned have the figures of the damage and no entries.
JournalContents ScanJournal(const JournalBytesFrom& bytes_from, std::uint64_t size,
                            const FileLayout* layout,
                            const std::function<void(const JournalEntry&, EntryPlace)>& take);
// The entry at place in bytes, the place's own bytes: none when they are
// not a sound entry with the checksum the place has, or one that does not
// fit layout (the journal changed since it was read).
std::optional<JournalEntry> EntryAt(std::span<const std::uint8_t> bytes, EntryPlace place,
                                    const FileLayout& layout);

// Whether the last bytes of a journal end with a sound Applied mark: then
// no change in it waits for recovery, whatever comes before.
bool EndsWithAppliedMark(std::span<const std::uint8_t> last_bytes);
// As many of a journal's last bytes as EndsWithAppliedMark needs.
constexpr std::size_t kAppliedMarkLook = 512;

// Whether the only damage is an entry cut short at the end, after entries
// that leave no change unconfirmed: a change whose entry never reached the
// disk whole (the disk was full, the power failed), so that none of its
// bytes reached the files, which are written only once it is durable.
bool LastChangeNeverReachedDisk(const JournalContents& contents);

// A power cut loses or keeps the bytes of a file in sectors of this size: a
// change's ranges are cut at its multiples, so each is wholly before or after.
constexpr std::uint64_t kSectorBytes = 512;

// The bytes of a data file as they stand: length bytes from offset, fewer
// where the file ends.
using ReadBytes = std::function<Bytes(DataFile file, std::uint64_t offset, std::size_t length)>;

// The entry that records plan: the bytes it replaces, read through read,
// and the checksums of the bytes it leaves, in ranges that never cross a
// multiple of kSectorBytes.
JournalEntry DescribeChange(const ChangePlan& plan, const FileSizes& sizes_now,
                            const ReadBytes& read);
// The plan that puts back what entry's change replaced, guarding the same
// regions: an undo, a redo (an undo's reversal) and a rollback are all this.
// A file whose size the change did not set keeps the size it has now
// (sizes_now): the maps made after an edit of another map stay when the
// edit is undone.
ChangePlan ReversalOf(const JournalEntry& entry, const FileSizes& sizes_now);

// Whether the files hold what entry's change leaves: every range it wrote
// (what recovery asks), or the guarded regions (what an undo relies on).
// The sizes count only for the files whose size the change sets.
enum class Evidence { Ranges, Guards };
bool ShowsAfter(const JournalEntry& entry, const FileSizes& sizes_now, const ReadBytes& read,
                Evidence evidence);
// Whether the files still hold what was there before entry's change.
bool ShowsBefore(const JournalEntry& entry, const FileSizes& sizes_now, const ReadBytes& read);

// What start-up does with a change that may not be wholly on disk.
enum class Recovery {
  Done,      // the change is on disk: keep it, and mark it whole
  NotBegun,  // nothing of it is on disk: drop its entry
  RollBack,  // part of it is on disk: put the bytes before back, then drop it
  Mismatch,  // the files are in no state the change can leave: changed outside the editor
};
// A change is rolled back only from a state that it can have left: each
// file its size before or after (or between, for one it makes longer in
// place, as far as the bytes added had reached the disk), each range (a sector at most, see
// DescribeChange) its bytes before or after, where bytes past a file's old
// end may also be the zeros of a write that never came; and the rollback
// must not cut off a record that a position of the world names. Anything
// else is some other program's doing and is never written over. The entry
// is one that EntryFits, as ReadJournal with a layout gives them.
Recovery DecideRecovery(const JournalEntry& entry, const FileSizes& sizes_now,
                        const ReadBytes& read, const FileLayout& layout);
// The entry that start-up must look at, if any: the last change entry after
// the last Applied mark, or the Group entry that follows the steps it joins.
const JournalEntry* UnconfirmedChange(const JournalContents& contents);
// The sequences of the steps after the last Applied mark, a Group entry
// among them. Steps are written in place only once they are durable, one at
// a time or, past the first, joined by a Group entry after them: several
// with no Group last never reached the files.
std::vector<std::uint64_t> UnconfirmedSteps(const JournalContents& contents);

// One history: the steps that undo takes back, the undos that redo reverses.
struct History {
  std::vector<std::uint64_t> done;    // sequences, oldest first
  std::vector<std::uint64_t> undone;  // sequences of Undo entries, oldest first
  bool operator==(const History&) const = default;
};
using Histories = std::map<std::int32_t, History>;
// Replays the entries in order. An undo or redo that does not match its
// history's last step drops that history, as a Forget does.
Histories BuildHistories(const std::vector<JournalEntry>& entries);
// One entry more, as BuildHistories takes it (an emptied history stays, empty).
void ReplayEntry(Histories& histories, const JournalEntry& entry);
// The same for one author of several: only the author's own steps, and the
// steps of a journal written before entries carried their author, are
// theirs; a Forget drops the history for every author, since it is the
// files' numbers that it follows.
bool StepIsOf(const JournalEntry& entry, std::string_view author);
Histories BuildHistories(const std::vector<JournalEntry>& entries, std::string_view author);
void ReplayEntry(Histories& histories, const JournalEntry& entry, std::string_view author);

// The steps of a journal without their bodies: where each lies in the file
// and its label, by sequence. The body is read back when an undo, a redo or
// a compaction needs it. Labels are kept once each: most steps share one.
class StepIndex {
 public:
  // A step; a later one with the same sequence hides an earlier one.
  void Add(std::uint64_t sequence, std::string_view label, EntryPlace place);
  // Where the step lies, when it is one.
  const EntryPlace* Find(std::uint64_t sequence);
  void Move(std::uint64_t sequence, EntryPlace place);
  // Every step's place through move: where a journal written anew put it.
  void MoveAll(const std::function<EntryPlace(EntryPlace)>& move);
  void Reserve(std::size_t steps) { steps_.reserve(steps); }
  // The step's label; empty when there is no such step.
  std::string_view Label(std::uint64_t sequence);
  void Clear();

 private:
  struct Step {
    std::uint64_t sequence = 0;
    EntryPlace place;
    std::uint32_t label = 0;
  };
  Step* Lookup(std::uint64_t sequence);
  std::vector<Step> steps_;  // by sequence once sorted
  bool sorted_ = true;
  std::size_t last_found_ = 0;
  std::vector<std::string> labels_;
  std::map<std::string, std::uint32_t, std::less<>> label_numbers_;
};

// The stretches of a journal that its sound entries fill, in order: what a
// journal written anew copies, each entry's bytes as they are. An entry's
// count and the exclusive-or of the checksums stored at their ends tell a
// stretch read back from one that is not the same.
struct JournalStretch {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t entries = 0;
  std::uint32_t checksums = 0;
};
class JournalStretches {
 public:
  void Add(EntryPlace place);  // after every entry added so far
  // The stretches written one after another from offset, as one.
  void JoinAt(std::uint64_t offset);
  const std::vector<JournalStretch>& All() const { return stretches_; }
  void Clear() { stretches_.clear(); }

 private:
  std::vector<JournalStretch> stretches_;
};
// Whether bytes are wholly the sound entries that stretch recorded.
bool StretchHolds(std::span<const std::uint8_t> bytes, const JournalStretch& stretch);

// The entries of a compacted journal: every author's histories' steps,
// newest first until keep steps are taken in all, as Change and Undone
// entries that replay to the same histories; then an Applied mark.
// The steps of a journal written before authors were, the compacting
// author's (empty: none known) take over.
std::vector<JournalEntry> CompactedEntries(const std::vector<JournalEntry>& entries,
                                           std::size_t keep, std::string_view author = "");
// The same from the histories that the entries replay to, the highest
// sequence among them, and each step's entry as step gives it: a step it
// gives none of (its entry read back no longer matches) drops its history
// from the compacted journal, as damage does.
using StepEntry = std::function<std::optional<JournalEntry>(std::uint64_t sequence)>;
std::vector<JournalEntry> CompactedEntries(Histories histories, std::uint64_t last_sequence,
                                           std::size_t keep, const StepEntry& step);
// The same for several authors: each author's histories, the cut of the
// newest keep steps made over all of them, and each entry kept as its
// author's.
using AuthorHistories = std::vector<std::pair<std::string, Histories>>;
std::vector<JournalEntry> CompactedEntries(AuthorHistories authors, std::uint64_t last_sequence,
                                           std::size_t keep, const StepEntry& step);

}  // namespace journal
