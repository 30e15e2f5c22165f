// The map store's operations. Nothing is cached: every operation reloads
// WORLD.DAT for the map number and MAP.DAT for the map. Every change goes
// through the journal (changes.cpp) and writes only the bytes it changes.
#include "console/console.h"
#include "files/files.h"
#include "state/program_state.h"
#include "store/store.h"
#include "world/state.h"
#include "world/world.h"

namespace {

// What earlier versions of the editor rewrote MAP.DAT through; a stop
// could leave the world's maps in one of them.
constexpr std::string_view kEditFile = "MAP.TMP";
constexpr std::string_view kAppendFile = "MAP.$$$";

struct StoreState {
  MapRecord map_buffer;
  int edit_number = 0;     // the map of the open edit transaction
  std::string edit_label;  // what it does, for the undo message
};

StoreState& State() { return ProgramPart<StoreState>(); }

int MapNumberAt(int x, int y) { return TheWorld().At(x, y); }

void ReadMapRecord(RecordFile& file) {
  MapBytes bytes;
  ReadRecord(file, bytes);
  DecodeMapRecord(bytes, State().map_buffer);
}

// Moves past the last whole record, so that the next read comes up short.
void SkipToEnd(RecordFile& file) {
  while (!AtEnd(file)) SkipRecords(file, 1);
}

// Draws one cell of the map buffer at its own screen position.
void PaintMapCell(int map_x, int map_y) {
  const MapCell& cell = State().map_buffer.Cell(map_x, map_y);
  MoveCursor(map_x, map_y);
  SetForeground(cell.foreground);
  SetBackground(cell.background);
  WriteChar(cell.glyph);
}

// A new map: every cell grass, the hotspots free, the texts empty, odds 0.
void BuildNewMap() {
  MapRecord& map = State().map_buffer;
  map = MapRecord{};
  map.cells.fill(kGrassCell);
}

// The number of whole records in MAP.DAT; a part of one at the end ends the
// run with error 100, as reading it would.
int CountMapRecords() {
  RecordFile file;
  OpenRecordFile(file, kMapFile, kMapRecordSize);
  const std::uint64_t size = FileSize(file);
  if (size % kMapRecordSize != 0) {
    SkipRecords(file, size / kMapRecordSize);
    ReadMapRecord(file);  // comes up short
  }
  CloseRecordFile(file);
  return static_cast<int>(size / kMapRecordSize);
}

}  // namespace

MapRecord& TheMapBuffer() { return State().map_buffer; }

void LoadMap(int x, int y) {
  LoadWorld();
  int number = MapNumberAt(x, y);
  RecordFile file;
  OpenRecordFile(file, kMapFile, kMapRecordSize);
  if (number >= 1) {
    // Skipping the records before the map fails exactly where reading them would.
    SkipRecords(file, static_cast<std::uint64_t>(number - 1));
    ReadMapRecord(file);
  }
  CloseRecordFile(file);
}

void DrawMapCell(int x, int y, int map_x, int map_y) {
  LoadMap(x, y);
  PaintMapCell(map_x, map_y);
}

void DrawMap(int x, int y) {
  LoadMap(x, y);
  for (int map_x = 1; map_x <= kMapColumns; ++map_x) {
    for (int map_y = 1; map_y <= kMapRows; ++map_y) PaintMapCell(map_x, map_y);
  }
}

// MAP.DAT opens for writing, as the change will need it, so that a file that
// cannot be written ends the run before the author changes anything.
void BeginMapEdit(int x, int y, std::string_view label) {
  StoreState& state = State();
  LoadWorld();
  RecordFile map_file;
  OpenRecordFile(map_file, kMapFile, kMapRecordSize);
  const int number = MapNumberAt(x, y);
  // A number below 1 names no record. Reading the next record in its place
  // would let the edit overwrite map 1, so the read fails as one past the
  // last record does, before anything is written.
  if (number < 1) {
    SkipToEnd(map_file);
  } else {
    SkipRecords(map_file, static_cast<std::uint64_t>(number - 1));
  }
  ReadMapRecord(map_file);
  CloseRecordFile(map_file);
  state.edit_number = number;
  state.edit_label = std::string(label);
}

// A part of a record at the end of MAP.DAT ends a commit with error 100, as
// the copy of the records behind the map once did, before anything is written.
void CommitMapEdit(int x, int y) {
  const StoreState& state = State();
  CountMapRecords();
  WorldChange change;
  change.label = state.edit_label;
  change.history = state.edit_number;
  SetMapRecord(change, state.edit_number, state.map_buffer);
  CommitChange(change);
  DrawMapCell(x, y, MapCursor().x, MapCursor().y);
}

// A save stopped between taking MAP.DAT away and putting its new copy in
// place leaves the maps only in the copy.
std::optional<std::string_view> StrandedMapsFile() {
  if (NameIsTaken(kMapFile)) return std::nullopt;
  for (std::string_view name : {kAppendFile, kEditFile}) {
    if (RegularFileSize(name).value_or(0) > 0) return name;
  }
  return std::nullopt;
}

// Whole records only: a part of one at the end, which no number can name,
// is not counted and not read.
int StoredMapCount() {
  if (!FileExists(kMapFile)) return 0;
  RecordFile file;
  OpenRecordFile(file, kMapFile, kMapRecordSize);
  const std::uint64_t size = FileSize(file);
  CloseRecordFile(file);
  return static_cast<int>(size / kMapRecordSize);
}

void ForEachStoredMap(const std::function<void(int number, const MapRecord& map)>& visit) {
  if (!FileExists(kMapFile)) return;
  RecordFile file;
  OpenRecordFile(file, kMapFile, kMapRecordSize);
  const auto count = static_cast<int>(FileSize(file) / kMapRecordSize);
  MapBytes bytes;
  MapRecord map;
  for (int number = 1; number <= count; ++number) {
    ReadRecord(file, bytes);
    DecodeMapRecord(bytes, map);
    visit(number, map);
  }
  CloseRecordFile(file);
}

// The record and the number that names it are one change: a stop never
// leaves a record that no position names, nor a position naming no record.
void CreateMap(int x, int y) {
  const bool first = !FileExists(kMapFile);
  const int count = first ? 0 : CountMapRecords();
  LoadWorld();
  const int number = count + 1;
  // A history of an earlier map of this number, whose making was undone.
  ForgetHistory(number);
  BuildNewMap();
  WorldChange change;
  change.label = "new map " + std::to_string(number);
  change.history = kWorldHistory;
  SetMapRecord(change, number, State().map_buffer);
  SetMapCount(change, number);
  change.makes_map_file = first;
  SetWorldNumber(change, x, y, number);
  CommitChange(change);
  DrawWorldCell(x, y);
  if (first) {
    DrawWorld();
    WorldFooter();
  }
}
