// Lines that join: walls drawn in code page 437's line glyphs, each cell's
// glyph chosen from the line cells beside it, single, double or mixed.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "editor/tools.h"
#include "editor/workspace.h"

namespace {

// Code page 437's line glyphs, 179 to 218, by their arms.
struct LineGlyph {
  std::uint8_t glyph;
  LineArms arms;
};
constexpr std::array<LineGlyph, 40> kLineGlyphs{{
    {179, {1, 1, 0, 0}}, {180, {1, 1, 1, 0}}, {181, {1, 1, 2, 0}}, {182, {2, 2, 1, 0}},
    {183, {0, 2, 1, 0}}, {184, {0, 1, 2, 0}}, {185, {2, 2, 2, 0}}, {186, {2, 2, 0, 0}},
    {187, {0, 2, 2, 0}}, {188, {2, 0, 2, 0}}, {189, {2, 0, 1, 0}}, {190, {1, 0, 2, 0}},
    {191, {0, 1, 1, 0}}, {192, {1, 0, 0, 1}}, {193, {1, 0, 1, 1}}, {194, {0, 1, 1, 1}},
    {195, {1, 1, 0, 1}}, {196, {0, 0, 1, 1}}, {197, {1, 1, 1, 1}}, {198, {1, 1, 0, 2}},
    {199, {2, 2, 0, 1}}, {200, {2, 0, 0, 2}}, {201, {0, 2, 0, 2}}, {202, {2, 0, 2, 2}},
    {203, {0, 2, 2, 2}}, {204, {2, 2, 0, 2}}, {205, {0, 0, 2, 2}}, {206, {2, 2, 2, 2}},
    {207, {1, 0, 2, 2}}, {208, {2, 0, 1, 1}}, {209, {0, 1, 2, 2}}, {210, {0, 2, 1, 1}},
    {211, {2, 0, 0, 1}}, {212, {1, 0, 0, 2}}, {213, {0, 1, 0, 2}}, {214, {0, 2, 0, 1}},
    {215, {2, 2, 1, 1}}, {216, {1, 1, 2, 2}}, {217, {1, 0, 1, 0}}, {218, {0, 1, 0, 1}},
}};

bool OnMap(Position cell) {
  return cell.x >= 1 && cell.x <= kMapColumns && cell.y >= 1 && cell.y <= kMapRows;
}

int VerticalWeight(const LineArms& arms) { return std::max(arms.up, arms.down); }
int HorizontalWeight(const LineArms& arms) { return std::max(arms.left, arms.right); }

// The cells being drawn, and the map as it stands while they are joined.
struct Joining {
  const MapRecord& map;
  const std::vector<Position>& drawn;
  int style;

  bool Drawn(Position cell) const {
    return std::find(drawn.begin(), drawn.end(), cell) != drawn.end();
  }
  bool IsLine(Position cell) const {
    return OnMap(cell) && (Drawn(cell) || ArmsOfGlyph(map.Cell(cell.x, cell.y)));
  }
  std::optional<LineArms> OldArms(Position cell) const {
    return ArmsOfGlyph(map.Cell(cell.x, cell.y).glyph);
  }

  // The weight of cell's arms along one axis, toward its line neighbours
  // one and other on that axis: the drawing's style between drawn cells;
  // else what the cell had; else what the neighbour has on the axis; else
  // the style for a drawn cell, or the neighbour's other weight.
  int AxisWeight(Position cell, Position one, Position other, bool vertical) const {
    const bool is_drawn = Drawn(cell);
    if (is_drawn && (Drawn(one) || Drawn(other))) return style;
    const auto axis_weight = [vertical](const LineArms& arms) {
      return vertical ? VerticalWeight(arms) : HorizontalWeight(arms);
    };
    const auto cross_weight = [vertical](const LineArms& arms) {
      return vertical ? HorizontalWeight(arms) : VerticalWeight(arms);
    };
    if (const auto old = OldArms(cell); old && axis_weight(*old) > 0) return axis_weight(*old);
    for (Position neighbour : {one, other}) {
      if (!IsLine(neighbour) || Drawn(neighbour)) continue;
      if (const auto arms = OldArms(neighbour); arms && axis_weight(*arms) > 0) {
        return axis_weight(*arms);
      }
    }
    if (is_drawn) return style;
    for (Position neighbour : {one, other}) {
      if (!IsLine(neighbour)) continue;
      if (Drawn(neighbour)) return style;
      if (const auto arms = OldArms(neighbour); arms && cross_weight(*arms) > 0) {
        return cross_weight(*arms);
      }
    }
    return 1;
  }

  // The glyph that joins cell to every line cell beside it. An arm alone
  // runs on through the cell; a drawn cell with no line beside it is a
  // piece of level line.
  std::uint8_t Glyph(Position cell) const {
    const Position up{cell.x, cell.y - 1}, down{cell.x, cell.y + 1};
    const Position left{cell.x - 1, cell.y}, right{cell.x + 1, cell.y};
    const bool to_up = IsLine(up), to_down = IsLine(down);
    const bool to_left = IsLine(left), to_right = IsLine(right);
    LineArms arms;
    if (to_up || to_down) {
      const int weight = AxisWeight(cell, up, down, true);
      arms.up = to_up ? weight : 0;
      arms.down = to_down ? weight : 0;
    }
    if (to_left || to_right || !(to_up || to_down)) {
      const int weight = AxisWeight(cell, left, right, false);
      arms.left = to_left ? weight : 0;
      arms.right = to_right ? weight : 0;
      if (!to_left && !to_right && !to_up && !to_down) arms.left = arms.right = weight;
    }
    const int count = (to_up ? 1 : 0) + (to_down ? 1 : 0) + (to_left ? 1 : 0) + (to_right ? 1 : 0);
    if (count == 1) {
      arms.up = arms.down = std::max(arms.up, arms.down);
      arms.left = arms.right = std::max(arms.left, arms.right);
    }
    return GlyphOfArms(arms).value_or(map.Cell(cell.x, cell.y).glyph);
  }
};

}  // namespace

std::optional<LineArms> ArmsOfGlyph(std::uint8_t glyph) {
  for (const LineGlyph& line : kLineGlyphs) {
    if (line.glyph == glyph) return line.arms;
  }
  return std::nullopt;
}
std::optional<LineArms> ArmsOfGlyph(const MapCell& cell) { return ArmsOfGlyph(cell.glyph); }

std::optional<std::uint8_t> GlyphOfArms(const LineArms& arms) {
  for (const LineGlyph& line : kLineGlyphs) {
    if (line.arms == arms) return line.glyph;
  }
  return std::nullopt;
}

// The drawn cells take the copy buffer's parts the mask names, when it
// does not name all four; then every drawn cell and every line cell beside
// one is joined afresh, each from the map as it stood before.
void DrawLineCells(MapRecord& map, const std::vector<Position>& drawn, int style,
                   const CellMask& mask, const MapCell& paint) {
  std::vector<Position> joined;
  for (Position cell : drawn) {
    const Position around[] = {cell,
                               {cell.x, cell.y - 1},
                               {cell.x, cell.y + 1},
                               {cell.x - 1, cell.y},
                               {cell.x + 1, cell.y}};
    for (Position near : around) {
      if (std::find(joined.begin(), joined.end(), near) != joined.end()) continue;
      joined.push_back(near);
    }
  }
  const MapRecord before = map;
  const Joining joining{before, drawn, style};
  for (Position cell : joined) {
    if (!joining.IsLine(cell)) continue;
    MapCell& changed = map.Cell(cell.x, cell.y);
    if (joining.Drawn(cell) && !mask.All()) mask.Paint(changed, paint);
    changed.glyph = joining.Glyph(cell);
  }
}

std::vector<Position> BoxOutline(const CellArea& area) {
  std::vector<Position> outline;
  ForEachCell(area, [&](int x, int y) {
    if (x == area.left || x == area.right || y == area.top || y == area.bottom) {
      outline.push_back({x, y});
    }
  });
  return outline;
}
