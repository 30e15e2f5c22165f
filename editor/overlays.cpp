// The map editor's view-only screens: the solid-cell and hotspot overlays
// and the help box. Each waits for one key and puts the map back.
#include <array>
#include <string_view>

#include "app/state.h"
#include "app/world.h"
#include "console/console.h"
#include "display/display.h"
#include "editor/editor.h"
#include "store/store.h"

namespace {

constexpr std::string_view kOverlayMarker = "`r0`4`b*";  // blinking red asterisk on black
constexpr std::string_view kSolidMessage =
    "These are the squares that you can't walk through.  Hit a key.";
constexpr std::string_view kHotspotMessage = "Ok, these are the hotspots.  Hit a key.";

struct HelpLine {
  int row;
  std::string_view text;
};
constexpr std::string_view kHelpTitle = "Map Editing Help";
constexpr std::array<HelpLine, 10> kHelpLines{{
    {6, "`2<`0g`2> Grass `2<`0r`2> Rocky `2<`0w`2> Water `2<`0f`2> Forest `2<`0p`2> Person"},
    {7, "`2<`0esc`2>  After esc, next character is inserted on map"},
    {8, "`2<`0c`2> Copy block to buffer `2<`0s`2> Stamp buffer to block"},
    {9, "`2<`0S`2> Stamp block to entire screen - carefull..."},
    {10, "`2<`0*`2> Show hard blocks `2<`0h`2> Makes a block solid/soft"},
    {11, "`2<`01 to 0, ! to %`2> Change foreground color"},
    {12, "`2<`0Alt-1 to Alt-7`2> Change background color"},
    {13, "`2<`0i`2> Edit screen info `2<`0e`2> Edit/create hotspot"},
    {14, "`2<`0+`2> Show all hotspots"},
    {16, "`0THESE COMMANDS ARE CASE SENSITIVE"},
}};

bool OnMap(int x, int y) { return x >= 1 && x <= kMapColumns && y >= 1 && y <= kMapRows; }

// Draws a cell from the map buffer, as the store draws it from the file.
void PaintCell(const MapCell& cell) {
  SetForeground(cell.foreground);
  SetBackground(cell.background);
  WriteChar(cell.glyph);
}

// The overlay's message on row 23, then one key, then the map screen again.
void FinishOverlay(std::string_view message, int world_x, int world_y) {
  ClearBottomRows();
  MoveCursor(1, 23);
  SetBackground(0);
  SetForeground(11);
  WriteCoded(CentreText(message, 79));
  WaitKey();
  DrawMap(world_x, world_y);
  MapFooter();
  ShowBlockCursor();
}

}  // namespace

void ClearBottomRows() {
  SetBackground(0);
  for (int row = 21; row <= kScreenRows; ++row) {
    MoveCursor(1, row);
    ClearLineEnd();
  }
}

// Only a flag of exactly 1 is marked; any other value shows the cell itself.
void ShowSolidCells(int world_x, int world_y) {
  ClearScreen();
  DrawMap(world_x, world_y);
  const MapRecord& map = TheMapBuffer();
  for (int x = 1; x <= kMapColumns; ++x) {
    for (int y = 1; y <= kMapRows; ++y) {
      MoveCursor(x, y);
      if (map.Cell(x, y).solid == 1) {
        WriteCoded(kOverlayMarker);
      } else {
        PaintCell(map.Cell(x, y));
      }
    }
  }
  FinishOverlay(kSolidMessage, world_x, world_y);
}

// A slot with x or y 0 is free; one whose position is off the map (only from
// files other software wrote) is skipped too.
void ShowHotspots(int world_x, int world_y) {
  ClearScreen();
  DrawMap(world_x, world_y);
  for (const Hotspot& hotspot : TheMapBuffer().hotspots) {
    if (hotspot.x == 0 || hotspot.y == 0 || !OnMap(hotspot.x, hotspot.y)) continue;
    MoveCursor(hotspot.x, hotspot.y);
    WriteCoded(kOverlayMarker);
  }
  FinishOverlay(kHotspotMessage, world_x, world_y);
}

void ShowMapHelp() {
  const Position& world = WorldCursor();
  DrawMap(world.x, world.y);
  DrawBox(10, 70, 4, 17, 15, 1, true, kHelpTitle);
  for (const HelpLine& line : kHelpLines) {
    MoveCursor(12, line.row);
    WriteCoded(CentreText(line.text, 55));
  }
  WaitKey();
  ShowBlockCursor();
  DrawMap(world.x, world.y);
  MapFooter();
}
