// The ANSI escape-sequence interpreter: cursor moves and positioning, clearing
// to the end of the line, saving and restoring the cursor, and the attribute
// codes with their colour rules. It acts only on the console model.
#include "display/ansi.h"

#include "console/console.h"
#include "display/display.h"
#include "format/colours.h"

namespace {

constexpr std::uint8_t kBlinkBit = 128;  // added to a foreground, it blinks

// The PC colour of ANSI colour index 0 to 7, and of its bright form.
std::uint8_t Normal(int index) { return static_cast<std::uint8_t>(AnsiToPcColour(index)); }
std::uint8_t Bright(int index) { return static_cast<std::uint8_t>(AnsiToPcColour(index + 8)); }
std::uint8_t Blinking(std::uint8_t colour) { return static_cast<std::uint8_t>(colour + kBlinkBit); }

// Whether the byte at one-based position p is a digit; past the end nothing is.
bool DigitAt(std::string_view sequence, std::size_t p) {
  return p >= 1 && p <= sequence.size() && sequence[p - 1] >= '0' && sequence[p - 1] <= '9';
}

int DigitValue(std::string_view sequence, std::size_t p) { return sequence[p - 1] - '0'; }

// The number at position p, which holds a digit: that digit, or two digits
// when the next byte is one too. A number never has more than two.
int NumberAt(std::string_view sequence, std::size_t p) {
  int number = DigitValue(sequence, p);
  if (DigitAt(sequence, p + 1)) number = number * 10 + DigitValue(sequence, p + 1);
  return number;
}

// "A" to "D": moves by the count at position 2 (1 without a digit there), or
// not at all when the target is off the screen.
void MoveCursorBy(char direction, std::string_view sequence) {
  int count = DigitAt(sequence, 2) ? NumberAt(sequence, 2) : 1;
  int x = CursorColumn();
  int y = CursorRow();
  switch (direction) {
    case 'A':
      if (y - count >= 1) MoveCursor(x, y - count);
      break;
    case 'B':
      if (y + count <= kScreenRows) MoveCursor(x, y + count);
      break;
    case 'C':
      if (x + count <= kScreenColumns) MoveCursor(x + count, y);
      break;
    default:  // 'D'
      if (x - count >= 1) MoveCursor(x - count, y);
      break;
  }
}

// "H" and "f": the row at position 2, then the column after one separator
// byte; each is 1 without a digit. The console ignores a place off the screen.
void PlaceCursor(std::string_view sequence) {
  int row = 1;
  std::size_t column_at = 3;
  if (DigitAt(sequence, 2)) {
    row = NumberAt(sequence, 2);
    column_at = DigitAt(sequence, 3) ? 5 : 4;
  }
  int column = 1;
  if (column_at < sequence.size() && DigitAt(sequence, column_at)) {
    column = NumberAt(sequence, column_at);
  }
  MoveCursor(column, row);
}

// What one "J" or "m" sequence leaves, once all its codes are carried out;
// each step sees the colours of the earlier ones. Ends the sequence's flags.
void FinishAttributes() {
  AnsiState& ansi = TheAnsiState();
  if (ansi.reset_seen) {
    if (!ansi.foreground_set && !ansi.background_set) {
      SetForeground(7);
      SetBackground(0);
      ansi.current_colour = 7;
    }
    if (ansi.background_set && !ansi.foreground_set) {
      SetForeground(7);
      ansi.current_colour = 7;
    }
    if (ansi.blink && !ansi.foreground_set) SetForeground(Blinking(Normal(ansi.current_colour)));
    if (ansi.foreground_set && !ansi.background_set) SetBackground(0);
  }
  if (!ansi.any_code) SetForeground(Bright(ansi.current_colour));
  if (ansi.bold && !ansi.foreground_set) SetForeground(Bright(ansi.current_colour));
  ansi.reset_seen = false;
  ansi.any_code = false;
  ansi.foreground_set = false;
  ansi.background_set = false;
}

// "J" and "m": every number between "[" and the final byte is an attribute
// code, in order; any other byte is passed over.
void ApplyAttributeCodes(std::string_view sequence) {
  for (std::size_t i = 2; i < sequence.size(); ++i) {
    if (!DigitAt(sequence, i)) continue;
    int code = NumberAt(sequence, i);
    if (DigitAt(sequence, i + 1)) ++i;
    ApplyAttributeCode(static_cast<std::int16_t>(code));
  }
  FinishAttributes();
}

}  // namespace

void InterpretSequence(std::string_view sequence) {
  if (sequence.empty()) return;  // the writer always hands over "[" at least
  AnsiState& ansi = TheAnsiState();
  char final_byte = sequence.back();
  switch (final_byte) {
    case 'K':
    case 'k': ClearLineEnd(); break;
    case 's':
      ansi.saved_column = CursorColumn();
      ansi.saved_row = CursorRow();
      break;
    case 'u': MoveCursor(ansi.saved_column, ansi.saved_row); break;
    case 'A':
    case 'B':
    case 'C':
    case 'D': MoveCursorBy(final_byte, sequence); break;
    case 'H':
    case 'f': PlaceCursor(sequence); break;
    case 'J':
    case 'm': ApplyAttributeCodes(sequence); break;
    default:  // no handler: the sequence is shown as it came
      WriteText(sequence);
      WriteLineBreak();
      break;
  }
}

void ApplyAttributeCode(std::int16_t code) {
  AnsiState& ansi = TheAnsiState();
  if (code == 0) {
    ansi.bold = false;
    ansi.blink = false;
    ansi.reset_seen = true;  // the colours are reset once all codes are in
    ansi.any_code = true;
  } else if (code == 1) {
    ansi.bold = true;
  } else if (code == 2) {
    ClearConsole();
    ansi.any_code = true;
  } else if (code == 5) {
    ansi.blink = true;
    ansi.any_code = true;
  } else if (code >= 30 && code <= 37) {
    ansi.any_code = true;
    ansi.foreground_set = true;
    ansi.current_colour = code - 30;
    std::uint8_t colour = ansi.bold ? Bright(ansi.current_colour) : Normal(ansi.current_colour);
    SetForeground(ansi.blink ? Blinking(colour) : colour);
  } else if (code >= 40 && code <= 47) {
    ansi.any_code = true;
    SetBackground(Normal(code - 40));
    ansi.background_set = true;
  }
}
