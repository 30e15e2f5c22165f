// Tools that stamp the copy buffer onto many cells: the flood fill, the
// replace everywhere, and the pen that stamps where the cursor goes. A
// change that would leave every cell as it is writes nothing.
#include <array>
#include <cstddef>

#include "editor/tools.h"
#include "store/store.h"
#include "world/state.h"

namespace {

const Position& World() { return WorldCursor(); }

// Reads the map afresh and tells whether the cursor cell already is paint.
bool CursorCellIs(const MapCell& paint) {
  LoadMap(World().x, World().y);
  return TheMapBuffer().Cell(MapCursor().x, MapCursor().y) == paint;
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

void FloodFill(const MapCell& paint) {
  if (CursorCellIs(paint)) return;
  BeginMapEdit(World().x, World().y, "flood fill");
  MapRecord& map = TheMapBuffer();
  for (const Position& cell : FloodRegion(map, MapCursor())) map.Cell(cell.x, cell.y) = paint;
  CommitMapEdit(World().x, World().y);
  DrawMap(World().x, World().y);
}

void ReplaceEverywhere(const MapCell& paint) {
  if (CursorCellIs(paint)) return;
  BeginMapEdit(World().x, World().y, "replace");
  MapRecord& map = TheMapBuffer();
  const MapCell like = map.Cell(MapCursor().x, MapCursor().y);
  for (MapCell& cell : map.cells) {
    if (cell == like) cell = paint;
  }
  CommitMapEdit(World().x, World().y);
  DrawMap(World().x, World().y);
}

void StampUnderPen(const MapCell& paint) {
  if (CursorCellIs(paint)) return;
  BeginMapEdit(World().x, World().y, "pen");
  TheMapBuffer().Cell(MapCursor().x, MapCursor().y) = paint;
  CommitMapEdit(World().x, World().y);
}
