// Tools that stamp the copy buffer onto many cells: the flood fill, the
// replace everywhere, and the pen that stamps where the cursor goes. A
// change that would leave every cell as it is writes nothing.
#include <array>
#include <cstddef>

#include "editor/tools.h"
#include "editor/workspace.h"

namespace {

// Reads the map afresh and tells whether the cursor cell already is the copy buffer.
bool CursorCellIsPaint(Workspace& work) {
  return work.LoadMap().Cell(work.map_cursor.x, work.map_cursor.y) == work.copy_buffer;
}

std::size_t IndexOf(Position cell) {
  return static_cast<std::size_t>((cell.x - 1) * kMapRows + (cell.y - 1));
}

bool OnMap(Position cell) {
  return cell.x >= 1 && cell.x <= kMapColumns && cell.y >= 1 && cell.y <= kMapRows;
}

}  // namespace

// A breadth-first walk; each cell is queued once.
std::vector<Position> FloodRegion(const MapRecord& map, Position start) {
  const MapCell like = map.Cell(start.x, start.y);
  std::array<bool, kMapColumns * kMapRows> seen{};
  std::vector<Position> region;
  region.reserve(seen.size());
  region.push_back(start);
  seen[IndexOf(start)] = true;
  for (std::size_t next = 0; next < region.size(); ++next) {
    const Position cell = region[next];
    const Position neighbours[] = {
        {cell.x - 1, cell.y}, {cell.x + 1, cell.y}, {cell.x, cell.y - 1}, {cell.x, cell.y + 1}};
    for (const Position& neighbour : neighbours) {
      if (!OnMap(neighbour) || seen[IndexOf(neighbour)]) continue;
      if (map.Cell(neighbour.x, neighbour.y) != like) continue;
      seen[IndexOf(neighbour)] = true;
      region.push_back(neighbour);
    }
  }
  return region;
}

void FloodFill(Workspace& work) {
  if (CursorCellIsPaint(work)) return;
  work.BeginMapEdit("flood fill");
  MapRecord& map = work.map;
  for (const Position& cell : FloodRegion(map, work.map_cursor)) {
    map.Cell(cell.x, cell.y) = work.copy_buffer;
  }
  work.CommitMapEdit();
  work.DrawMap();
}

void ReplaceEverywhere(Workspace& work) {
  if (CursorCellIsPaint(work)) return;
  work.BeginMapEdit("replace");
  MapRecord& map = work.map;
  const MapCell like = map.Cell(work.map_cursor.x, work.map_cursor.y);
  for (MapCell& cell : map.cells) {
    if (cell == like) cell = work.copy_buffer;
  }
  work.CommitMapEdit();
  work.DrawMap();
}

void StampUnderPen(Workspace& work) {
  if (CursorCellIsPaint(work)) return;
  work.BeginMapEdit("pen");
  work.map.Cell(work.map_cursor.x, work.map_cursor.y) = work.copy_buffer;
  work.CommitMapEdit();
}
