// The map editor's area tools, for the editor's own files: a marked block
// and its clipboard, the flood fill, the replace, the pen and the glyph
// table. Each change a tool makes is one edit transaction of the map store.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/workspace.h"
#include "view/window.h"

// A rectangle of map cells, its edges included.
struct CellArea {
  int left = 1;
  int top = 1;
  int right = 1;
  int bottom = 1;

  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  bool operator==(const CellArea&) const = default;
};

// The rectangle with the two cells at opposite corners, whichever way round.
CellArea AreaBetween(Position one, Position other);

// Calls visit(x, y) for every cell of area, row by row.
template <typename Visit>
void ForEachCell(const CellArea& area, Visit visit) {
  for (int y = area.top; y <= area.bottom; ++y) {
    for (int x = area.left; x <= area.right; ++x) visit(x, y);
  }
}

// A run of text being typed: where it began, the label of its steps, and
// every cell it wrote with what that cell held before, oldest first.
struct TextRun {
  Position start;
  std::string label;
  std::vector<std::pair<Position, MapCell>> written;
};

// The arms of a line glyph: 0 none, 1 single, 2 double.
struct LineArms {
  int up = 0;
  int down = 0;
  int left = 0;
  int right = 0;
  bool operator==(const LineArms&) const = default;
};

// What the tools hold while the map editor runs.
struct ToolState {
  std::optional<Position> block_anchor;  // the cell where the block began; none: no block
  std::optional<CellArea> drawn_block;   // the block as it now stands in inverse video
  bool pen_down = false;                 // every cursor move stamps the copy buffer
  std::optional<TextRun> text;           // t: typed keys are glyphs until Escape
  bool lines_down = false;               // l: every cursor move draws a line
  int line_style = 1;                    // L: 1 single, 2 double
  std::string note;                      // what the last command has to say, for one key
  bool row_in_use = false;               // row 22 shows the tools' state or a note
};

// Blocks (block.cpp).
void ToggleBlock(const Workspace& work, ToolState& tools);
std::optional<CellArea> MarkedBlock(const Workspace& work, const ToolState& tools);
// The cells a cell command changes: the marked block, or the cursor cell.
CellArea TargetArea(const Workspace& work, const ToolState& tools);
// Draws the block in inverse video, and plainly again the cells it left.
void DrawBlock(Workspace& work, ToolState& tools);
// c with a block marked: the block into the block clipboard.
void CopyBlock(Workspace& work, ToolState& tools);
// b: the block clipboard with its top-left cell at the cursor.
void PasteBlock(Workspace& work, ToolState& tools);

// Fills (fills.cpp): each writes nothing when the copy buffer is the cell.
// Each paints the parts of the copy buffer that the workspace's mask names,
// and the fills compare those parts; F and E give how many cells changed.
int FloodFill(Workspace& work);
int ReplaceEverywhere(Workspace& work);
void StampUnderPen(Workspace& work);
// The pen dragged with the mouse from one cell to the cursor: every cell of
// the line between them but the first, as one edit.
void StampAlongPen(Workspace& work, Position from);
// The cells of the straight line from one cell to another, both included,
// each touching the one before by a side or a corner.
std::vector<Position> LineOfCells(Position from, Position to);
// The cells joined to start through left, right, up and down neighbours
// that equal it in all four fields (or in those compared), start included.
std::vector<Position> FloodRegion(const MapRecord& map, Position start);
std::vector<Position> FloodRegion(const MapRecord& map, Position start, const CellMask& compared);

// The mask box (mask_box.cpp): four switches, glyph, foreground, background
// and solid; Space toggles the chosen one, an initial letter its own, the
// arrows choose; Enter hands the mask to chosen, Escape none.
class MaskBox final : public Window {
 public:
  using Chosen = std::function<void(std::optional<CellMask> mask)>;
  MaskBox(WindowStack& windows, Workspace& work, Chosen chosen);
  void Prepare() override;
  void HandleKey(std::uint8_t code) override;

 private:
  void Finish(std::optional<CellMask> result);

  WindowStack& windows_;
  Workspace& work_;
  CellMask mask_;
  int chosen_ = 0;                   // the switch Space toggles, from the top
  bool awaiting_scan_code_ = false;  // an extended key's 0 came: its scan code is next
  Chosen done_;
};
// Lines (lines.cpp): code page 437's line glyphs by their arms, and back;
// none for a glyph that is no line, or arms that no glyph has.
std::optional<LineArms> ArmsOfGlyph(std::uint8_t glyph);
std::optional<LineArms> ArmsOfGlyph(const MapCell& cell);
std::optional<std::uint8_t> GlyphOfArms(const LineArms& arms);
// The cells drawn as lines of style, the copy buffer's parts written on
// them as the mask says when it is not all four, and they and every line
// cell beside them joined to every line cell beside each.
void DrawLineCells(MapRecord& map, const std::vector<Position>& drawn, int style,
                   const CellMask& mask, const MapCell& paint);
// The cells on the edge of area, row by row.
std::vector<Position> BoxOutline(const CellArea& area);

// Row 22's words for a mask that is not all four: "Writes: glyph, foreground".
std::string MaskText(const CellMask& mask);

// The glyph table (glyph_table.cpp), opened on start: the arrows or a click
// choose, Enter or a second click hands the chosen glyph to chosen, Escape
// none; the map is drawn again before.
class GlyphTable final : public Window {
 public:
  using Chosen = std::function<void(std::optional<std::uint8_t> glyph)>;
  GlyphTable(WindowStack& windows, Workspace& work, std::uint8_t start, Chosen chosen);
  void Prepare() override;
  void HandleKey(std::uint8_t code) override;
  // A click on a glyph chooses it; a click on the chosen one puts it, as Enter.
  void HandleEvent(const Event& event) override;

 private:
  void Finish(std::optional<std::uint8_t> result);

  WindowStack& windows_;
  Workspace& work_;
  std::uint8_t chosen_;              // the glyph chosen so far
  bool awaiting_scan_code_ = false;  // an extended key's 0 came: its scan code is next
  Chosen done_;
};

// Row 22: the note of the last command, or the tools' state, or nothing.
std::string ToolStateText(const Workspace& work, const ToolState& tools);
void ShowToolState(const Workspace& work, ToolState& tools);

// The help box of the tools' keys (overlays.cpp).
void ShowToolsHelp(WindowStack& windows, Workspace& work);
