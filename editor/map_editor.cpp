// The map editor's screen and key loop: cursor, status line, brushes,
// colours, glyphs, the copy buffer, the whole-map stamp, and the table of
// commands by key code, the tools' among them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "display/display.h"
#include "editor/dialogs.h"
#include "editor/editor.h"
#include "editor/tools.h"
#include "editor/warps.h"
#include "state/program_state.h"
#include "store/store.h"
#include "world/state.h"
#include "world/world.h"

namespace {

// The clipboards, kept for the whole run: they outlast the editor and go
// from one map to another.
struct EditorState {
  MapCell copy_buffer{0, 0, 32, 1};  // black, blank and solid at start
  BlockClipboard block_clipboard;    // what c copied from a marked block
};

MapCell& CopyBuffer() { return ProgramPart<EditorState>().copy_buffer; }
BlockClipboard& TheBlockClipboard() { return ProgramPart<EditorState>().block_clipboard; }

constexpr std::uint8_t kUpArrow = 24, kDownArrow = 25;  // code page 437

// A terrain brush sets the fields it names and keeps the others.
struct Brush {
  std::uint8_t key;
  std::string_view name;  // for the undo message
  std::optional<std::uint8_t> foreground;
  std::optional<std::uint8_t> background;
  std::optional<std::uint8_t> glyph;
  std::optional<std::uint8_t> solid;
};
constexpr std::optional<std::uint8_t> kKeep = std::nullopt;
constexpr std::array<Brush, 5> kBrushes{{
    {'g', "grass", 10, 2, 32, 0},
    {'r', "rocky", 0, 2, 239, 1},
    {'w', "water", 9, 1, 219, 1},
    {'f', "forest", 10, 2, 6, 1},
    {'p', "person", kKeep, kKeep, 1, kKeep},
}};

// The foreground keys by colour: the key at position n sets colour n.
constexpr std::string_view kForegroundKeys = "^1234567890!@#$%";

// Alt-1 to Alt-8, or "x" to DEL typed (the same codes), set backgrounds 0 to 7.
constexpr std::uint8_t kFirstBackgroundKey = scan::kAlt1, kLastBackgroundKey = scan::kAlt8;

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

// The state of one run of the editor, handed to every command.
struct EditorSession {
  ToolState tools;
  bool escape_flag = false;  // set by the dialogs' fields on Escape; nothing reads it
};

// Applies change, in the map buffer, to every cell a cell command changes:
// the marked block, or else the cursor cell.
template <typename Change>
void ChangeTargetCells(const ToolState& tools, Change change) {
  MapRecord& map = TheMapBuffer();
  ForEachCell(TargetArea(tools), [&](int x, int y) { change(map.Cell(x, y)); });
}

// The same as one edit transaction: one undo step, named by label.
template <typename Change>
void EditTargetCells(const ToolState& tools, std::string_view label, Change change) {
  BeginMapEdit(World().x, World().y, label);
  ChangeTargetCells(tools, change);
  CommitMapEdit(World().x, World().y);
}

void PaintBrush(const ToolState& tools, const Brush& brush) {
  EditTargetCells(tools, brush.name, [&brush](MapCell& cell) {
    if (brush.foreground) cell.foreground = *brush.foreground;
    if (brush.background) cell.background = *brush.background;
    if (brush.glyph) cell.glyph = *brush.glyph;
    if (brush.solid) cell.solid = *brush.solid;
  });
}

// The next key code, whatever it is, becomes the glyph; an extended key gives
// 0 here and leaves its second code for the loop. It is read inside the
// transaction.
void EnterGlyph(EditorSession& session) {
  BeginMapEdit(World().x, World().y, "glyph");
  const std::uint8_t glyph = ReadKeyCode();
  ChangeTargetCells(session.tools, [glyph](MapCell& cell) { cell.glyph = glyph; });
  CommitMapEdit(World().x, World().y);
}

// Only the flags 0 and 1 flip; any other value is kept as it is.
void ToggleSolid(EditorSession& session) {
  EditTargetCells(session.tools, "solid", [](MapCell& cell) {
    if (cell.solid == 1) {
      cell.solid = 0;
    } else if (cell.solid == 0) {
      cell.solid = 1;
    }
  });
}

// An empty transaction reads the cell afresh before it is copied. With a
// block marked, the block goes to the block clipboard instead.
void Copy(EditorSession& session) {
  if (session.tools.block_anchor) {
    CopyBlock(session.tools, TheBlockClipboard());
    return;
  }
  BeginMapEdit(World().x, World().y);
  CommitMapEdit(World().x, World().y);
  CopyBuffer() = CursorCell();
}

void Stamp(EditorSession& session) {
  EditTargetCells(session.tools, "stamp", [](MapCell& cell) { cell = CopyBuffer(); });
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

void StampWholeMap(EditorSession&) {
  if (ConfirmStampAll()) {
    BeginMapEdit(World().x, World().y, "stamp all");
    TheMapBuffer().cells.fill(CopyBuffer());
    CommitMapEdit(World().x, World().y);
  }
  DrawMap(World().x, World().y);
  MapFooter();
}

// The table opens on the cursor cell's glyph, read afresh.
void OpenGlyphTable(EditorSession& session) {
  LoadMap(World().x, World().y);
  const std::optional<std::uint8_t> glyph = ChooseGlyph(CursorCell().glyph);
  if (!glyph) return;
  EditTargetCells(session.tools, "glyph", [&glyph](MapCell& cell) { cell.glyph = *glyph; });
}

void TogglePen(EditorSession& session) { session.tools.pen_down = !session.tools.pen_down; }

// u and U: the map's last change taken back, or the last undo made again.
// The map is drawn afresh from the files; row 22 says what happened.
void StepThroughHistory(EditorSession& session, bool undo) {
  LoadWorld();
  const int number = TheWorld().At(World().x, World().y);
  session.tools.note = undo ? UndoStep(number) : RedoStep(number);
  DrawMap(World().x, World().y);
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

// The commands by key code; the brushes and colours come from their tables.
struct Command {
  std::uint8_t code;
  void (*run)(EditorSession& session);
};
// After j, J or W: a block or a pen of the map left behind is dropped.
void Arrive(EditorSession& session, const WarpStep& step) {
  session.tools.note = step.note;
  if (!step.moved) return;
  session.tools.block_anchor.reset();
  session.tools.pen_down = false;
}

constexpr std::array<Command, 26> kCommands{{
    {scan::kUp, [](EditorSession&) { --MapCursor().y; }},
    {scan::kDown, [](EditorSession&) { ++MapCursor().y; }},
    {scan::kLeft, [](EditorSession&) { --MapCursor().x; }},
    {scan::kRight, [](EditorSession&) { ++MapCursor().x; }},
    {character::kEscape, EnterGlyph},
    {'h', ToggleSolid},
    {'c', Copy},
    {'s', Stamp},
    {'S', StampWholeMap},
    {'*', [](EditorSession&) { ShowSolidCells(World().x, World().y); }},
    {'+', [](EditorSession&) { ShowHotspots(World().x, World().y); }},
    {'?', [](EditorSession&) { ShowMapHelp(); }},
    {'e', [](EditorSession& session) { EditHotspot(session.escape_flag); }},
    {'i', [](EditorSession& session) { EditScreenInfo(session.escape_flag); }},
    {'v', [](EditorSession& session) { ToggleBlock(session.tools); }},
    {'b', [](EditorSession& session) { PasteBlock(session.tools, TheBlockClipboard()); }},
    {'F', [](EditorSession&) { FloodFill(CopyBuffer()); }},
    {'E', [](EditorSession&) { ReplaceEverywhere(CopyBuffer()); }},
    {'d', TogglePen},
    {'a', OpenGlyphTable},
    {'/', [](EditorSession&) { ShowToolsHelp(); }},
    {'j', [](EditorSession& session) { Arrive(session, FollowWarp()); }},
    {'J', [](EditorSession& session) { Arrive(session, GoBackFromWarp()); }},
    {'W', [](EditorSession& session) { Arrive(session, ChooseWarpHere()); }},
    {'u', [](EditorSession& session) { StepThroughHistory(session, true); }},
    {'U', [](EditorSession& session) { StepThroughHistory(session, false); }},
}};

void RunCommand(std::uint8_t code, EditorSession& session) {
  const ToolState& tools = session.tools;
  if (const Brush* brush = FindBrush(code)) {
    PaintBrush(tools, *brush);
  } else if (auto foreground = ForegroundOfKey(code)) {
    EditTargetCells(tools, "foreground",
                    [foreground](MapCell& cell) { cell.foreground = *foreground; });
  } else if (code >= kFirstBackgroundKey && code <= kLastBackgroundKey) {
    const auto background = static_cast<std::uint8_t>(code - kFirstBackgroundKey);
    EditTargetCells(tools, "background",
                    [background](MapCell& cell) { cell.background = background; });
  } else {
    for (const Command& command : kCommands) {
      if (command.code == code) command.run(session);
    }
  }
}

bool IsMove(std::uint8_t code) {
  return code == scan::kUp || code == scan::kDown || code == scan::kLeft || code == scan::kRight;
}

// tmux sends an Escape and a key typed soon after it as Alt and that key.
// An Alt key with no command of its own (all but Alt-1 to Alt-8) therefore
// counts as Escape followed by the key.
std::uint8_t ReadCommandKey() {
  const std::uint8_t code = ReadKeyCode();
  const std::optional<std::uint8_t> typed = code == 0 ? AltCharacterOfPendingKey() : std::nullopt;
  if (!typed || (*typed >= '1' && *typed <= '8')) return code;
  UnfoldAltKey();
  return character::kEscape;
}

}  // namespace

void RunMapEditor() {
  MapCursor() = Position{1, 1};
  ClearScreen();
  DrawMap(World().x, World().y);
  MapFooter();
  std::uint8_t last_key = 0;
  EditorSession session;
  ToolState& tools = session.tools;
  do {
    DrawBlock(tools);
    WriteStatusLine();
    ShowToolState(tools);
    DrawCursorMarker();
    MoveCursor(MapCursor().x, MapCursor().y);
    last_key = ReadCommandKey();
    tools.note.clear();
    // Redraw the marker's cell before the cursor leaves it.
    if (IsMove(last_key)) DrawMapCell(World().x, World().y, MapCursor().x, MarkerRow());
    RunCommand(last_key, session);
    WrapMapCursor();
    if (IsMove(last_key) && tools.pen_down) StampUnderPen(CopyBuffer());
  } while (UpperCase(last_key) != 'Q');
  tools.pen_down = false;
  tools.block_anchor.reset();
  ShowToolState(tools);  // row 22 empty again for the world screen
  ForgetWarpTrail();
}
