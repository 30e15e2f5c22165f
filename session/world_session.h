// The world session: one open world, WORLD.DAT and MAP.DAT in the current
// directory with their edit journal and undo histories. Everything the
// screens and the tools do to the world goes through it: reading the grid
// and the maps, changes, undo and redo. It never draws; it tells its
// subscribers what a change touched, and the screens redraw that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/shared.h"
#include "format/map_record.h"
#include "format/position.h"
#include "format/world_grid.h"
#include "journal/journal.h"

// What the journal's entries may touch: MAP.DAT's records, as many as a
// position's number can name, WORLD.DAT's grid, and the longest WORLD.DAT
// whose tail a change cuts off.
constexpr journal::FileLayout kJournalLayout{kMapRecordSize, 32767, kWorldRecordSize,
                                             kLargestWorldFile};
// Where a journal that does not fit the files is set aside; when the name
// is taken, the first of JOURNAL.001 to JOURNAL.999 that is free.
constexpr std::string_view kSetAsideJournal = "JOURNAL.OLD";

// Changes: some bytes of WORLD.DAT and MAP.DAT changed together, as one
// journal entry and one undo step of one history. The journal (JOURNAL.DAT)
// takes the entry first; only then are the bytes written in place.
constexpr int kWorldHistory = journal::kWorldHistory;  // the world screen's: maps made
struct WorldChange {
  std::string label;                           // what the author did, for row 22: "stamp all"
  int history = kWorldHistory;                 // a map number, or the world screen's history
  std::vector<journal::Write> writes;          // bytes to write; no two overlap
  std::optional<std::uint64_t> map_file_size;  // MAP.DAT's size after, when it changes
  bool makes_map_file = false;                 // there is no MAP.DAT yet: the change makes it
  std::vector<journal::Region> guards;         // more that an undo must find as the change left it
};
void SetWorldNumber(WorldChange& change, Position at, int number);
// The map's whole record; only the bytes that differ from the file are written.
void SetMapRecord(WorldChange& change, int number, const MapRecord& map);
// Only what after changed of before, map number's record as it was read.
void SetMapRecordChanges(WorldChange& change, int number, const MapRecord& before,
                         const MapRecord& after);
// MAP.DAT's records after the change: one more to append, one fewer to remove the last.
void SetMapCount(WorldChange& change, int count);

// What an undo or a redo did, for the screen to word.
struct StepResult {
  enum class Outcome {
    Done,            // the step was taken back, or made again
    NothingToDo,     // the history has no step to take
    ChangedOutside,  // the files no longer hold what the step left: the history is dropped
    // Another author has written what the step wrote since: the files keep
    // it, and the step leaves the history, so the next undo takes the one before.
    ChangedByOther,
  };
  Outcome outcome = Outcome::NothingToDo;
  bool undo = true;           // an undo, or a redo
  int history = 0;            // whose history
  std::string label;          // the step's label: "stamp all"
  std::size_t remaining = 0;  // steps left on the same stack after it
  std::string changed_by;     // ChangedByOther: who
};

// A cell of a map that a change wrote.
struct TouchedCell {
  int map = 0;
  Position cell;
  bool operator==(const TouchedCell&) const = default;
};

// What a change touched, for the screens to redraw.
struct WorldNews {
  std::vector<Position> positions;  // world positions whose number changed
  std::vector<int> maps;            // maps whose record changed
  std::vector<TouchedCell> cells;   // of those, the cells written
  bool map_count_changed = false;   // a map was added or taken away
  bool made_map_file = false;       // MAP.DAT came into being
  // Other editors' changes, read from the journal, rather than this
  // session's own, which its screens draw as they make them.
  bool others = false;
};

// Several editors may have one world open at once, each with a session of
// its own: every commit goes under the world's commit lock, after the
// entries the others appended since are taken in, so that all changes are
// made in one order, each against the files as they are.
class WorldSession {
 public:
  // author names the steps this session makes; its undo takes back only those.
  explicit WorldSession(std::string author = LoginName());
  ~WorldSession();
  WorldSession(const WorldSession&) = delete;
  WorldSession& operator=(const WorldSession&) = delete;

  // ---- Start-up, after the lock and before anything is drawn.
  // Reads the journal and completes or rolls back a change that a stop left
  // half done. Files that the change cannot have left were changed outside
  // the editor: they are kept as they are, and the journal is set aside
  // under a free name.
  void Recover();
  // The same when the journal's last entry leaves a change unconfirmed, or
  // when that cannot be told from its last bytes. Otherwise nothing in it
  // waits for recovery, and it is read when first needed (at the latest by
  // TakeNotice): a long journal does not hold the first frame back.
  void RecoverOrDefer();
  // What recovery has to tell (a damaged journal), once; empty when nothing.
  std::string TakeNotice();
  // A world without maps when WORLD.DAT is not there, made in one step.
  void MakeWorldFileIfMissing();

  // ---- Reading. What the files hold is read once and kept until
  // ForgetReads, which the event loop calls before every event: a change
  // made outside the editor is seen at the next key, and one key reads each
  // file at most once.
  void ForgetReads();
  const WorldGrid& World();  // WORLD.DAT; a file too short is error 100
  int MapNumberAt(Position at) { return World().At(at.x, at.y); }
  // Map number's record. A number below 1 or past the last record is error
  // 100, as reading past MAP.DAT's end is; a missing MAP.DAT error 2.
  const MapRecord& Map(int number);
  // The same for a change to come: a number below 1 is error 100 at once.
  const MapRecord& MapToEdit(int number);
  // Whole records in MAP.DAT; 0 when there is none. A part of one at the
  // end is not counted.
  int MapCount();
  // The same, but a part of a record at the end is error 100, as reading it
  // would be: what a change of a map checks before it writes.
  int WholeMapCount();
  bool HasMapFile();
  // Reads MAP.DAT once from the start and hands each map to visit with its number.
  void ForEachMap(const std::function<void(int number, const MapRecord& map)>& visit);
  // The same with each record's bytes as the file holds them, for a look
  // at every map that needs only some of each.
  void ForEachMapRecord(
      const std::function<void(int number, std::span<const std::uint8_t, kMapRecordSize> record)>&
          visit);

  // ---- Changes, each durable before it returns, or, after GroupChanges,
  // before the next ForgetReads returns: the keys typed ahead are made
  // durable together, before the screen shows any of them. Each stays its
  // own undo step; reads see the changes at once.
  void GroupChanges();
  // The changes of the group made durable now (ForgetReads does it too).
  void SettleChanges();
  // Makes the change durable; false when it changed no byte (nothing is written).
  bool Commit(const WorldChange& change);
  // An edit of map number, read as before and changed to after, as one undo
  // step of that map's history: only the bytes it changed are written. A
  // number below 1, or a part of a record at MAP.DAT's end, is error 100.
  bool CommitMap(int number, const MapRecord& before, const MapRecord& after,
                 std::string_view label);
  // Appends a new all-grass map for the empty position at and enters its
  // number, as one step of the world screen's history; its number.
  int CreateMap(Position at);
  // Undo and redo take a run (below) back, or make it again, whole: each of
  // its steps is a change of its own, so a stop partway leaves sound files.
  StepResult Undo(int history);
  StepResult Redo(int history);
  // A label for the steps of one run, such as the characters of one text: a
  // change per key, each on disk at once, that undo and redo treat as one
  // step. The steps of a run are those next to each other on a history with
  // this same label; the label shows as label alone.
  std::string RunLabel(std::string_view label);
  // Drops a history: a new map takes the number of one whose making was undone.
  void Forget(int history);

  // ---- The journal past its size is written anew with the steps the
  // histories keep: work for after a key's frame is shown, not before.
  bool JournalWantsCompacting() const;
  void CompactJournal();

  // ---- Other editors of the world.
  // A descriptor that is readable once the journal may have changed; -1
  // when the system gives none. The session keeps it and closes it.
  int ChangeDescriptor();
  // Takes in what other editors committed since the journal was last read,
  // and tells the subscribers what it touched. Reads without waiting for the
  // commit lock, except when the journal was replaced. Whether anything was
  // new (the descriptor is read empty too).
  bool CatchUp();
  // Who changed the world meanwhile when the last commit was refused: a
  // change decided from what was read before the commit lock no longer
  // fits (a position filled, a map added or deleted), and nothing was
  // written. Empty when it went through; kept until the reads are forgotten.
  const std::string& RefusedFor() const { return refused_for_; }
  const std::string& Author() const;

  // ---- Subscribers: told of every change this session makes.
  using Listener = std::function<void(const WorldNews&)>;
  void Subscribe(Listener listener);

  // The session's own parts (session/session_files.h).
  struct Files;
  struct Journal;
  class CommitScope;

 private:
  void BeginCommit();
  void EndCommit();
  bool Refuse(const std::string& author);
  bool CommitChange(const WorldChange& change, bool decided_before_lock);
  StepResult Reverse(int history, bool undo);
  StepResult ReverseStep(int history, bool undo);
  void Tell(const WorldNews& news);

  std::unique_ptr<Files> files_;      // the data files, open for one event
  std::unique_ptr<Journal> journal_;  // the journal and the histories
  std::vector<Listener> listeners_;
  int watch_ = -1;           // ChangeDescriptor's, once asked for
  std::string refused_for_;  // RefusedFor
};

// The name of a file that holds the world's maps in place of a missing
// MAP.DAT, left by a save that was stopped halfway; none when there is none.
// Making a first map would throw those maps away, so the editor must not start.
std::optional<std::string_view> StrandedMapsFile();
