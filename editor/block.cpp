// The marked block: the rectangle between the cell where v was pressed and
// the cursor, drawn in inverse video, and its copy and paste.
#include <algorithm>
#include <cstdint>

#include "console/console.h"
#include "display/display.h"
#include "editor/tools.h"
#include "editor/workspace.h"

namespace {

// The PC's inverse-video colours, black on light grey.
constexpr std::uint8_t kInverseForeground = 0, kInverseBackground = 7;

// A cell in inverse video: its colours swapped. Where the swap would leave
// both alike (a background has only eight colours), black on light grey.
void PaintInverse(int x, int y, const MapCell& cell) {
  auto foreground = static_cast<std::uint8_t>(cell.background & 0x07);
  auto background = static_cast<std::uint8_t>(cell.foreground & 0x07);
  if (foreground == background) {
    foreground = kInverseForeground;
    background = kInverseBackground;
  }
  MoveCursor(x, y);
  SetForeground(foreground);
  SetBackground(background);
  WriteGlyph(cell.glyph);  // a control byte shows its glyph rather than act
}

}  // namespace

CellArea AreaBetween(Position one, Position other) {
  return CellArea{std::min(one.x, other.x), std::min(one.y, other.y), std::max(one.x, other.x),
                  std::max(one.y, other.y)};
}

void ToggleBlock(const Workspace& work, ToolState& tools) {
  if (tools.block_anchor) {
    tools.block_anchor.reset();
  } else {
    tools.block_anchor = work.map_cursor;
  }
}

// The cursor has wrapped before this is asked, so the block never wraps.
std::optional<CellArea> MarkedBlock(const Workspace& work, const ToolState& tools) {
  if (!tools.block_anchor) return std::nullopt;
  return AreaBetween(*tools.block_anchor, work.map_cursor);
}

CellArea TargetArea(const Workspace& work, const ToolState& tools) {
  return MarkedBlock(work, tools).value_or(AreaBetween(work.map_cursor, work.map_cursor));
}

// Reads the map afresh; cells that left the block are drawn plainly again
// by redrawing the whole map under it.
void DrawBlock(Workspace& work, ToolState& tools) {
  const std::optional<CellArea> block = MarkedBlock(work, tools);
  if (!block && !tools.drawn_block) return;
  if (tools.drawn_block && tools.drawn_block != block) {
    work.DrawMap();
  } else {
    work.LoadMap();
  }
  tools.drawn_block = block;
  if (!block) return;
  const MapRecord& map = work.map;
  ForEachCell(*block, [&map](int x, int y) { PaintInverse(x, y, map.Cell(x, y)); });
}

// The block is dropped once copied, so that the cursor can go to where the
// copy is to be pasted.
void CopyBlock(Workspace& work, ToolState& tools) {
  const CellArea block = TargetArea(work, tools);
  BlockClipboard& clipboard = work.block_clipboard;
  work.LoadMap();
  clipboard.width = block.Width();
  clipboard.height = block.Height();
  clipboard.cells.clear();
  const MapRecord& map = work.map;
  ForEachCell(block, [&](int x, int y) { clipboard.cells.push_back(map.Cell(x, y)); });
  tools.block_anchor.reset();
  tools.note =
      "`%Copied a block of " + IntToText(block.Width()) + " x " + IntToText(block.Height());
}

// Cells that would fall off the map's right or bottom edge are left out.
void PasteBlock(Workspace& work, ToolState& tools) {
  const BlockClipboard& clipboard = work.block_clipboard;
  if (clipboard.width == 0) {
    tools.note = "`%Nothing to paste: mark a block with v and copy it with c first";
    return;
  }
  const Position at = work.map_cursor;
  work.BeginMapEdit("paste block");
  MapRecord& map = work.map;
  for (int row = 0; row < clipboard.height; ++row) {
    for (int column = 0; column < clipboard.width; ++column) {
      const int x = at.x + column;
      const int y = at.y + row;
      if (x > kMapColumns || y > kMapRows) continue;
      work.mask.Paint(map.Cell(x, y),
                      clipboard.cells[static_cast<std::size_t>(row * clipboard.width + column)]);
    }
  }
  work.CommitMapEdit();
  work.DrawMap();
}
