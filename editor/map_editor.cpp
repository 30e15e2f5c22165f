// The map editor's screen and key loop: cursor, status line, brushes,
// colours, glyphs, the copy buffer, the whole-map stamp, and the table of
// commands by key code, the tools' among them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "display/display.h"
#include "editor/dialogs.h"
#include "editor/editor.h"
#include "editor/scripts.h"
#include "editor/tools.h"
#include "editor/walk.h"
#include "editor/warps.h"
#include "editor/workspace.h"
#include "view/boxes.h"
#include "view/view.h"

namespace {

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
constexpr std::string_view kStampQuestion = "You sure you want to stamp the entire screen?";

MapCell& CursorCell(Workspace& work) { return work.map.Cell(work.map_cursor.x, work.map_cursor.y); }

// The marker sits below the cursor, or above it on the bottom row.
int MarkerRow(const Position& cursor) { return cursor.y < kMapRows ? cursor.y + 1 : kMapRows - 1; }

void WriteStatusLine(Workspace& work) {
  const Position& cursor = work.map_cursor;
  MoveCursor(1, 21);
  SetBackground(0);
  ClearLineEnd();
  std::string status = "`%X: `2" + IntToText(cursor.x);
  status += "  `%Y: `2" + IntToText(cursor.y);
  status += "  `%Map: `2" + IntToText(work.MapNumber());
  status += "  `%Solid: `2";
  WriteCoded(status);
  // Straight to the console, in the colour the last code chose.
  WriteBool(CursorCell(work).solid);
  WriteCoded("  `%Name: `2" + work.map.name.Text());
}

// The cells of the other authors' cursors on map number.
std::vector<Position> OthersOnMap(const Presence& presence, int number) {
  std::vector<Position> cells;
  for (const Author& other : presence.Others()) {
    const Place& place = other.place;
    if (place.map == number && number > 0 &&
        std::find(cells.begin(), cells.end(), place.cell) == cells.end()) {
      cells.push_back(place.cell);
    }
  }
  return cells;
}

// Another author's cursor: the cell as it shows, white on magenta, so that
// its glyph still shows.
void MarkOtherCursor(Position at) {
  const std::uint8_t glyph = TheScreen().At(at.x, at.y).glyph;
  MoveCursor(at.x, at.y);
  SetForeground(15);
  SetBackground(5);
  WriteGlyph(glyph);
}

void DrawCursorMarker(const Position& cursor) {
  MoveCursor(cursor.x, MarkerRow(cursor));
  const bool bottom_row = cursor.y == kMapRows;
  std::string marker = "`r0`%";
  marker += static_cast<char>(bottom_row ? kDownArrow : kUpArrow);
  WriteCoded(marker);
}

}  // namespace

// The left button as the editor saw it go down on the map.
struct Pointer {
  bool held = false;     // pressed on the map, and not released since
  Position pressed;      // the cell it went down on
  bool dragged = false;  // it has left that cell since
};

// The state of one run of the editor, handed to every command.
struct EditorSession {
  EditorSession(WindowStack& window_stack, Workspace& workspace)
      : windows(window_stack), work(workspace) {}

  WindowStack& windows;
  Workspace& work;
  ToolState tools;
  WarpTrail trail;             // where J goes back to
  bool glyph_pending = false;  // Escape came: the next key code is a glyph
  Pointer pointer;
  std::vector<Position> others_marked;  // the other authors' cursors as last drawn
};

namespace {

// Applies change, in the map being edited, to every cell a cell command
// changes: the marked block, or else the cursor cell.
template <typename Change>
void ChangeTargetCells(EditorSession& session, Change change) {
  MapRecord& map = session.work.map;
  ForEachCell(TargetArea(session.work, session.tools),
              [&](int x, int y) { change(map.Cell(x, y)); });
}

// The same as one edit: one undo step, named by label.
template <typename Change>
void EditTargetCells(EditorSession& session, std::string_view label, Change change) {
  session.work.BeginMapEdit(label);
  ChangeTargetCells(session, change);
  session.work.CommitMapEdit();
}

void PaintBrush(EditorSession& session, const Brush& brush) {
  EditTargetCells(session, brush.name, [&brush](MapCell& cell) {
    if (brush.foreground) cell.foreground = *brush.foreground;
    if (brush.background) cell.background = *brush.background;
    if (brush.glyph) cell.glyph = *brush.glyph;
    if (brush.solid) cell.solid = *brush.solid;
  });
}

// Escape: the next key code, whatever it is, becomes the glyph; an extended
// key gives 0 and leaves its second code for a command. The map is read
// before the key, so that a file that cannot be written ends the run before
// the author types it; the edit itself reads and writes after it.
void EnterGlyph(EditorSession& session) {
  session.work.CheckMapEditable();
  session.glyph_pending = true;
  // Row 22 asks for the key at once, over what it said before; the next
  // Prepare after the glyph clears it.
  ShowMessage("`7Glyph: type the key");
  session.tools.row_in_use = true;
}

// "U+20AC", as Unicode names a character.
std::string CodePointText(char32_t character) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  std::string digits;
  for (auto value = static_cast<std::uint32_t>(character); value != 0 || digits.size() < 4;
       value >>= 4) {
    digits.insert(digits.begin(), kHexDigits[value & 15]);
  }
  return "U+" + digits;
}

void PutGlyph(EditorSession& session, std::uint8_t glyph) {
  session.glyph_pending = false;
  EditTargetCells(session, "glyph", [glyph](MapCell& cell) { cell.glyph = glyph; });
}

// Only the flags 0 and 1 flip; any other value is kept as it is.
void ToggleSolid(EditorSession& session) {
  EditTargetCells(session, "solid", [](MapCell& cell) {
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
  Workspace& work = session.work;
  if (session.tools.block_anchor) {
    CopyBlock(work, session.tools);
    return;
  }
  work.BeginMapEdit();
  work.CommitMapEdit();
  work.copy_buffer = CursorCell(work);
}

void Stamp(EditorSession& session) {
  const MapCell paint = session.work.copy_buffer;
  const CellMask mask = session.work.mask;
  EditTargetCells(session, "stamp", [paint, mask](MapCell& cell) { mask.Paint(cell, paint); });
}

void StampWholeMap(EditorSession& session) {
  session.windows.Open<YesNoBox>(session.windows, kStampTitle, kStampQuestion,
                                 [&session](bool yes) {
                                   Workspace& work = session.work;
                                   if (yes) {
                                     work.BeginMapEdit("stamp all");
                                     for (MapCell& cell : work.map.cells) {
                                       work.mask.Paint(cell, work.copy_buffer);
                                     }
                                     work.CommitMapEdit();
                                   }
                                   work.DrawMap();
                                   MapFooter();
                                 });
}

// The table opens on the cursor cell's glyph, read afresh.
void OpenGlyphTable(EditorSession& session) {
  Workspace& work = session.work;
  work.LoadMap();
  session.windows.Open<GlyphTable>(
      session.windows, work, CursorCell(work).glyph, [&session](std::optional<std::uint8_t> glyph) {
        if (!glyph) return;
        EditTargetCells(session, "glyph", [&glyph](MapCell& cell) { cell.glyph = *glyph; });
      });
}

void TogglePen(EditorSession& session) { session.tools.pen_down = !session.tools.pen_down; }

// u and U: the map's last change taken back, or the last undo made again.
// The map is drawn afresh from the files; row 22 says what happened.
void StepThroughHistory(EditorSession& session, bool undo) {
  Workspace& work = session.work;
  const int number = work.MapNumber();
  session.tools.note = StepMessage(undo ? work.session.Undo(number) : work.session.Redo(number));
  work.DrawMap();
}

// t: the keys that follow write text from the cursor, each character a
// change of its own on disk at once, the whole run one undo step.
void StartText(EditorSession& session) {
  Workspace& work = session.work;
  work.CheckMapEditable();
  session.tools.block_anchor.reset();
  session.tools.pen_down = false;
  session.tools.lines_down = false;
  session.tools.text = TextRun{work.map_cursor, work.session.RunLabel("text"), {}};
}

void MoveTextCursor(EditorSession& session, Position to) {
  Workspace& work = session.work;
  work.DrawMapCell({work.map_cursor.x, MarkerRow(work.map_cursor)});
  work.map_cursor = to;
}

void Refuse(EditorSession& session, std::string_view note) {
  WriteChar(7);
  session.tools.note = std::string("`4") + std::string(note);
}

// The glyph goes in; the cell's colours and solid flag stay. The cursor
// stops at the last column: a second character there is refused.
void TypeGlyph(EditorSession& session, std::uint8_t glyph) {
  Workspace& work = session.work;
  TextRun& run = *session.tools.text;
  const Position at = work.map_cursor;
  if (at.x == kMapColumns && !run.written.empty() && run.written.back().first == at) {
    Refuse(session, "The text ends at column 80");
    return;
  }
  work.BeginMapEdit(run.label);
  run.written.emplace_back(at, CursorCell(work));
  // With a mask other than all four, the copy buffer's parts it names come too.
  if (!work.mask.All()) work.mask.Paint(CursorCell(work), work.copy_buffer);
  CursorCell(work).glyph = glyph;
  work.CommitMapEdit();
  if (at.x < kMapColumns) MoveTextCursor(session, {at.x + 1, at.y});
}

// Back over the last character written: the cell gets back all it held.
void TypeBackspace(EditorSession& session) {
  Workspace& work = session.work;
  TextRun& run = *session.tools.text;
  if (run.written.empty()) {
    Refuse(session, "The text begins here");
    return;
  }
  const auto [at, before] = run.written.back();
  run.written.pop_back();
  MoveTextCursor(session, at);
  work.BeginMapEdit(run.label);
  CursorCell(work) = before;
  work.CommitMapEdit();
}

void TypeEnter(EditorSession& session) {
  Workspace& work = session.work;
  if (work.map_cursor.y == kMapRows) {
    Refuse(session, "The text cannot go below the last row");
    return;
  }
  MoveTextCursor(session, {session.tools.text->start.x, work.map_cursor.y + 1});
}

// A key while text is typed. Escape, or an extended key (which then goes to
// its command), ends the text; no Alt key has a meaning of its own here, so
// a key typed soon after Escape, which tmux joins to it, ends it and goes to
// its command too.
void TypeText(EditorSession& session, std::uint8_t key) {
  switch (key) {
    case character::kExtendedPrefix: session.tools.text.reset(); return;
    case character::kEscape: session.tools.text.reset(); return;
    case character::kEnter: TypeEnter(session); return;
    case character::kBackspace:
    case character::kDelete: TypeBackspace(session); return;
    default: TypeGlyph(session, key); return;
  }
}

// What a tool that writes through the mask says when the mask names nothing.
constexpr std::string_view kMaskWritesNothing =
    "`4The mask writes nothing: m chooses what the tools write";

// m: the mask box; the mask it keeps lasts the whole run, over every map.
void OpenMaskBox(EditorSession& session) {
  Workspace& work = session.work;
  session.windows.Open<MaskBox>(session.windows, work, [&work](std::optional<CellMask> mask) {
    if (mask) work.mask = *mask;
  });
}

// l: with a block marked, its outline drawn as a box and the block
// dropped; else the line pen down, or up.
void LinesOrBox(EditorSession& session) {
  Workspace& work = session.work;
  ToolState& tools = session.tools;
  if (const std::optional<CellArea> block = MarkedBlock(work, tools)) {
    if (work.mask.None()) {
      tools.note = std::string(kMaskWritesNothing);
      return;
    }
    work.BeginMapEdit("box");
    DrawLineCells(work.map, BoxOutline(*block), tools.line_style, work.mask, work.copy_buffer);
    work.CommitMapEdit();
    tools.block_anchor.reset();
    work.DrawMap();
    return;
  }
  tools.lines_down = !tools.lines_down;
}

void SwitchLineStyle(EditorSession& session) {
  ToolState& tools = session.tools;
  tools.line_style = tools.line_style == 2 ? 1 : 2;
  if (!tools.lines_down) tools.note = tools.line_style == 2 ? "`%Lines: double" : "`%Lines: single";
}

// A move with the line pen down: a line from the cell left to the cell
// reached; across a wrap at the edge the two are not beside each other, and
// the line starts afresh where the cursor arrived.
void DrawLineMove(EditorSession& session, Position from) {
  Workspace& work = session.work;
  const Position to = work.map_cursor;
  std::vector<Position> drawn{to};
  if (std::abs(from.x - to.x) + std::abs(from.y - to.y) == 1) drawn.insert(drawn.begin(), from);
  work.BeginMapEdit("line");
  DrawLineCells(work.map, drawn, session.tools.line_style, work.mask, work.copy_buffer);
  work.CommitMapEdit();
  for (Position cell : drawn) {
    for (Position near : {cell, Position{cell.x, cell.y - 1}, Position{cell.x, cell.y + 1},
                          Position{cell.x - 1, cell.y}, Position{cell.x + 1, cell.y}}) {
      if (near.x >= 1 && near.x <= kMapColumns && near.y >= 1 && near.y <= kMapRows) {
        work.DrawMapCell(near);
      }
    }
  }
}

// F and E say how many cells they changed.
std::string CellsChanged(std::string_view done, int cells) {
  return "`7" + std::string(done) + " " + IntToText(cells) + (cells == 1 ? " cell" : " cells");
}

// The keys of the tools that write through the mask; with nothing in the
// mask they write nothing, and say so.
bool WritesThroughMask(std::uint8_t code) {
  return code == 's' || code == 'S' || code == 'F' || code == 'E' || code == 'b';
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

// Row 22's note, as a box that closes gives it.
Told NoteOf(EditorSession& session) {
  return [&session](const std::string& note) { session.tools.note = note; };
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
  session.tools.lines_down = false;
}

// T: the walk from the cursor's cell; it ends where it began, the block
// dropped and the pen lifted, as a map left by a warp has them.
void StartWalk(EditorSession& session) {
  session.tools.block_anchor.reset();
  session.tools.pen_down = false;
  session.tools.lines_down = false;
  DrawBlock(session.work, session.tools);
  OpenWalk(session.windows, session.work, session.trail, [] {});
}

void OpenScript(EditorSession& session) {
  OpenScriptHere(session.windows, session.work,
                 [&session](const std::string& note) { session.tools.note = note; });
}

constexpr std::array<Command, 32> kCommands{{
    {scan::kUp, [](EditorSession& session) { --session.work.map_cursor.y; }},
    {scan::kDown, [](EditorSession& session) { ++session.work.map_cursor.y; }},
    {scan::kLeft, [](EditorSession& session) { --session.work.map_cursor.x; }},
    {scan::kRight, [](EditorSession& session) { ++session.work.map_cursor.x; }},
    {character::kEscape, EnterGlyph},
    {'h', ToggleSolid},
    {'c', Copy},
    {'s', Stamp},
    {'S', StampWholeMap},
    {'*', [](EditorSession& s) { ShowSolidCells(s.windows, s.work); }},
    {'+', [](EditorSession& s) { ShowHotspots(s.windows, s.work); }},
    {'?', [](EditorSession& s) { ShowMapHelp(s.windows, s.work); }},
    {'e',
     [](EditorSession& s) {
       OpenHotspotDialog(
           s.windows, s.work, [] {}, NoteOf(s));
     }},
    {'i',
     [](EditorSession& s) {
       OpenScreenInfoDialog(
           s.windows, s.work, [] {}, NoteOf(s));
     }},
    {'v', [](EditorSession& session) { ToggleBlock(session.work, session.tools); }},
    {'b', [](EditorSession& session) { PasteBlock(session.work, session.tools); }},
    {'F', [](EditorSession& s) { s.tools.note = CellsChanged("Filled", FloodFill(s.work)); }},
    {'E',
     [](EditorSession& s) { s.tools.note = CellsChanged("Replaced", ReplaceEverywhere(s.work)); }},
    {'d', TogglePen},
    {'a', OpenGlyphTable},
    {'t', StartText},
    {'m', OpenMaskBox},
    {'l', LinesOrBox},
    {'L', SwitchLineStyle},
    {'/', [](EditorSession& s) { ShowToolsHelp(s.windows, s.work); }},
    {'j', [](EditorSession& s) { Arrive(s, FollowWarp(s.work, s.trail)); }},
    {'J', [](EditorSession& s) { Arrive(s, GoBackFromWarp(s.work, s.trail)); }},
    {'W',
     [](EditorSession& s) {
       ChooseWarpHere(s.windows, s.work, s.trail, [&s](const WarpStep& step) { Arrive(s, step); });
     }},
    {'u', [](EditorSession& session) { StepThroughHistory(session, true); }},
    {'U', [](EditorSession& session) { StepThroughHistory(session, false); }},
    {'T', StartWalk},
    {'Z', OpenScript},
}};

void RunCommand(std::uint8_t code, EditorSession& session) {
  if (WritesThroughMask(code) && session.work.mask.None()) {
    session.tools.note = std::string(kMaskWritesNothing);
  } else if (const Brush* brush = FindBrush(code)) {
    PaintBrush(session, *brush);
  } else if (auto foreground = ForegroundOfKey(code)) {
    EditTargetCells(session, "foreground",
                    [foreground](MapCell& cell) { cell.foreground = *foreground; });
  } else if (code >= kFirstBackgroundKey && code <= kLastBackgroundKey) {
    const auto background = static_cast<std::uint8_t>(code - kFirstBackgroundKey);
    EditTargetCells(session, "background",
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

// Whether a code runs anything here: the codes of the special keys with Alt
// that act as the commands of their characters (Alt-F10 leaves, say).
bool RunsCommand(std::uint8_t code) {
  if (FindBrush(code) || ForegroundOfKey(code) || UpperCase(code) == 'Q') return true;
  if (code >= kFirstBackgroundKey && code <= kLastBackgroundKey) return true;
  for (const Command& command : kCommands) {
    if (command.code == code) return true;
  }
  return false;
}

bool OnMap(const MouseEvent& mouse) { return mouse.row <= kMapRows; }

// The pointer's cell; a drag past the map's edge holds to the edge.
Position CellOf(const MouseEvent& mouse) {
  return Position{std::clamp(mouse.column, 1, kMapColumns), std::clamp(mouse.row, 1, kMapRows)};
}

// The cursor moved by the mouse, as an arrow moves it: the marker's cell
// drawn again first, and with the pen down, the cell stamped; along a drag,
// every cell of the line from where the cursor stood.
void MoveCursorTo(EditorSession& session, Position cell, bool along) {
  Workspace& work = session.work;
  session.tools.note.clear();
  work.DrawMapCell({work.map_cursor.x, MarkerRow(work.map_cursor)});
  const Position from = work.map_cursor;
  work.map_cursor = cell;
  if (!session.tools.pen_down) return;
  if (along) {
    StampAlongPen(work, from);
  } else {
    StampUnderPen(work);
  }
}

// A drag or a release after a press on the map. With the pen up, leaving
// the cell pressed marks a block from it, as v there and the arrows would.
void FollowPointer(EditorSession& session, const MouseEvent& mouse) {
  Pointer& pointer = session.pointer;
  if (!pointer.held) return;
  if (mouse.action == MouseAction::Release) pointer.held = false;
  const Position cell = CellOf(mouse);
  if (cell == session.work.map_cursor) return;
  if (!pointer.dragged && !session.tools.pen_down) session.tools.block_anchor = pointer.pressed;
  pointer.dragged = true;
  MoveCursorTo(session, cell, true);
}

// The right button: the cell under it into the copy buffer, as c would on
// that cell without a block, read afresh the same way; the cursor stays.
void CopyCellUnder(EditorSession& session, Position cell) {
  Workspace& work = session.work;
  session.tools.note.clear();
  work.BeginMapEdit();
  work.CommitMapEdit();
  work.copy_buffer = work.map.Cell(cell.x, cell.y);
}

// The right button's press copies; the left button's press, drags and
// release move the cursor and mark or draw; the rest does nothing.
void HandleMouse(EditorSession& session, const MouseEvent& mouse) {
  if (mouse.button == MouseButton::Right && mouse.action == MouseAction::Press) {
    if (OnMap(mouse)) CopyCellUnder(session, CellOf(mouse));
    return;
  }
  if (mouse.button != MouseButton::Left) return;
  if (mouse.action != MouseAction::Press) {
    FollowPointer(session, mouse);
    return;
  }
  // A press starts anew; one off the map forgets the last and does nothing.
  session.pointer = OnMap(mouse) ? Pointer{true, CellOf(mouse), false} : Pointer{};
  if (session.pointer.held) MoveCursorTo(session, session.pointer.pressed, false);
}

}  // namespace

MapEditor::MapEditor(WindowStack& windows, Workspace& work, Done closed, Told gone)
    : session_(std::make_unique<EditorSession>(windows, work)),
      closed_(std::move(closed)),
      gone_(std::move(gone)),
      number_(work.MapNumber()) {
  work.map_cursor = Position{1, 1};
  ClearScreen();
  work.DrawMap();
  MapFooter();
}

MapEditor::~MapEditor() = default;

// The status line, row 22 and the marker; nothing between Escape and its glyph.
void MapEditor::Prepare() {
  EditorSession& session = *session_;
  Workspace& work = session.work;
  if (std::exchange(look_again_, false) && !ShowWorldChanges(std::nullopt)) return;
  // Others' changes told while a key was handled (read before its commit).
  if (std::optional<WorldNews> news = work.TakeNews(); news && !ShowWorldChanges(news)) return;
  if (session.glyph_pending) return;
  number_ = work.MapNumber();
  work.presence.Publish(Place{number_, work.world_cursor, work.map_cursor});
  const std::vector<Position> others = OthersOnMap(work.presence, number_);
  for (const Position& at : session.others_marked) {
    if (std::find(others.begin(), others.end(), at) == others.end()) work.DrawMapCell(at);
  }
  DrawBlock(work, session.tools);
  for (const Position& at : others) MarkOtherCursor(at);
  session.others_marked = others;
  WriteStatusLine(work);
  ShowToolState(work, session.tools);
  const Position cursor = work.map_cursor;
  const std::string here = OthersNamed(work.presence, [this, cursor](const Place& place) {
    return place.map == number_ && place.cell == cursor;
  });
  if (!here.empty() && !session.tools.row_in_use) {
    ShowMessage(here);
    session.tools.row_in_use = true;  // cleared as a tool's words are
  }
  DrawCursorMarker(work.map_cursor);
  MoveCursor(work.map_cursor.x, work.map_cursor.y);
}

void MapEditor::HandleKey(std::uint8_t key) {
  EditorSession& session = *session_;
  Workspace& work = session.work;
  ToolState& tools = session.tools;
  if (session.glyph_pending) {
    PutGlyph(session, key);
    return;
  }
  if (tools.text) {
    tools.note.clear();
    TypeText(session, key);
    return;
  }
  const std::uint8_t code = key;
  tools.note.clear();
  // Redraw the marker's cell before the cursor leaves it.
  if (IsMove(code)) work.DrawMapCell({work.map_cursor.x, MarkerRow(work.map_cursor)});
  const Position from = work.map_cursor;
  RunCommand(code, session);
  work.map_cursor = Wrapped(work.map_cursor, kMapColumns, kMapRows);
  if (IsMove(code) && tools.lines_down) {
    if (work.mask.None()) {
      tools.note = std::string(kMaskWritesNothing);
    } else {
      DrawLineMove(session, from);
    }
  }
  if (IsMove(code) && tools.pen_down) {
    if (work.mask.None()) {
      tools.note = std::string(kMaskWritesNothing);
    } else {
      StampUnderPen(work);
    }
  }
  // A change decided from the map as read before another author's delete
  // of a map: refused whole.
  if (const std::string& author = work.session.RefusedFor(); !author.empty()) {
    tools.note = "`4Not done: " + author + " changed the world meanwhile";
  }
  if (UpperCase(code) == 'Q') Close();
}

// A character that code page 437 lacks ends glyph entry without a change,
// so that the next key is a command again rather than a blank written by
// an arrow; a mouse report goes to the mouse's own handling.
void MapEditor::HandleEvent(const Event& event) {
  EditorSession& session = *session_;
  if (std::holds_alternative<WorldFilesChanged>(event)) {
    ShowWorldChanges(session.work.TakeNews());
    return;
  }
  if (const auto* mouse = std::get_if<MouseEvent>(&event)) {
    if (!session.glyph_pending) HandleMouse(session, *mouse);
    return;
  }
  const auto* uncoded = std::get_if<UncodedCharacter>(&event);
  if (uncoded == nullptr) return;
  // A text goes on past it, the cursor where it was.
  if (session.tools.text) {
    Refuse(session, CodePointText(uncoded->character) + " is not in code page 437: not typed");
    return;
  }
  if (!session.glyph_pending) return;
  session.glyph_pending = false;
  WriteChar(7);  // the bell
  session.tools.note =
      "`4" + CodePointText(uncoded->character) + " is not in code page 437: the cell is as it was";
}

// Alt-1 to Alt-8 set the backgrounds, also as the characters xterm sends
// for them with the eighth bit set, and a special key with Alt runs the
// command of its code; Alt and a character is glyph entry of the character.
// In glyph entry and in a text no Alt key has a meaning of its own.
bool MapEditor::TakesAltKey(const Key& key) const {
  if (session_->glyph_pending || session_->tools.text) return false;
  if (key.code >= kFirstBackgroundKey && key.code <= kLastBackgroundKey) return true;
  return key.alt_character == 0 && key.eight_bit_alt == 0 && RunsCommand(key.code);
}

bool MapEditor::LeftWhenMapGone() {
  Workspace& work = session_->work;
  const int number = work.MapNumber();
  if (number >= 1 && number <= work.session.MapCount()) return false;
  const std::string note = "`4Map " + IntToText(number_) +
                           " was cut, moved or deleted by another author: back to the world";
  Told gone = std::move(gone_);
  Close();
  if (gone) {
    gone(note);
  } else {
    ShowMessage(note);
  }
  return true;
}

// Only the cells the news names are drawn again, so that what the author
// has on the screen stays as it is; with no news, or the map renumbered,
// the whole map. The console cursor and colours are kept for glyph entry,
// which draws nothing of its own while it waits.
bool MapEditor::ShowWorldChanges(const std::optional<WorldNews>& news) {
  EditorSession& session = *session_;
  Workspace& work = session.work;
  if (LeftWhenMapGone()) return false;
  const Screen saved = TheScreen();
  const int number = work.MapNumber();
  if (!news || number != number_) {
    work.DrawMap();
  } else {
    for (const TouchedCell& touched : news->cells) {
      if (touched.map == number) work.DrawMapCell(touched.cell);
    }
    // A name or a hotspot: the status line reads the map afresh.
    work.LoadMap();
  }
  number_ = number;
  MoveCursor(saved.column, saved.row);
  SetForeground(
      static_cast<std::uint8_t>((saved.attribute & 0x0F) | ((saved.attribute & 0x80) ? 16 : 0)));
  SetBackground(static_cast<std::uint8_t>((saved.attribute >> 4) & 0x07));
  return true;
}

void MapEditor::Close() {
  EditorSession& session = *session_;
  session.tools.pen_down = false;
  session.tools.block_anchor.reset();
  session.tools.text.reset();
  session.tools.lines_down = false;
  ShowToolState(session.work, session.tools);  // row 22 empty again for the world screen
  Done closed = std::move(closed_);
  session.windows.CloseTop();
  closed();
}
