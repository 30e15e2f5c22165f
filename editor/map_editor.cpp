// The map editor's screen and key loop: cursor, status line, brushes,
// colours, glyphs, the copy buffer and the whole-map stamp.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state.h"
#include "app/world.h"
#include "console/console.h"
#include "display/display.h"
#include "editor/dialogs.h"
#include "editor/editor.h"
#include "store/store.h"

namespace {

constexpr MapCell kStartCopyBuffer{0, 0, 32, 1};  // black, blank and solid
MapCell copy_buffer = kStartCopyBuffer;

constexpr std::uint8_t kUpArrow = 24, kDownArrow = 25;  // code page 437
constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kMoveUp = 72, kMoveDown = 80, kMoveLeft = 75, kMoveRight = 77;

// A terrain brush sets the fields it names and keeps the others.
struct Brush {
  std::uint8_t key;
  std::optional<std::uint8_t> foreground;
  std::optional<std::uint8_t> background;
  std::optional<std::uint8_t> glyph;
  std::optional<std::uint8_t> solid;
};
constexpr std::optional<std::uint8_t> kKeep = std::nullopt;
constexpr std::array<Brush, 5> kBrushes{{
    {'g', 10, 2, 32, 0},            // grass
    {'r', 0, 2, 239, 1},            // rocky
    {'w', 9, 1, 219, 1},            // water
    {'f', 10, 2, 6, 1},             // forest
    {'p', kKeep, kKeep, 1, kKeep},  // person
}};

// The foreground keys by colour: the key at position n sets colour n.
constexpr std::string_view kForegroundKeys = "^1234567890!@#$%";

// Codes 120 to 127 (Alt-1 to Alt-8, or "x" to DEL typed) set backgrounds 0 to 7.
constexpr std::uint8_t kFirstBackgroundKey = 120, kLastBackgroundKey = 127;

constexpr std::string_view kStampTitle = "Stamping the screen";
constexpr std::string_view kStampQuestion = "`2You sure you want to stamp the entire screen? ";

const Position& World() { return WorldCursor(); }

MapCell& CursorCell() { return TheMapBuffer().Cell(MapCursor().x, MapCursor().y); }

// The marker sits below the cursor, or above it on the bottom row.
int MarkerRow() { return MapCursor().y < kMapRows ? MapCursor().y + 1 : kMapRows - 1; }

void WriteStatusLine() {
  const Position& cursor = MapCursor();
  MoveCursor(1, 21);
  SetBackground(0);
  ClearLineEnd();
  std::string status = "`%X: `2" + IntToText(cursor.x);
  status += "  `%Y: `2" + IntToText(cursor.y);
  status += "  `%Map: `2" + IntToText(TheWorld().At(World().x, World().y));
  status += "  `%Solid: `2";
  WriteCoded(status);
  // Straight to the console, in the colour the last code chose.
  WriteBool(CursorCell().solid);
  WriteCoded("  `%Name: `2" + TheMapBuffer().name.Text());
}

void DrawCursorMarker() {
  MoveCursor(MapCursor().x, MarkerRow());
  const bool bottom_row = MapCursor().y == kMapRows;
  std::string marker = "`r0`%";
  marker += static_cast<char>(bottom_row ? kDownArrow : kUpArrow);
  WriteCoded(marker);
}

void WrapMapCursor() {
  Position& cursor = MapCursor();
  if (cursor.x > kMapColumns) cursor.x = 1;
  if (cursor.x < 1) cursor.x = kMapColumns;
  if (cursor.y > kMapRows) cursor.y = 1;
  if (cursor.y < 1) cursor.y = kMapRows;
}

// One edit transaction that applies change to the cursor cell.
template <typename Change>
void EditCursorCell(Change change) {
  BeginMapEdit(World().x, World().y);
  change(CursorCell());
  CommitMapEdit(World().x, World().y);
}

void PaintBrush(const Brush& brush) {
  EditCursorCell([&brush](MapCell& cell) {
    if (brush.foreground) cell.foreground = *brush.foreground;
    if (brush.background) cell.background = *brush.background;
    if (brush.glyph) cell.glyph = *brush.glyph;
    if (brush.solid) cell.solid = *brush.solid;
  });
}

// The next key code, whatever it is, becomes the glyph; an extended key gives
// 0 here and leaves its second code for the loop.
void EnterGlyph() {
  EditCursorCell([](MapCell& cell) { cell.glyph = ReadKeyCode(); });
}

// Only the flags 0 and 1 flip; any other value is kept as it is.
void ToggleSolid() {
  EditCursorCell([](MapCell& cell) {
    if (cell.solid == 1) {
      cell.solid = 0;
    } else if (cell.solid == 0) {
      cell.solid = 1;
    }
  });
}

// An empty transaction reads the cell afresh before it is copied.
void CopyCell() {
  EditCursorCell([](MapCell&) {});
  copy_buffer = CursorCell();
}

void StampCell() {
  EditCursorCell([](MapCell& cell) { cell = copy_buffer; });
}

bool ConfirmStampAll() {
  DrawBox(10, 70, 8, 12, 15, 1, true, kStampTitle);
  MoveCursor(12, 10);
  WriteCoded(CentreText(kStampQuestion, 55));
  ShowUnderlineCursor();
  MoveCursor(62, 10);
  const std::uint8_t answer = ChooseKey("YN");
  ShowBlockCursor();
  return answer == 'Y';
}

void StampWholeMap() {
  if (ConfirmStampAll()) {
    BeginMapEdit(World().x, World().y);
    for (int x = 1; x <= kMapColumns; ++x) {
      for (int y = 1; y <= kMapRows; ++y) TheMapBuffer().Cell(x, y) = copy_buffer;
    }
    CommitMapEdit(World().x, World().y);
  }
  DrawMap(World().x, World().y);
  MapFooter();
}

const Brush* FindBrush(std::uint8_t code) {
  for (const Brush& brush : kBrushes) {
    if (brush.key == code) return &brush;
  }
  return nullptr;
}

std::optional<std::uint8_t> ForegroundOfKey(std::uint8_t code) {
  const std::size_t colour = kForegroundKeys.find(static_cast<char>(code));
  if (colour == std::string_view::npos) return std::nullopt;
  return static_cast<std::uint8_t>(colour);
}

void SetCursorForeground(std::uint8_t colour) {
  EditCursorCell([colour](MapCell& cell) { cell.foreground = colour; });
}

void SetCursorBackground(std::uint8_t colour) {
  EditCursorCell([colour](MapCell& cell) { cell.background = colour; });
}

// Colour keys come from the tables; the other commands by their code.
void RunCommand(std::uint8_t code, bool& escape_flag) {
  Position& cursor = MapCursor();
  if (const Brush* brush = FindBrush(code)) {
    PaintBrush(*brush);
  } else if (auto colour = ForegroundOfKey(code)) {
    SetCursorForeground(*colour);
  } else if (code >= kFirstBackgroundKey && code <= kLastBackgroundKey) {
    SetCursorBackground(static_cast<std::uint8_t>(code - kFirstBackgroundKey));
  } else {
    switch (code) {
      case kMoveUp: --cursor.y; break;
      case kMoveDown: ++cursor.y; break;
      case kMoveLeft: --cursor.x; break;
      case kMoveRight: ++cursor.x; break;
      case kEscape: EnterGlyph(); break;
      case 'h': ToggleSolid(); break;
      case 'c': CopyCell(); break;
      case 's': StampCell(); break;
      case 'S': StampWholeMap(); break;
      case '*': ShowSolidCells(World().x, World().y); break;
      case '+': ShowHotspots(World().x, World().y); break;
      case '?': ShowMapHelp(); break;
      case 'e': EditHotspot(escape_flag); break;
      case 'i': EditScreenInfo(escape_flag); break;
      default: break;  // a code without a command
    }
  }
}

bool IsMove(std::uint8_t code) {
  return code == kMoveUp || code == kMoveDown || code == kMoveLeft || code == kMoveRight;
}

}  // namespace

MapCell& TheCopyBuffer() { return copy_buffer; }
void ResetCopyBuffer() { copy_buffer = kStartCopyBuffer; }

void RunMapEditor() {
  MapCursor() = Position{1, 1};
  ClearScreen();
  DrawMap(World().x, World().y);
  MapFooter();
  std::uint8_t last_key = 0;
  bool escape_flag = false;  // set by the dialogs' fields on Escape; nothing reads it
  do {
    WriteStatusLine();
    DrawCursorMarker();
    MoveCursor(MapCursor().x, MapCursor().y);
    last_key = ReadKeyCode();
    // Redraw the marker's cell before the cursor leaves it.
    if (IsMove(last_key)) DrawMapCell(World().x, World().y, MapCursor().x, MarkerRow());
    RunCommand(last_key, escape_flag);
    WrapMapCursor();
  } while (UpperCase(last_key) != 'Q');
}
