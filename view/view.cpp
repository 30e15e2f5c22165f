/*
 * Paints the world grid, a map, the footer and the message row into the console. A cell's
 * coordinates, counted from 1, are also its screen column and row. Cursor and colours stay as last
 * set, so each drawing path sets its own position and background before it writes.
 */
#include "view/view.h"

#include "console/console.h"
#include "display/display.h"

namespace {

constexpr std::string_view kFooterTitle = "`!OLM World Editor by Quillon";
constexpr std::string_view kFooterNews = "`0Check out olm.example.org for the latest OLM news!";
constexpr std::string_view kWorldFooterKeys =
    "`%<enter> `7to edit/create a map     `%<q> `7to quit";
constexpr std::string_view kMapFooterKeys = "`%? `7for help.";

constexpr int kMessageRow = 22;

// The row counts up from 23, so last_line lands on row 25.
void WriteFooter(std::string_view last_line) {
  SetBackground(0);
  const std::string_view lines[] = {kFooterTitle, kFooterNews, last_line};
  int row = 23;
  for (std::string_view line : lines) {
    MoveCursor(1, row++);
    WriteCoded(CentreText(line, 79));
  }
}

}  // namespace

void DrawWorldCell(const WorldGrid& world, Position at) {
  SetBackground(world.At(at.x, at.y) != 0 ? 2 : 1);
  MoveCursor(at.x, at.y);
  // A space shows only its background, so the colour alone marks the position.
  WriteCoded(" ");
}

void DrawWorld(const WorldGrid& world) {
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) DrawWorldCell(world, {x, y});
  }
}

void DrawMapCell(const MapRecord& map, Position cell) {
  const MapCell& drawn = map.Cell(cell.x, cell.y);
  MoveCursor(cell.x, cell.y);
  SetForeground(drawn.foreground);
  SetBackground(drawn.background);
  WriteChar(drawn.glyph);
}

void DrawMap(const MapRecord& map) {
  for (int x = 1; x <= kMapColumns; ++x) {
    for (int y = 1; y <= kMapRows; ++y) DrawMapCell(map, {x, y});
  }
}

void WorldFooter() { WriteFooter(kWorldFooterKeys); }
void MapFooter() { WriteFooter(kMapFooterKeys); }

void ShowMessage(std::string_view coded_text) {
  // This also leaves the cursor at column 1 and the background at 0 for the text.
  ClearMessage();
  WriteCoded(coded_text);
}

void ClearMessage() {
  SetBackground(0);
  MoveCursor(1, kMessageRow);
  ClearLineEnd();
}
