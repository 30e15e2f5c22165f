// Boxes, prompts, key waits and cursor shapes.
#include "console/console.h"
#include "display/display.h"

namespace {

// Box-drawing bytes of code page 437.
constexpr std::uint8_t kHorizontal = 196, kVertical = 179;
constexpr std::uint8_t kTopLeft = 218, kTopRight = 191, kBottomLeft = 192, kBottomRight = 217;

void PutAt(int column, int row, std::uint8_t byte) {
  MoveCursor(column, row);
  WriteChar(byte);
}

}  // namespace

// Each step overpaints the one before: fill, edges, corners, then the title on the top edge. Both
// colours are still set on return, and DrawHelpBox relies on that for its lines.
void DrawBox(int left, int top, int right, int bottom, std::uint8_t foreground,
             std::uint8_t background, bool fill, std::string_view title) {
  SetForeground(foreground);
  SetBackground(background);
  if (fill) {
    for (int x = left; x <= right; ++x) {
      for (int y = top; y <= bottom; ++y) {
        MoveCursor(x, y);
        WriteCoded(" ");
      }
    }
  }
  for (int x = left; x <= right; ++x) PutAt(x, top, kHorizontal);
  for (int x = left; x <= right; ++x) PutAt(x, bottom, kHorizontal);
  for (int y = top; y <= bottom; ++y) PutAt(left, y, kVertical);
  for (int y = top; y <= bottom; ++y) PutAt(right, y, kVertical);
  // The edges run through the corner cells too, so the corners have to come after them.
  PutAt(left, top, kTopLeft);
  PutAt(right, top, kTopRight);
  PutAt(left, bottom, kBottomLeft);
  PutAt(right, bottom, kBottomRight);
  if (!title.empty()) {
    auto length = static_cast<int>(title.size());
    // Starts one column early for the space before the title: in a frame from 10 to 70, a 10-byte
    // title gives 10 + 25 - 1 = 34, so its text fills 35 to 44.
    MoveCursor(left + (right - left - length) / 2 - 1, top);
    WriteChar(' ');
    WriteText(title);
    WriteChar(' ');
  }
}

void DrawHelpBox(std::string_view title, int top, int bottom, std::span<const HelpLine> lines) {
  DrawBox(10, top, 70, bottom, 15, 1, true, title);
  for (const HelpLine& line : lines) {
    MoveCursor(12, line.row);
    WriteCoded(CentreText(line.text, 55));
  }
}

void ClearScreen() {
  // Set before the clear, so that the screen is cleared to black.
  SetBackground(0);
  ClearConsole();
}

void ShowBlockCursor() { SetCursorShape(CursorShape::Block); }
void ShowUnderlineCursor() { SetCursorShape(CursorShape::Underline); }
void HideCursor() { SetCursorShape(CursorShape::Hidden); }
