// The session's own parts, for its two source files: the data files as one
// event has them open, and the journal with its histories.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/files.h"
#include "format/map_record.h"
#include "format/world_grid.h"
#include "journal/journal.h"
#include "session/world_session.h"

// WORLD.DAT and MAP.DAT as one event has them: each opened at most once,
// its size taken when it opens, and every record read kept, so that an
// event reads each byte at most once and a commit compares its bytes with
// what was read rather than reading them again.
struct WorldSession::Files {
  std::array<RecordFile, journal::kDataFiles> open;
  journal::FileSizes sizes{journal::kAbsent, journal::kAbsent};  // as the files stand now
  std::array<bool, journal::kDataFiles> looked{};  // opened, or found missing, this event
  std::optional<WorldRecordBytes> world_bytes;     // WORLD.DAT's record, once read
  WorldGrid world;                                 // decoded from world_bytes
  std::map<int, MapBytes> records;                 // MAP.DAT's records read, by number
  MapRecord last_map;  // the record last read: what a number below 1 shows

  // The file open, or absent; true when it is there.
  bool Look(journal::DataFile file);
  // The file open: a missing file ends the run, as any open of it does.
  void Need(journal::DataFile file);
  // What the files hold at offset, from what was read where it can.
  journal::Bytes Read(journal::DataFile file, std::uint64_t offset, std::size_t length);
  // After a change: what was read takes the bytes the change wrote.
  void Remember(const journal::ChangePlan& plan);
  // Reads every record that plan writes, so that the bytes of a change not
  // yet written in place are read from here; false when one cannot be kept
  // (a part of a record at MAP.DAT's end).
  bool KeepWhatPlanWrites(const journal::ChangePlan& plan);
  // What the files themselves hold, past what was read and changed since.
  journal::Bytes ReadOnDisk(journal::DataFile file, std::uint64_t offset, std::size_t length);
  void CloseAll();
};

// The journal file and what it holds, for the whole session.
struct WorldSession::Journal {
  bool loaded = false;         // read at start; otherwise there is no history
  bool open = false;           // file is open for appending
  bool needs_rewrite = false;  // the file on disk is not just the stretches below
  bool existed = false;        // a JOURNAL.DAT was there at start
  bool replaces_link = false;  // it is a link to a file that is no journal: replace the link
  RecordFile file;
  std::uint64_t end = 0;             // where the next entry goes
  std::uint64_t compacted_size = 0;  // what the last compaction of this run left
  std::uint64_t next_sequence = 1;
  // The sound entries are not kept, only where they lie: the steps of the
  // histories with their labels, each read back from the file when it is
  // undone, redone or compacted, and the stretches that the entries fill.
  journal::StepIndex steps;
  journal::JournalStretches stretches;
  std::uint64_t last_sequence = 0;  // the highest of any entry
  journal::Histories histories;
  std::string notice;  // for row 22 when the world screen first shows
  // Keys typed ahead: while grouping, each step is remembered and its
  // bytes kept in Files, but its entry and its bytes wait for the group's
  // end, where all are made durable together.
  bool grouping = false;
  std::vector<journal::JournalEntry> waiting_entries;
  std::vector<journal::ChangePlan> waiting_plans;
};

// The journal's protocol (changes.cpp).
void RecoverJournal(WorldSession::Journal& journal, WorldSession::Files& files);
// The change of plan made durable: journal entry, bytes in place, Applied mark.
void CommitPlan(WorldSession::Journal& journal, WorldSession::Files& files,
                const journal::ChangePlan& plan, journal::JournalEntry entry);
journal::JournalEntry NewEntry(WorldSession::Journal& journal, journal::EntryKind kind, int history,
                               std::string_view label);
void AppendForget(WorldSession::Journal& journal, WorldSession::Files& files, int history);
// The steps of a group made durable: every entry and a Group entry of their
// joined bytes appended and flushed once, the bytes written in place and each
// file flushed once, then the Applied mark. Nothing when no step waits.
void SettleGroup(WorldSession::Journal& journal, WorldSession::Files& files);
// The changed parts of the writes, joined where they lie close in one file.
std::vector<journal::Write> PlanWrites(const std::vector<journal::Write>& writes,
                                       const journal::ReadBytes& read);
journal::ReadBytes ReaderOf(WorldSession::Files& files);
// What plan touched, for the subscribers.
// Called before the change is made, so that read_before reads what was there.
WorldNews NewsOf(const journal::ChangePlan& plan, const journal::FileSizes& sizes_before,
                 const journal::ReadBytes& read_before);
// The files whose bytes or size the entry changes.
std::array<bool, journal::kDataFiles> FilesOf(const journal::JournalEntry& entry);
