// The screen model: cursor moves, writes with wrap and scroll, the control
// bytes, the colour rules, the key protocol and the events under it.
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/exit.h"
#include "console/script.h"

namespace {

// Events written as text, so a failed case shows what came.
std::string Describe(const Event& event) {
  if (const Key* key = std::get_if<Key>(&event)) {
    // Indexed by the numeric value of the key's kind, so the order here must match the
    // enumerators, and a new kind needs its word added.
    const char* kinds[] = {"char", "ext", "break"};
    // The inner parentheses make a std::string first; without them two character pointers would be
    // added, which does not compile.
    std::string text = kinds[static_cast<int>(key->kind)] + (" " + std::to_string(key->code));
    // The alt part appears only for a nonzero character: Alt with 'q' gives "ext 16 alt 113", a
    // plain arrow just "ext 72".
    return key->alt_character == 0 ? text : text + " alt " + std::to_string(key->alt_character);
  }
  if (const MouseEvent* mouse = std::get_if<MouseEvent>(&event)) {
    return "mouse " + std::to_string(mouse->column) + "," + std::to_string(mouse->row) +
           " button " + std::to_string(static_cast<int>(mouse->button)) + " action " +
           std::to_string(static_cast<int>(mouse->action));
  }
  if (const ResizeEvent* resize = std::get_if<ResizeEvent>(&event)) {
    return "resize " + std::to_string(resize->columns) + "x" + std::to_string(resize->rows);
  }
  if (const WorldFilesChanged* change = std::get_if<WorldFilesChanged>(&event)) {
    return "world " + std::to_string(change->descriptor);
  }
  // Whatever matched none of the branches above ends here, so a new event type would be shown as
  // "timer" until it has its own branch.
  return "timer";
}

class ConsoleTest : public ::testing::Test {
 protected:
  // Runs before each test and puts the shared screen back to its start state, so no test depends
  // on another. The tests fill keys_ after this call, so the console must go on reading this same
  // object.
  void SetUp() override { StartConsole(keys_); }
  ScriptedKeys keys_;
};

TEST_F(ConsoleTest, StartsBlankInLightGreyOnBlackWithBlockCursorAtTopLeft) {
  const Screen& screen = TheScreen();
  EXPECT_EQ(screen.column, 1);
  EXPECT_EQ(screen.row, 1);
  EXPECT_EQ(screen.attribute, 0x07);
  EXPECT_EQ(screen.shape, CursorShape::Block);
  EXPECT_EQ(RowText(25), std::string(80, ' '));
}

TEST_F(ConsoleTest, MoveCursorIgnoresPositionsOffTheScreen) {
  // Starting away from the edges tells ignoring from clamping: a clamped column 81 would give 80,
  // not 10.
  MoveCursor(10, 5);
  // Only the first element names its type; the braced ones after it take the same pair type.
  for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}, {-1, -1}}) {
    MoveCursor(column, row);
    EXPECT_EQ(CursorColumn(), 10) << column << "," << row;
    EXPECT_EQ(CursorRow(), 5) << column << "," << row;
  }
  MoveCursor(80, 25);
  EXPECT_EQ(CursorColumn(), 80);
  EXPECT_EQ(CursorRow(), 25);
}

struct ColourCase {
  const char* name;
  // Bits 0 to 3 hold the foreground, bits 4 to 6 the background and bit 7 the blink.
  std::uint8_t start;   // attribute before
  bool foreground;      // SetForeground, else SetBackground
  std::uint8_t colour;  // value passed
  std::uint8_t expected;
};

class ColourRules : public ConsoleTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourRules, SetTheBitsTheyOwn) {
  const ColourCase& c = GetParam();
  // Reach the start attribute through the public operations only.
  SetForeground(static_cast<std::uint8_t>((c.start & 0x0F) | ((c.start & 0x80) ? 16 : 0)));
  // For a start of 0x9C the call above passed 12 | 16 = 28, which sets the blink; here 9 & 7 = 1
  // sets the background and must leave that blink alone.
  SetBackground(static_cast<std::uint8_t>((c.start >> 4) & 0x07));
  // Stops the case at once if the start was not reached, since the final comparison would then
  // mean nothing.
  ASSERT_EQ(TheScreen().attribute, c.start);
  if (c.foreground) {
    SetForeground(c.colour);
  } else {
    SetBackground(c.colour);
  }
  EXPECT_EQ(TheScreen().attribute, c.expected);
}

// A foreground colour gives its low four bits, and a value with 16 or 128 in it blinks: 20 is 16 +
// 4, so 0x10 becomes 0x94. A background colour counts modulo 8: 10 gives 2, so 0x07 becomes 0x27.
INSTANTIATE_TEST_SUITE_P(
    Attribute, ColourRules,
    ::testing::Values(ColourCase{"ForegroundKeepsBackground", 0x17, true, 14, 0x1E},
                      ColourCase{"ForegroundBelow16StopsBlink", 0x9C, true, 3, 0x13},
                      ColourCase{"Foreground20IsBlinkingRed", 0x10, true, 20, 0x94},
                      ColourCase{"ColourPlus128Blinks", 0x00, true, 128 + 9, 0x89},
                      ColourCase{"BackgroundKeepsForegroundAndBlink", 0x8F, false, 6, 0xEF},
                      ColourCase{"Background8IsBlack", 0x47, false, 8, 0x07},
                      ColourCase{"Background10IsGreen", 0x07, false, 10, 0x27}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ConsoleTest, WriteCharPutsGlyphInCurrentAttributeAndWrapsAfterColumn80) {
  SetForeground(14);
  SetBackground(1);
  MoveCursor(79, 3);
  // From column 79 the 'a' and 'b' fill the row, the cursor wraps to column 1 of row 4, and the
  // third glyph leaves it in column 2.
  WriteText("ab\x1b");
  EXPECT_EQ(TheScreen().At(79, 3).glyph, 'a');
  EXPECT_EQ(TheScreen().At(80, 3).glyph, 'b');
  EXPECT_EQ(TheScreen().At(80, 3).attribute, 0x1E);
  EXPECT_EQ(TheScreen().At(1, 4).glyph, 27) << "ESC is drawn as its glyph";
  EXPECT_EQ(CursorColumn(), 2);
  EXPECT_EQ(CursorRow(), 4);
}

struct ControlCase {
  const char* name;
  std::uint8_t byte;
  int column, row;  // cursor before
  int expected_column, expected_row;
  int expected_bells;
};

class ControlBytes : public ConsoleTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlBytes, MoveTheCursorAndDrawNothing) {
  const ControlCase& c = GetParam();
  MoveCursor(c.column, c.row);
  // A copy, not a reference, because WriteChar changes the live screen.
  const Screen before = TheScreen();
  WriteChar(c.byte);
  EXPECT_EQ(CursorColumn(), c.expected_column);
  EXPECT_EQ(CursorRow(), c.expected_row);
  EXPECT_EQ(TheScreen().bells, c.expected_bells);
  // Compares the row the cursor was on with the same row rebuilt from the copy; columns count from
  // 1.
  EXPECT_EQ(RowText(c.row), [&] {
    std::string text;
    for (int x = 1; x <= 80; ++x) text += static_cast<char>(before.At(x, c.row).glyph);
    return text;
  }());
}

INSTANTIATE_TEST_SUITE_P(Console, ControlBytes,
                         ::testing::Values(ControlCase{"BellRings", 7, 5, 5, 5, 5, 1},
                                           ControlCase{"BackspaceMovesLeft", 8, 5, 5, 4, 5, 0},
                                           ControlCase{"BackspaceStopsAtColumn1", 8, 1, 5, 1, 5, 0},
                                           ControlCase{"LineFeedMovesDown", 10, 5, 5, 5, 6, 0},
                                           ControlCase{"CarriageReturnToColumn1", 13, 5, 5, 1, 5,
                                                       0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ConsoleTest, WritingColumn80OfRow25ScrollsWithNewRowInCurrentAttribute) {
  MoveCursor(1, 1);
  WriteText("top");
  MoveCursor(1, 2);
  WriteText("second");
  SetBackground(4);
  MoveCursor(80, 25);
  // Filling the last cell wraps past row 25, so all rows move up at once: "top" is lost, "second"
  // becomes row 1 and 'z' ends up on row 24.
  WriteChar('z');
  EXPECT_EQ(RowText(1).substr(0, 6), "second");
  EXPECT_EQ(TheScreen().At(80, 24).glyph, 'z');
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  // Background 4 over the starting foreground 7 gives 0x47, so the new row does not keep the old
  // 0x07.
  EXPECT_EQ(TheScreen().At(1, 25).attribute, 0x47);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ConsoleTest, LineBreakAndLineFeedOnRow25Scroll) {
  MoveCursor(1, 1);
  WriteText("gone");
  MoveCursor(7, 25);
  WriteLineBreak();
  EXPECT_EQ(RowText(1).substr(0, 4), "    ");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
  MoveCursor(7, 25);
  // Unlike the line break above, byte 10 scrolls but keeps the column, hence 7 and not 1.
  WriteChar(10);
  EXPECT_EQ(CursorColumn(), 7);
  EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ConsoleTest, ClearConsoleAndClearLineEndUseCurrentAttribute) {
  SetBackground(1);
  ClearConsole();
  EXPECT_EQ(TheScreen().At(80, 25).attribute, 0x17);
  EXPECT_EQ(CursorColumn(), 1);
  MoveCursor(1, 3);
  WriteText("keep this");
  SetBackground(2);
  // Column 6 is the 't' of "this", so the clearing includes the cursor's own cell, while column 5
  // keeps its old attribute 0x17.
  MoveCursor(6, 3);
  ClearLineEnd();
  EXPECT_EQ(RowText(3).substr(0, 9), "keep     ");
  EXPECT_EQ(TheScreen().At(80, 3).attribute, 0x27);
  EXPECT_EQ(TheScreen().At(5, 3).attribute, 0x17);
  EXPECT_EQ(CursorColumn(), 6) << "the cursor stays";
}

TEST_F(ConsoleTest, WriteBoolAndUpperCase) {
  // Values other than 1 count as true too, and nothing is written between the two words.
  WriteBool(2);
  WriteBool(0);
  EXPECT_EQ(RowText(1).substr(0, 9), "TRUEFALSE");
  EXPECT_EQ(UpperCase('q'), 'Q');
  EXPECT_EQ(UpperCase('Q'), 'Q');
  // '{' directly follows 'z' in ASCII, so this catches a range that runs one too far; bytes above
  // ASCII stay as they are.
  EXPECT_EQ(UpperCase('{'), '{');
  EXPECT_EQ(UpperCase(0xE4), 0xE4);
}

TEST_F(ConsoleTest, CursorShapesAreThreeDistinctStates) {
  SetCursorShape(CursorShape::Underline);
  EXPECT_EQ(TheScreen().shape, CursorShape::Underline);
  SetCursorShape(CursorShape::Hidden);
  EXPECT_EQ(TheScreen().shape, CursorShape::Hidden);
  SetCursorShape(CursorShape::Block);
  EXPECT_EQ(TheScreen().shape, CursorShape::Block);
}

TEST_F(ConsoleTest, ExtendedKeyArrivesAsZeroThenItsScanCode) {
  keys_.Char('a').Extended(scan::kLeft).Char('b');
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(ReadKeyCode(), scan::kLeft);
  EXPECT_EQ(ReadKeyCode(), 'b');
  // An empty script throws instead of waiting, so a test that reads too much fails rather than
  // hangs.
  EXPECT_THROW(ReadKeyCode(), KeysExhausted);
}

TEST_F(ConsoleTest, BreakEndsTheProgramWithCaretC) {
  keys_.Break();
  try {
    ReadKeyCode();
    // Reached only if the read returns; any exception other than ProgramExit passes the catch and
    // fails the test as well.
    FAIL() << "the break did not end the program";
  } catch (const ProgramExit& end) {
    EXPECT_EQ(end.code, 255);
    EXPECT_EQ(end.report, "^C\n");
  }
}

TEST_F(ConsoleTest, NextEventGivesEachScriptedEventWhole) {
  keys_.Char('H')
      .Extended(scan::kUp)
      .Alt(scan::kAltQ, 'q')
      .Mouse(3, 24, MouseButton::Right, MouseAction::Drag)
      .Resize(100, 30)
      .WorldChanged()
      .Timer()
      .Send(WorldFilesChanged{7});
  // 'H' and the up arrow both have code 72, so only the kind tells them apart.
  const std::vector<std::string> expected = {
      "char 72",       "ext 72",   "ext 16 alt 113", "mouse 3,24 button 2 action 2",
      "resize 100x30", "world -1", "timer",          "world 7"};
  for (const std::string& event : expected) EXPECT_EQ(Describe(NextEvent()), event);
  EXPECT_THROW(NextEvent(), KeysExhausted);
}

TEST_F(ConsoleTest, ReadKeyCodeSkipsTheEventsThatAreNoKeys) {
  keys_.Resize(100, 30)
      .Char('a')
      .Mouse(1, 1, MouseButton::Left, MouseAction::Press)
      .WorldChanged()
      .Timer()
      .Extended(scan::kLeft)
      .Resize(60, 20)
      .Char('b')
      .Timer();
  EXPECT_EQ(ReadKeyCode(), 'a');
  EXPECT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(ReadKeyCode(), scan::kLeft);
  EXPECT_EQ(ReadKeyCode(), 'b');
  // The last Timer is still unread here, so KeysLeft counts keys alone; the next read passes over
  // it and finds the script empty.
  EXPECT_EQ(keys_.KeysLeft(), 0);
  EXPECT_THROW(ReadKeyCode(), KeysExhausted);
}

// A screen that read an extended key's 0 and left its code to the next
// reader: the events' loop gets that key whole, once, without a wait.
TEST_F(ConsoleTest, NextEventFinishesTheKeyWhoseZeroWasRead) {
  keys_.Extended(scan::kUp).Char('z').Alt(scan::kAltQ, 'q').Char('y');
  ASSERT_EQ(ReadKeyCode(), 0);
  EXPECT_EQ(Describe(NextEvent()), "ext 72");
  EXPECT_EQ(Describe(NextEvent()), "char 122");

  ASSERT_EQ(ReadKeyCode(), 0);
  // With the 0 already read, this turns the pending Alt key into its plain character, so the next
  // event is "char 113" instead of "ext 16".
  UnfoldAltKey();
  EXPECT_EQ(Describe(NextEvent()), "char 113 alt 113");
  // Taking the key whole must leave nothing pending, or the next read would give a leftover code
  // instead of 'y'.
  EXPECT_EQ(AltCharacterOfPendingKey(), std::nullopt);
  EXPECT_EQ(ReadKeyCode(), 'y');
}

TEST_F(ConsoleTest, BreakEndsTheProgramThroughNextEventToo) {
  keys_.Resize(100, 30).Break().Char('a');
  EXPECT_EQ(Describe(NextEvent()), "resize 100x30");
  try {
    NextEvent();
    FAIL() << "the break did not end the program";
  } catch (const ProgramExit& end) {
    EXPECT_EQ(end.code, 255);
  }
  // The break itself was taken from the script, and the 'a' after it was never read.
  EXPECT_EQ(keys_.KeysLeft(), 1);
}

}  // namespace
