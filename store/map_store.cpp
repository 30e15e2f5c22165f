// The map store's operations. Nothing is cached: every operation reloads
// WORLD.DAT for the map number and MAP.DAT for the map. Every rewrite of
// MAP.DAT goes through a temporary file that replaces it in one step, so the
// file on disk is always a complete set of maps, the old or the new.
#include "app/state.h"
#include "app/world.h"
#include "console/console.h"
#include "console/files.h"
#include "store/store.h"

namespace {

constexpr std::string_view kMapFile = "MAP.DAT";
constexpr std::string_view kEditFile = "MAP.TMP";    // an edit transaction's new MAP.DAT
constexpr std::string_view kAppendFile = "MAP.$$$";  // an append's new MAP.DAT

MapRecord map_buffer;
RecordFile map_file;   // MAP.DAT during an edit transaction
RecordFile edit_file;  // MAP.TMP during an edit transaction

int MapNumberAt(int x, int y) { return TheWorld().At(x, y); }

void ReadMapRecord(RecordFile& file) {
  MapBytes bytes;
  ReadRecord(file, bytes);
  DecodeMapRecord(bytes, map_buffer);
}

void WriteMapRecord(RecordFile& file) {
  MapBytes bytes;
  EncodeMapRecord(map_buffer, bytes);
  WriteRecord(file, bytes);
}

// Moves past the last whole record, so that the next read comes up short.
void SkipToEnd(RecordFile& file) {
  while (!AtEnd(file)) SkipRecords(file, 1);
}

// Draws one cell of the map buffer at its own screen position.
void PaintMapCell(int map_x, int map_y) {
  const MapCell& cell = map_buffer.Cell(map_x, map_y);
  MoveCursor(map_x, map_y);
  SetForeground(cell.foreground);
  SetBackground(cell.background);
  WriteChar(cell.glyph);
}

// A new map: every cell grass, the hotspots free, the texts empty, odds 0.
void BuildNewMap() {
  map_buffer = MapRecord{};
  map_buffer.cells.fill(kGrassCell);
}

// The world's first map. MAP.DAT is complete before WORLD.DAT names it.
void CreateFirstMap(int x, int y) {
  RecordFile file;
  CreateRecordFile(file, kAppendFile, kMapRecordSize);
  BuildNewMap();
  WriteMapRecord(file);
  ReplaceWithRecordFile(file, kMapFile);
  TheWorld().At(x, y) = 1;
  SaveWorld();
  DrawWorldCell(x, y);
  DrawWorld();
  WorldFooter();
}

void AppendMap(int x, int y) {
  RecordFile old_maps;
  RecordFile new_maps;
  OpenRecordFile(old_maps, kMapFile, kMapRecordSize);
  CreateRecordFile(new_maps, kAppendFile, kMapRecordSize);
  const auto count = static_cast<int>(CopyRemainingRecords(old_maps, new_maps));
  CloseRecordFile(old_maps);
  BuildNewMap();
  WriteMapRecord(new_maps);
  ReplaceWithRecordFile(new_maps, kMapFile);
  LoadWorld();
  TheWorld().At(x, y) = static_cast<std::int16_t>(count + 1);
  SaveWorld();
  DrawWorldCell(x, y);
}

}  // namespace

MapRecord& TheMapBuffer() { return map_buffer; }

// A transaction left open by a run that ended early is dropped when the
// next one opens its files again.
void ResetMapStore() { map_buffer = MapRecord{}; }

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

void BeginMapEdit(int x, int y) {
  LoadWorld();
  OpenRecordFile(map_file, kMapFile, kMapRecordSize);
  CreateRecordFile(edit_file, kEditFile, kMapRecordSize);
  const int number = MapNumberAt(x, y);
  CopyRecords(map_file, edit_file, number - 1);
  // A number below 1 names no record. Reading the next record in its place
  // would let the edit overwrite map 1, so the read fails as one past the
  // last record does, before anything is written.
  if (number < 1) SkipToEnd(map_file);
  ReadMapRecord(map_file);
}

void CommitMapEdit(int x, int y) {
  WriteMapRecord(edit_file);
  // Every record after the map is carried over, also any that no world
  // position names yet, so that no map is ever lost.
  CopyRemainingRecords(map_file, edit_file);
  CloseRecordFile(map_file);
  ReplaceWithRecordFile(edit_file, kMapFile);
  DrawMapCell(x, y, MapCursor().x, MapCursor().y);
}

void CreateMap(int x, int y) {
  if (FileExists(kMapFile)) {
    AppendMap(x, y);
  } else {
    CreateFirstMap(x, y);
  }
}
