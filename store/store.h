// The map store: MAP.DAT's record format, the map buffer, and the operations
// that load, draw, rewrite and append maps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "world/world.h"

constexpr std::size_t kMapRecordSize = 6779;
constexpr std::string_view kMapFile = "MAP.DAT";
constexpr int kMapColumns = 80;
constexpr int kMapRows = 20;
constexpr int kHotspotSlots = 10;

// A length-prefixed text of at most N bytes in N + 1 bytes. The bytes behind
// the text are kept as they came, so a shorter text leaves the old tail.
template <std::size_t N>
struct ShortString {
  std::array<std::uint8_t, N + 1> bytes{};  // length, then the characters

  std::string Text() const {
    std::size_t length = bytes[0] <= N ? bytes[0] : N;
    return std::string(reinterpret_cast<const char*>(bytes.data() + 1), length);
  }
  // Stores the first N bytes of text; the bytes behind it stay.
  void Set(std::string_view text) {
    std::size_t length = text.size() < N ? text.size() : N;
    bytes[0] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i + 1] = static_cast<std::uint8_t>(text[i]);
  }
};

struct MapCell {
  std::uint8_t foreground = 0;  // 0 to 15
  std::uint8_t background = 0;  // 0 to 7
  std::uint8_t glyph = 0;       // code page 437
  std::uint8_t solid = 0;       // 1: the player cannot walk through

  bool operator==(const MapCell&) const = default;
};

struct Hotspot {
  std::int8_t x = 0;  // map column 1 to 80; 0: the slot is free
  std::int8_t y = 0;  // map row 1 to 20; 0: the slot is free
  std::int8_t destination_x = 0;
  std::int8_t destination_y = 0;
  std::int16_t destination_map = 0;
  ShortString<12> script_file;
  ShortString<12> script_name;
};

struct MapRecord {
  std::array<MapCell, kMapColumns * kMapRows> cells{};  // x-major, as on disk
  std::array<Hotspot, kHotspotSlots> hotspots{};
  ShortString<30> name;
  std::int16_t odds = 0;        // the random script runs with odds of 1 in this
  ShortString<12> script_file;  // the random script's file
  ShortString<12> script_name;  // the random script's name

  MapCell& Cell(int x, int y) {
    return cells[static_cast<std::size_t>((x - 1) * kMapRows + (y - 1))];
  }
  const MapCell& Cell(int x, int y) const {
    return cells[static_cast<std::size_t>((x - 1) * kMapRows + (y - 1))];
  }
};

constexpr MapCell kGrassCell{10, 2, 32, 0};

using MapBytes = std::array<std::uint8_t, kMapRecordSize>;
void EncodeMapRecord(const MapRecord& map, std::span<std::uint8_t, kMapRecordSize> bytes);
void DecodeMapRecord(std::span<const std::uint8_t, kMapRecordSize> bytes, MapRecord& map);

MapRecord& TheMapBuffer();  // the record last read or built

// Each takes the world position whose map number selects the record.
void LoadMap(int x, int y);
void DrawMapCell(int x, int y, int map_x, int map_y);
void DrawMap(int x, int y);
// An edit transaction: Begin leaves the map in the buffer for the caller to
// change; Commit stores the buffer as the map, as one undo step of the map
// named by label ("stamp all"), and redraws the map cursor's cell. A commit
// that changes no byte writes nothing and makes no step.
void BeginMapEdit(int x, int y, std::string_view label = "edit");
void CommitMapEdit(int x, int y);
// Appends a new all-grass map for an empty position and enters its number,
// as one step of the world screen's history.
void CreateMap(int x, int y);
// How many maps MAP.DAT holds, so that a number can be checked before its
// map is read; 0 when there is no MAP.DAT.
int StoredMapCount();
// Reads MAP.DAT once from the start and hands each map to visit with its
// number, for the views of the whole world. The map buffer keeps what it holds.
void ForEachStoredMap(const std::function<void(int number, const MapRecord& map)>& visit);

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
};
void SetWorldNumber(WorldChange& change, int x, int y, int number);
// The map's whole record; only the bytes that differ from the file are written.
void SetMapRecord(WorldChange& change, int number, const MapRecord& map);
// MAP.DAT's records after the change: one more to append, one fewer to remove the last.
void SetMapCount(WorldChange& change, int count);
// Makes the change durable; false when it changed no byte (nothing is written).
bool CommitChange(const WorldChange& change);

// Undo and redo of a history's last step; the message for row 22 ("Undone:
// stamp all (12 more)", "Nothing to undo"). A step whose bytes the files no
// longer hold drops the history, writes nothing and says so.
std::string UndoStep(int history);
std::string RedoStep(int history);
// Drops a history: a new map takes the number of one whose making was undone.
void ForgetHistory(int history);

// What the journal's entries may touch: MAP.DAT's records, as many as a
// position's number can name, and WORLD.DAT's grid.
constexpr journal::FileLayout kJournalLayout{kMapRecordSize, 32767, kWorldRecordSize};
// Where a journal that does not fit the files is set aside; when the name
// is taken, the first of JOURNAL.001 to JOURNAL.999 that is free.
constexpr std::string_view kSetAsideJournal = "JOURNAL.OLD";

// At start, after the lock and before anything is drawn: reads the journal
// and completes or rolls back a change that a stop left half done. Files
// that the change cannot have left were changed outside the editor: they
// are kept as they are, and the journal is set aside under a free name.
void RecoverWorld();
// What recovery has to tell (a damaged journal), once; empty when nothing.
std::string TakeJournalNotice();

// The name of a file that holds the world's maps in place of a missing
// MAP.DAT, left by a save that was stopped halfway; none when there is none.
// Making a first map would throw those maps away, so the editor must not start.
std::optional<std::string_view> StrandedMapsFile();
