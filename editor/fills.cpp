// Tools that stamp the copy buffer onto many cells: the flood fill, the
// replace everywhere, and the pen that stamps where the cursor goes. A
// change that would leave every cell as it is writes nothing.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>

#include "editor/tools.h"
#include "editor/workspace.h"
#include "view/view.h"

namespace {

// Reads the map afresh and tells whether the cursor cell already is the copy buffer.
bool CursorCellIsPaint(Workspace& work) {
  return work.mask.Alike(work.LoadMap().Cell(work.map_cursor.x, work.map_cursor.y),
                         work.copy_buffer);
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
  return FloodRegion(map, start, CellMask{});
}

std::vector<Position> FloodRegion(const MapRecord& map, Position start, const CellMask& compared) {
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
      if (!compared.Alike(map.Cell(neighbour.x, neighbour.y), like)) continue;
      seen[IndexOf(neighbour)] = true;
      region.push_back(neighbour);
    }
  }
  return region;
}

// Each returns how many cells it changed.
int FloodFill(Workspace& work) {
  if (CursorCellIsPaint(work)) return 0;
  work.BeginMapEdit("flood fill");
  MapRecord& map = work.map;
  int changed = 0;
  for (const Position& cell : FloodRegion(map, work.map_cursor, work.mask)) {
    MapCell& painted = map.Cell(cell.x, cell.y);
    const MapCell before = painted;
    work.mask.Paint(painted, work.copy_buffer);
    changed += painted == before ? 0 : 1;
  }
  work.CommitMapEdit();
  work.DrawMap();
  return changed;
}

int ReplaceEverywhere(Workspace& work) {
  if (CursorCellIsPaint(work)) return 0;
  work.BeginMapEdit("replace");
  MapRecord& map = work.map;
  const MapCell like = map.Cell(work.map_cursor.x, work.map_cursor.y);
  int changed = 0;
  for (MapCell& cell : map.cells) {
    if (!work.mask.Alike(cell, like)) continue;
    const MapCell before = cell;
    work.mask.Paint(cell, work.copy_buffer);
    changed += cell == before ? 0 : 1;
  }
  work.CommitMapEdit();
  work.DrawMap();
  return changed;
}

void StampUnderPen(Workspace& work) {
  if (CursorCellIsPaint(work)) return;
  work.BeginMapEdit("pen");
  work.mask.Paint(work.map.Cell(work.map_cursor.x, work.map_cursor.y), work.copy_buffer);
  work.CommitMapEdit();
}

// Bresenham's line: one cell a step along the longer axis.
std::vector<Position> LineOfCells(Position from, Position to) {
  const int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
  const int step_x = from.x < to.x ? 1 : -1, step_y = from.y < to.y ? 1 : -1;
  std::vector<Position> cells;
  Position at = from;
  for (int error = dx + dy;;) {
    cells.push_back(at);
    if (at == to) return cells;
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      at.x += step_x;
    }
    if (twice <= dx) {
      error += dx;
      at.y += step_y;
    }
  }
}

// Nothing is written when every cell already is the copy buffer; each cell
// changed is drawn, the cursor's by the commit.
void StampAlongPen(Workspace& work, Position from) {
  std::vector<Position> line = LineOfCells(from, work.map_cursor);
  line.erase(line.begin());
  const MapRecord& map = work.LoadMap();
  const bool all_paint = std::all_of(line.begin(), line.end(), [&](Position cell) {
    return map.Cell(cell.x, cell.y) == work.copy_buffer;
  });
  if (all_paint) return;
  work.BeginMapEdit("pen");
  for (const Position& cell : line) work.map.Cell(cell.x, cell.y) = work.copy_buffer;
  work.CommitMapEdit();
  for (const Position& cell : line) DrawMapCell(work.map, cell);
}
