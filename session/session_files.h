// The session's own parts, for its two source files: the data files as one
// event has them open, and the journal with its histories.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/files.h"
#include "files/shared.h"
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

// What other authors changed since this event's reads, found when the
// commit lock is taken: a change decided from those reads may no longer fit.
struct OthersSinceReads {
  WorldNews news;
  bool maps_removed = false;  // MAP.DAT got shorter: numbers name other maps
  std::string author;         // the last of them
  bool Any() const { return !author.empty(); }
};

// Another author's step, as much of it as tells whether it changed what a
// step of this session's wrote or guards.
struct OtherStep {
  std::uint64_t sequence = 0;
  std::string author;
  std::array<bool, journal::kDataFiles> sizes_set{};
  std::vector<journal::Region> regions;  // the stretches it wrote
};

// The journal file and what it holds, for the whole session.
struct WorldSession::Journal {
  std::string author;  // whose steps the histories hold
  // Every commit of every editor of the world goes under it, one after another.
  CommitLock lock{kWorldFile};
  int commits_open = 0;                  // commits under way, nested
  std::optional<FileIdentity> identity;  // the JOURNAL.DAT that end is an offset of
  OthersSinceReads others;
  bool loaded = false;  // read at start; otherwise there is no history
  // JOURNAL.DAT as start-up opened it, or the code of its failed open, for
  // the reading that RecoverOrDefer leaves for later.
  struct Opened {
    RecordFile file;
    int code = 0;
  };
  std::unique_ptr<Opened> opened;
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
  journal::Histories histories;     // this author's
  std::map<std::string, journal::Histories> others_histories;
  std::vector<OtherStep> others_steps;  // in order
  std::string notice;                   // for row 22 when the world screen first shows
  // Keys typed ahead: while grouping, each step is remembered and its
  // bytes kept in Files, but its entry and its bytes wait for the group's
  // end, where all are made durable together.
  bool grouping = false;
  std::vector<journal::JournalEntry> waiting_entries;
  std::vector<journal::ChangePlan> waiting_plans;
};

// Holds the commit lock for as long as it lives (nested ones share it).
class WorldSession::CommitScope {
 public:
  explicit CommitScope(WorldSession& session) : session_(session) { session_.BeginCommit(); }
  ~CommitScope() { session_.EndCommit(); }
  CommitScope(const CommitScope&) = delete;
  CommitScope& operator=(const CommitScope&) = delete;

 private:
  WorldSession& session_;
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
// Takes in the entries other editors appended to the journal since it was
// last read, or the whole journal when another was put in its place. With
// the commit lock held every sound entry is taken, and a change that its
// writer left unconfirmed is recovered; without it, only those up to the
// last confirmed change. Whether any was taken; news says what they touched.
bool TakeOthersEntries(WorldSession::Journal& journal, WorldSession::Files& files, bool locked,
                       WorldNews& news);
// The commit lock given back, unless a commit or a group still needs it.
void GiveBackLock(WorldSession::Journal& journal);
// The files whose bytes or size the entry changes.
std::array<bool, journal::kDataFiles> FilesOf(const journal::JournalEntry& entry);
