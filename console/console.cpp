/*
 * Keeps the screen as a model in memory and hands the front end's events to the program as whole
 * keys or as a stream of key codes. Writes change the model's cells and cursor, and the front end
 * gets that model when the program waits or asks for a show. Input comes from a key held back here
 * first, then from one typed ahead, and only then from a wait. StartConsole must run before
 * anything that reads, shows or runs a program outside, since those go through the front end
 * pointer it sets.
 */
#include "console/console.h"

#include <algorithm>
#include <utility>

#include "console/keys.h"
#include "state/exit.h"
#include "state/program_state.h"

namespace {

struct ConsoleState {
  Screen screen;                         // the one screen model
  FrontEnd* events = nullptr;            // where events come from
  std::optional<Key> pending;            // the key whose 0 ReadKeyCode has given, not its code
  std::optional<Key> unfolded;           // the key of an Alt key taken apart, to come next whole
  std::optional<Key> typed_ahead;        // taken from the front end, not yet given
  std::function<void()> before_outside;  // before a program outside takes the terminal
};

ConsoleState& State() { return ProgramPart<ConsoleState>(); }
Screen& TheScreenModel() { return State().screen; }

bool OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

void ScrollUp() {
  Screen& screen = TheScreenModel();
  auto& cells = screen.cells;
  std::copy(cells.begin() + kScreenColumns, cells.end(), cells.begin());
  // The new bottom row takes the current attribute, so a coloured background scrolls in with it.
  std::fill(cells.end() - kScreenColumns, cells.end(), Cell{' ', screen.attribute});
}

// One row down; below row 25 the screen scrolls and the cursor stays on row 25.
void LineFeed() {
  Screen& screen = TheScreenModel();
  if (screen.row == kScreenRows) {
    ScrollUp();
  } else {
    ++screen.row;
  }
}

// The one wait of the program; Ctrl-C ends it here.
Event WaitForNextEvent() {
  ConsoleState& state = State();
  // Emptying the slot as the key is taken keeps it from being given twice; this path neither waits
  // nor shows the screen.
  if (state.typed_ahead) return *std::exchange(state.typed_ahead, std::nullopt);
  Event event = state.events->WaitForEvent(state.screen);
  const Key* key = std::get_if<Key>(&event);
  if (key && key->kind == Key::Kind::Break) EndWithBreak();
  return event;
}

}  // namespace

ProgramEnd RunProgramOutside(const OutsideProgram& program) {
  if (State().before_outside) State().before_outside();
  return State().events->RunProgramOutside(program);
}

void BeforeProgramsOutside(std::function<void()> settle) {
  State().before_outside = std::move(settle);
}

void StartConsole(FrontEnd& front_end) {
  // A fresh state also drops held keys and the before_outside function, so BeforeProgramsOutside
  // must be called after this. Only a pointer is kept: front_end must outlive its use here.
  State() = ConsoleState{Screen{}, &front_end, {}, {}, {}, {}};
}

const Screen& TheScreen() { return TheScreenModel(); }

void RestoreScreen(const Screen& saved) {
  Screen& screen = TheScreenModel();
  const int bells = screen.bells;
  screen = saved;
  screen.bells = bells;
}

void MoveCursor(int column, int row) {
  Screen& screen = TheScreenModel();
  if (!OnScreen(column, row)) return;
  screen.column = column;
  screen.row = row;
}

int CursorColumn() { return TheScreen().column; }
int CursorRow() { return TheScreen().row; }

void SetForeground(std::uint8_t colour) {
  Screen& screen = TheScreenModel();
  std::uint8_t blink = colour >= 16 ? 0x80 : 0x00;
  // Keeps the background bits and sets blink anew: colour 20 on 0x07 gives 0x84, and a later
  // colour below 16 stops the blinking.
  screen.attribute = static_cast<std::uint8_t>((screen.attribute & 0x70) | (colour & 0x0F) | blink);
}

void SetBackground(std::uint8_t colour) {
  Screen& screen = TheScreenModel();
  screen.attribute = static_cast<std::uint8_t>((screen.attribute & 0x8F) | ((colour & 0x07) << 4));
}

void ClearConsole() {
  Screen& screen = TheScreenModel();
  screen.cells.fill(Cell{' ', screen.attribute});
  screen.column = 1;
  screen.row = 1;
}

void ClearLineEnd() {
  Screen& screen = TheScreenModel();
  for (int column = screen.column; column <= kScreenColumns; ++column) {
    screen.At(column, screen.row) = Cell{' ', screen.attribute};
  }
}

void WriteChar(std::uint8_t byte) {
  Screen& screen = TheScreenModel();
  switch (byte) {
    case 7: ++screen.bells; return;
    case 8:
      if (screen.column > 1) --screen.column;
      return;
    case 10: LineFeed(); return;
    case 13: screen.column = 1; return;
    default: break;
  }
  WriteGlyph(byte);
}

void WriteGlyph(std::uint8_t byte) {
  // The wrap comes right after column 80 is written, so a glyph in the last cell of row 25 scrolls
  // the screen at once.
  Screen& screen = TheScreenModel();
  screen.At(screen.column, screen.row) = Cell{byte, screen.attribute};
  if (screen.column < kScreenColumns) {
    ++screen.column;
  } else {
    screen.column = 1;
    LineFeed();
  }
}

void WriteText(std::string_view bytes) {
  for (char byte : bytes) WriteChar(static_cast<std::uint8_t>(byte));
}

void WriteBool(std::uint8_t flag) { WriteText(flag != 0 ? "TRUE" : "FALSE"); }

void WriteLineBreak() {
  Screen& screen = TheScreenModel();
  screen.column = 1;
  LineFeed();
}

std::uint8_t UpperCase(std::uint8_t byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - ('a' - 'A')) : byte;
}

void SetCursorShape(CursorShape shape) { TheScreenModel().shape = shape; }

Event NextEvent() {
  ConsoleState& state = State();
  // At most one slot is emptied a call, the pending key before the unfolded one.
  std::optional<Key>& next = state.pending ? state.pending : state.unfolded;
  if (!next) return WaitForNextEvent();
  Key key = *next;
  next.reset();
  return key;
}

bool KeyTypedAhead() {
  ConsoleState& state = State();
  // A key already held is not replaced, so repeated calls lose nothing.
  if (!state.typed_ahead) state.typed_ahead = state.events->TakeWaitingKey();
  return state.typed_ahead.has_value();
}

void ShowScreen() {
  ConsoleState& state = State();
  state.events->Show(state.screen);
}

std::uint8_t FirstKeyCode(const Key& key) {
  if (key.kind != Key::Kind::Extended) return key.code;
  // Keeps the whole key, not just its code, so that the Alt functions can still look at it. Up
  // arrow gives the prefix now and 72 from TakePendingKeyCode.
  State().pending = key;
  return character::kExtendedPrefix;
}

std::optional<std::uint8_t> TakePendingKeyCode() {
  ConsoleState& state = State();
  if (!state.pending) return std::nullopt;
  const std::uint8_t code = state.pending->code;
  state.pending.reset();
  return code;
}

std::uint8_t ReadKeyCode() {
  // The held code must go first: NextEvent would give the same key whole, and FirstKeyCode would
  // answer with the prefix again.
  if (const std::optional<std::uint8_t> code = TakePendingKeyCode()) return *code;
  for (;;) {
    Event event = NextEvent();
    // The screens that read codes want keys alone.
    if (const Key* key = std::get_if<Key>(&event)) return FirstKeyCode(*key);
  }
}

std::optional<std::uint8_t> AltCharacterOfPendingKey() {
  const ConsoleState& state = State();
  if (!state.pending || state.pending->alt_character == 0) return std::nullopt;
  return state.pending->alt_character;
}

void UnfoldAltKey() {
  ConsoleState& state = State();
  if (!state.pending || !IsAltAndAKey(*state.pending)) return;
  // Alt-X becomes the plain character; Alt with a special key stays Extended, so ReadKeyCode gives
  // a prefix again before its code.
  state.unfolded = WithoutAlt(*state.pending);
  state.pending.reset();
}

void FrontEnd::Watch(int descriptor) {
  // A descriptor is listed once however often it is watched, so a single Unwatch ends the watch.
  if (std::find(watched_.begin(), watched_.end(), descriptor) == watched_.end()) {
    watched_.push_back(descriptor);
  }
}

void FrontEnd::Unwatch(int descriptor) { std::erase(watched_, descriptor); }

// Needs a row from 1 to 25, as At checks no bounds; trailing blanks are kept.
std::string RowText(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(TheScreen().At(column, row).glyph);
  }
  return text;
}
