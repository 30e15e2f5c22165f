// The glyph table: all 256 code page 437 glyphs in a box, 16 by 16, to
// choose one with the arrows. Every glyph is drawn as a glyph, so the
// bell, backspace, line feed and carriage return show their symbols.
#include <cstdint>
#include <optional>

#include "console/console.h"
#include "console/keys.h"
#include "display/display.h"
#include "editor/tools.h"
#include "editor/workspace.h"
#include "view/view.h"

namespace {

constexpr int kBoxLeft = 23, kBoxRight = 57, kBoxTop = 2, kBoxBottom = 19;
constexpr int kFirstColumn = kBoxLeft + 2;  // glyph 0; one space between glyphs
constexpr int kFirstRow = kBoxTop + 1;
constexpr int kGlyphsPerRow = 16;
constexpr std::uint8_t kTableForeground = 15, kTableBackground = 1;   // white on blue
constexpr std::uint8_t kChosenForeground = 1, kChosenBackground = 7;  // the same inverted
constexpr std::string_view kTitle = "Glyph Table";

int ColumnOf(std::uint8_t glyph) { return kFirstColumn + 2 * (glyph % kGlyphsPerRow); }
int RowOf(std::uint8_t glyph) { return kFirstRow + glyph / kGlyphsPerRow; }

void PaintGlyph(std::uint8_t glyph, bool chosen) {
  MoveCursor(ColumnOf(glyph), RowOf(glyph));
  SetForeground(chosen ? kChosenForeground : kTableForeground);
  SetBackground(chosen ? kChosenBackground : kTableBackground);
  WriteGlyph(glyph);
}

void DrawTable() {
  DrawBox(kBoxLeft, kBoxRight, kBoxTop, kBoxBottom, kTableForeground, kTableBackground, true,
          kTitle);
  for (int glyph = 0; glyph <= 255; ++glyph) PaintGlyph(static_cast<std::uint8_t>(glyph), false);
}

bool IsArrowCode(std::uint8_t code) {
  return code == scan::kUp || code == scan::kDown || code == scan::kLeft || code == scan::kRight;
}

// The arrows move through the table and wrap around within its row or column.
std::uint8_t Moved(std::uint8_t glyph, std::uint8_t scan_code) {
  const int column = glyph % kGlyphsPerRow;
  const int row = glyph / kGlyphsPerRow;
  auto at = [](int new_column, int new_row) {
    return static_cast<std::uint8_t>(((new_row + kGlyphsPerRow) % kGlyphsPerRow) * kGlyphsPerRow +
                                     (new_column + kGlyphsPerRow) % kGlyphsPerRow);
  };
  switch (scan_code) {
    case scan::kUp: return at(column, row - 1);
    case scan::kDown: return at(column, row + 1);
    case scan::kLeft: return at(column - 1, row);
    case scan::kRight: return at(column + 1, row);
    default: return glyph;
  }
}

void ShowChosenCode(std::uint8_t glyph) {
  ShowMessage("`%Glyph: `2" + IntToText(glyph) +
              "   `7Arrows choose, Enter puts it on the map, Esc leaves");
}

}  // namespace

std::optional<std::uint8_t> ChooseGlyph(Workspace& work, std::uint8_t start) {
  DrawTable();
  std::uint8_t chosen = start;
  std::optional<std::uint8_t> result;
  for (;;) {
    PaintGlyph(chosen, true);
    ShowChosenCode(chosen);
    MoveCursor(ColumnOf(chosen), RowOf(chosen));
    const std::uint8_t code = ReadKeyCode();
    if (code == character::kEnter) {
      result = chosen;
      break;
    }
    if (code == character::kEscape) break;
    // An extended key is taken whole. The characters with an arrow's code,
    // H P K M, move as the arrows do, as they do on the map; other
    // characters choose nothing.
    const bool extended = code == character::kExtendedPrefix;
    if (!extended && !IsArrowCode(code)) continue;
    PaintGlyph(chosen, false);
    chosen = Moved(chosen, extended ? ReadKeyCode() : code);
  }
  ClearMessage();
  work.DrawMap();
  MapFooter();
  return result;
}
