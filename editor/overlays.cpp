// The map editor's view-only screens: the solid-cell and hotspot overlays
// and the help boxes. Each waits for one key and puts the map back.
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "display/display.h"
#include "editor/editor.h"
#include "editor/tools.h"
#include "editor/workspace.h"
#include "view/boxes.h"
#include "view/view.h"

namespace {

constexpr std::string_view kOverlayMarker = "`r0`4`b*";  // blinking red asterisk on black
constexpr std::string_view kSolidMessage =
    "These are the squares that you can't walk through.  Hit a key.";
constexpr std::string_view kHotspotMessage = "Ok, these are the hotspots.  Hit a key.";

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

// The tools' help: one line a row from row 6, the box as tall as the list.
constexpr std::string_view kToolsHelpTitle = "Map Tools Help";
constexpr std::string_view kToolsHelpLines[] = {
    "`2<`0v`2> Mark a block from here; again to drop it",
    "`2   With a block, every cell key changes all its cells",
    "`2<`0c`2> with a block: copy it `2<`0b`2> Paste it here",
    "`2<`0F`2> Flood fill with the buffer `2<`0t`2> Type text, Esc ends",
    "`2<`0E`2> Replace every cell like this one with the buffer",
    "`2<`0d`2> Pen down/up: each move stamps the buffer",
    "`2<`0a`2> Glyph table: arrows, Enter or Esc `2<`0l`2> `2<`0L`2> Lines",
    "`2<`0j`2> Follow the warp here `2<`0J`2> Back again `2<`0T`2> Walk",
    "`2<`0W`2> The warps that lead to this map `2<`0m`2> Mask",
    "`2<`0u`2> Undo `2<`0U`2> Redo the map's changes, kept after quitting",
    "`2<`0Z`2> Edit the ZEB file, `0F4`2 in a dialog `2<`0?`2> The rest",
};
constexpr int kToolsHelpTop = 4;

// Row 22 under the seed's help box, which lists neither the tools nor Alt-8.
constexpr std::string_view kHelpNote =
    "`7/ shows the other keys.  Alt-8 sets a light grey background too.";
constexpr int kToolsHelpFirstRow = kToolsHelpTop + 2;

bool OnMap(int x, int y) { return x >= 1 && x <= kMapColumns && y >= 1 && y <= kMapRows; }

// Draws a cell from the map buffer, as the store draws it from the file.
void PaintCell(const MapCell& cell) {
  SetForeground(cell.foreground);
  SetBackground(cell.background);
  WriteChar(cell.glyph);
}

// The overlay's message on row 23, then one key, then the map screen
// again; the overlay is drawn again when the world's files change meanwhile.
void FinishOverlay(WindowStack& windows, Workspace& work, std::string_view message,
                   void (*draw)(Workspace& work)) {
  ClearBottomRows();
  MoveCursor(1, 23);
  SetBackground(0);
  SetForeground(11);
  WriteCoded(CentreText(message, 79));
  windows.Open<KeyWait>(
      windows,
      [&work] {
        work.DrawMap();
        MapFooter();
        ShowBlockCursor();
      },
      [&work, draw] {
        work.TakeNews();  // the overlay is drawn whole
        draw(work);
      });
}

// A help box over the map: its lines at column 12, centred in 55 columns,
// and a note on row 22 while it shows, if any; then one key, and the map
// screen again.
void ShowHelpBox(WindowStack& windows, Workspace& work, std::string_view title, int top, int bottom,
                 std::span<const HelpLine> lines, std::string_view note = {}) {
  work.DrawMap();
  DrawHelpBox(title, top, bottom, lines);
  if (!note.empty()) ShowMessage(note);
  windows.Open<KeyWait>(windows, [&work, noted = !note.empty()] {
    ShowBlockCursor();
    work.DrawMap();
    MapFooter();
    if (noted) ClearMessage();
  });
}

}  // namespace

void ClearBottomRows() {
  SetBackground(0);
  for (int row = 21; row <= kScreenRows; ++row) {
    MoveCursor(1, row);
    ClearLineEnd();
  }
}

namespace {

// Only a flag of exactly 1 is marked; any other value shows the cell itself.
void DrawSolidCells(Workspace& work) {
  work.DrawMap();
  const MapRecord& map = work.map;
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
}

// A slot with x or y 0 is free; one whose position is off the map (only from
// files other software wrote) is skipped too.
void DrawHotspots(Workspace& work) {
  work.DrawMap();
  for (const Hotspot& hotspot : work.map.hotspots) {
    if (hotspot.x == 0 || hotspot.y == 0 || !OnMap(hotspot.x, hotspot.y)) continue;
    MoveCursor(hotspot.x, hotspot.y);
    WriteCoded(kOverlayMarker);
  }
}

}  // namespace

void ShowSolidCells(WindowStack& windows, Workspace& work) {
  ClearScreen();
  DrawSolidCells(work);
  FinishOverlay(windows, work, kSolidMessage, DrawSolidCells);
}

void ShowHotspots(WindowStack& windows, Workspace& work) {
  ClearScreen();
  DrawHotspots(work);
  FinishOverlay(windows, work, kHotspotMessage, DrawHotspots);
}

void ShowMapHelp(WindowStack& windows, Workspace& work) {
  ShowHelpBox(windows, work, kHelpTitle, 4, 17, kHelpLines, kHelpNote);
}

void ShowToolsHelp(WindowStack& windows, Workspace& work) {
  std::vector<HelpLine> lines;
  int row = kToolsHelpFirstRow;
  for (std::string_view text : kToolsHelpLines) lines.push_back({row++, text});
  ShowHelpBox(windows, work, kToolsHelpTitle, kToolsHelpTop, row + 1, lines);
}
