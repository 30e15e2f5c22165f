#include "console/console.h"

#include "console/exit.h"

namespace {

Screen screen;               // the one screen model
FrontEnd* keys = nullptr;    // where keys come from
int pending_scan_code = -1;  // second code of an extended key, or -1

bool OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

void ScrollUp() {
  auto& cells = screen.cells;
  std::copy(cells.begin() + kScreenColumns, cells.end(), cells.begin());
  std::fill(cells.end() - kScreenColumns, cells.end(), Cell{' ', screen.attribute});
}

// One row down; below row 25 the screen scrolls and the cursor stays on row 25.
void LineFeed() {
  if (screen.row == kScreenRows) {
    ScrollUp();
  } else {
    ++screen.row;
  }
}

}  // namespace

void StartConsole(FrontEnd& front_end) {
  screen = Screen{};
  keys = &front_end;
  pending_scan_code = -1;
}

const Screen& TheScreen() { return screen; }

void MoveCursor(int column, int row) {
  if (!OnScreen(column, row)) return;
  screen.column = column;
  screen.row = row;
}

int CursorColumn() { return screen.column; }
int CursorRow() { return screen.row; }

void SetForeground(std::uint8_t colour) {
  std::uint8_t blink = colour >= 16 ? 0x80 : 0x00;
  screen.attribute = static_cast<std::uint8_t>((screen.attribute & 0x70) | (colour & 0x0F) | blink);
}

void SetBackground(std::uint8_t colour) {
  screen.attribute = static_cast<std::uint8_t>((screen.attribute & 0x8F) | ((colour & 0x07) << 4));
}

void ClearConsole() {
  screen.cells.fill(Cell{' ', screen.attribute});
  screen.column = 1;
  screen.row = 1;
}

void ClearLineEnd() {
  for (int column = screen.column; column <= kScreenColumns; ++column) {
    screen.At(column, screen.row) = Cell{' ', screen.attribute};
  }
}

void WriteChar(std::uint8_t byte) {
  switch (byte) {
    case 7: ++screen.bells; return;
    case 8:
      if (screen.column > 1) --screen.column;
      return;
    case 10: LineFeed(); return;
    case 13: screen.column = 1; return;
    default: break;
  }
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
  screen.column = 1;
  LineFeed();
}

std::uint8_t UpperCase(std::uint8_t byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<std::uint8_t>(byte - ('a' - 'A')) : byte;
}

void SetCursorShape(CursorShape shape) { screen.shape = shape; }

std::uint8_t ReadKeyCode() {
  if (pending_scan_code >= 0) {
    auto code = static_cast<std::uint8_t>(pending_scan_code);
    pending_scan_code = -1;
    return code;
  }
  Key key = keys->WaitForKey(screen);
  switch (key.kind) {
    case Key::Kind::Break: EndWithBreak();
    case Key::Kind::Extended: pending_scan_code = key.code; return 0;
    case Key::Kind::Character: break;
  }
  return key.code;
}

std::string RowText(int row) {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text += static_cast<char>(screen.At(column, row).glyph);
  }
  return text;
}
