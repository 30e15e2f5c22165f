// The colour-code writer, its text helpers, and the boxes and prompts.
#include "display/display.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "console/script.h"
#include "state/program_state.h"

namespace {

// SetUp clears the program state before it starts the console, so the colours, cursor and open
// escape sequence of one test do not reach the next. The key script stays empty: these tests write
// to the screen model and read it back.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
    StartConsole(keys_);
  }
  // The attribute that the next written byte will get: foreground in bits 0 to 3, background in
  // bits 4 to 6, blink in bit 7. White on blue is 15 + 1 * 16 = 0x1F.
  static std::uint8_t Attribute() { return TheScreen().attribute; }
  ScriptedKeys keys_;
};

struct CodeCase {
  const char* text;
  std::uint8_t expected_attribute;  // starting from white on blue (0x1F)
  const char* expected_row;         // what row 1 shows from column 1
};

class ColourCodes : public DisplayTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ColourCodes, ChangeColoursAndShowOnlyVisibleText) {
  SetForeground(15);
  SetBackground(1);
  WriteCoded(GetParam().text);
  EXPECT_EQ(Attribute(), GetParam().expected_attribute) << GetParam().text;
  // One cell more than the visible text is compared and must be blank. A code byte that leaked
  // onto the screen would fail here: were the 9 of backtick r9 shown, the row would start "9a"
  // instead of "a ".
  std::string expected = GetParam().expected_row;
  EXPECT_EQ(RowText(1).substr(0, expected.size() + 1), expected + " ") << GetParam().text;
}

// The digits 1 to 9 set foregrounds 1 to 9, 0 sets 10, and the shifted digits ! to % set 11 to 15.
// Blinking red over the kept blue is 0x80 + 0x10 + 4 = 0x94.
INSTANTIATE_TEST_SUITE_P(
    Writer, ColourCodes,
    ::testing::Values(CodeCase{"`1a", 0x11, "a"}, CodeCase{"`9a", 0x19, "a"},
                      CodeCase{"`0a", 0x1A, "a"}, CodeCase{"`!a", 0x1B, "a"},
                      CodeCase{"`@a", 0x1C, "a"}, CodeCase{"`#a", 0x1D, "a"},
                      CodeCase{"`$a", 0x1E, "a"}, CodeCase{"`%a", 0x1F, "a"},
                      CodeCase{"`ba", 0x94, "a"},    // blinking red, background kept
                      CodeCase{"`b`3a", 0x13, "a"},  // a colour below 16 stops the blink
                      CodeCase{"`r0a", 0x0F, "a"}, CodeCase{"`r7a", 0x7F, "a"},
                      CodeCase{"`r8a", 0x0F, "a"},  // 8 keeps only its low bits: black
                      CodeCase{"`r9a", 0x1F, "a"},  // no such background: the 9 is consumed
                      CodeCase{"a`r", 0x1F, "a"},   // no digit at the end: nothing
                      CodeCase{"a`", 0x1F, "a"},    // a closing backtick vanishes
                      CodeCase{"`xa", 0x1F, "a"},   // an unknown code is consumed
                      CodeCase{"``a", 0x1F, "a"},   // a backtick as code byte: nothing
                      CodeCase{"", 0x1F, ""}));

TEST_F(DisplayTest, ClearCodeClearsInCurrentColoursAndLeavesCursorOnRow3) {
  WriteText("old text");
  // The foreground is still 7, so cells cleared in the current colours must read 4 * 16 + 7 =
  // 0x47.
  SetBackground(4);
  WriteCoded("`C");
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(TheScreen().At(40, 12).attribute, 0x47);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 3);
  // Moves off row 3 first, so that the next check cannot pass on the position the first clear
  // left.
  MoveCursor(9, 9);
  WriteCoded("`c");
  EXPECT_EQ(CursorRow(), 3) << "lower-case c clears too";
}

TEST_F(DisplayTest, FormFeedClearsToTopLeftAndDotBreaksTheLine) {
  MoveCursor(5, 5);
  // The x lands at (5, 5) and the y at (1, 6), then the form feed wipes both. The text is written
  // again below without it to see where the y went.
  WriteCoded("x`.y\x0c");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(RowText(5), std::string(80, ' '));
  MoveCursor(5, 5);
  WriteCoded("x`.y");
  EXPECT_EQ(TheScreen().At(1, 6).glyph, 'y');
}

TEST_F(DisplayTest, TabsStopAtMultiplesOfEight) {
  struct Case {
    int from, to_column, to_row;
  };
  // A tab from a stop moves on to the next one, 8 to 16. From column 80 the next stop would be 88,
  // which is column 8 one row down.
  for (Case c : {Case{1, 8, 1}, Case{8, 16, 1}, Case{73, 80, 1}, Case{80, 8, 2}}) {
    MoveCursor(c.from, 1);
    WriteCoded("\t");
    EXPECT_EQ(CursorColumn(), c.to_column) << "tab from column " << c.from;
    EXPECT_EQ(CursorRow(), c.to_row) << "tab from column " << c.from;
  }
}

TEST_F(DisplayTest, WriterHandsControlBytesToTheConsole) {
  MoveCursor(10, 4);
  // The literal is split because a hex escape takes every hex digit that follows: "\x08c" would be
  // the single byte 0x8C. The backspace steps back onto the b, and the c overwrites it.
  WriteCoded(
      "ab\x08"
      "c\r\n"
      "d\x07");
  EXPECT_EQ(RowText(4).substr(9, 3), "ac ");
  EXPECT_EQ(TheScreen().At(1, 5).glyph, 'd');
  EXPECT_EQ(TheScreen().bells, 1);
}

TEST_F(DisplayTest, EscapeNotFollowedByBracketShowsEscAndDropsTheNextByte) {
  // Both flags are switched on beforehand so that the reset by the broken sequence can be seen.
  TheAnsiState().bold = true;
  TheAnsiState().blink = true;
  WriteCoded("\x1bXok");
  EXPECT_EQ(RowText(1).substr(0, 3), "\x1bok");
  EXPECT_FALSE(TheAnsiState().bold);
  EXPECT_FALSE(TheAnsiState().blink);
  EXPECT_FALSE(TheAnsiState().sequence_open);
}

TEST_F(DisplayTest, CompleteSequencesShowNothingEvenAcrossCalls) {
  WriteCoded("\x1b\x1b[5m");  // a second ESC only arms the bracket test again
  EXPECT_TRUE(TheAnsiState().blink);
  // Code 5 only raised the blink flag; the attribute keeps its old value until a later sequence
  // sets a colour.
  EXPECT_EQ(Attribute(), 0x07);
  WriteCoded("\x1b[7jxym");  // j, x and y are collected, m ends it: code 7, no effect
  EXPECT_EQ(Attribute(), 0x08) << "a sequence without a code gives the bright current colour";
  // An unfinished sequence is held in the ANSI state between calls, without its ESC byte, so the
  // next call can complete it.
  WriteCoded("\x1b[3");
  EXPECT_TRUE(TheAnsiState().sequence_open);
  EXPECT_EQ(TheAnsiState().sequence_text, "[3");
  WriteCoded("1mHi");
  EXPECT_EQ(RowText(1).substr(0, 3), "Hi ");
  EXPECT_EQ(TheScreen().At(1, 1).attribute, 0x84) << "31 read as one code: blinking red";
  EXPECT_FALSE(TheAnsiState().sequence_open);
  EXPECT_EQ(TheAnsiState().sequence_text, "");
}

TEST_F(DisplayTest, CarriageReturnAbandonsASequenceAndCodesInsideActAtOnce) {
  SetForeground(7);
  // The `$ code changes the foreground from 7 to 14 while the sequence is still being collected.
  // The carriage return then drops the collected "[3" and "1", so Hi is shown as plain text.
  WriteCoded("\x1b[3`$1\rHi");
  EXPECT_EQ(RowText(1).substr(0, 3), "Hi ");
  EXPECT_EQ(Attribute() & 0x0F, 14) << "the code inside the sequence took effect";
  EXPECT_FALSE(TheAnsiState().sequence_open);
  EXPECT_EQ(TheAnsiState().sequence_text, "");
}

TEST_F(DisplayTest, ALongSequenceKeepsIts255FirstBytes) {
  WriteCoded("\x1b[" + std::string(200, '1'));
  // The bracket and the 200 ones already fill 201 bytes, so 54 of these twos fit and the other 46
  // are dropped.
  WriteCoded(std::string(100, '2'));
  EXPECT_EQ(TheAnsiState().sequence_text.size(), 255u);
  EXPECT_EQ(TheAnsiState().sequence_text.back(), '2');
  EXPECT_EQ(RowText(1), std::string(80, ' '));
}

TEST(TextHelpers, StripCodesKeepsVisibleBytesAndBackgroundDigits) {
  EXPECT_EQ(StripCodes("``"), "");
  EXPECT_EQ(StripCodes("`%Hi`"), "Hi");
  // Unlike the writer, StripCodes drops just the r after the backtick and keeps the digit as text.
  EXPECT_EQ(StripCodes("`r1  `%ESKARA  `r0"), "1  ESKARA  0");
}

TEST(TextHelpers, CentreTextPadsBothSidesByHalfTheSpareWidth) {
  struct Case {
    std::size_t visible;
    std::int16_t width;
    std::size_t pad;
  };
  // The pad is the spare width halved and rounded down: 38 in 79 leaves 41, so 20 on each side and
  // 78 columns in all. Text wider than the field gets no pad and is not cut to it.
  for (Case c : {Case{37, 79, 21}, Case{38, 79, 20}, Case{0, 79, 39}, Case{79, 79, 0},
                 Case{90, 79, 0}, Case{11, 55, 22}}) {
    std::string text(c.visible, 'x');
    std::string spaces(c.pad, ' ');
    EXPECT_EQ(CentreText(text, c.width), spaces + text + spaces) << c.visible << " in " << c.width;
  }
  EXPECT_EQ(CentreText("`%ab", 10), "    `%ab    ") << "codes stay and do not count";
  // 150 + 200 + 150 would be 500 bytes; the result stops at 255.
  EXPECT_EQ(CentreText(std::string(200, 'x'), 500).size(), 255u);
}

TEST(TextHelpers, PadUpperCaseAndNumbers) {
  std::string text = "ab";
  PadWithSpaces(text, 5);
  EXPECT_EQ(text, "ab   ");
  PadWithSpaces(text, 0);
  PadWithSpaces(text, -3);
  EXPECT_EQ(text, "ab   ");
  // The brace comes right after z in ASCII and 0x84 lies above it, so both guard the upper end of
  // the range that is changed.
  EXPECT_EQ(UpperCaseText("aZ{\x84q"), "AZ{\x84Q");
  EXPECT_EQ(IntToText(-5), "-5");
  EXPECT_EQ(IntToText(0), "0");
  // 2147483648 does not fit an int, so the lowest value has to be built by subtraction.
  EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
}

TEST_F(DisplayTest, DrawBoxFramesFillsAndCentresItsTitle) {
  DrawBox(10, 4, 70, 17, 15, 1, true, "Map Editing Help");
  const Screen& screen = TheScreen();
  EXPECT_EQ(screen.At(10, 4).glyph, 218);
  EXPECT_EQ(screen.At(70, 4).glyph, 191);
  EXPECT_EQ(screen.At(10, 17).glyph, 192);
  EXPECT_EQ(screen.At(70, 17).glyph, 217);
  EXPECT_EQ(screen.At(30, 4).glyph, 196);
  EXPECT_EQ(screen.At(40, 17).glyph, 196);
  EXPECT_EQ(screen.At(10, 10).glyph, 179);
  EXPECT_EQ(screen.At(70, 10).glyph, 179);
  // With its two added spaces the title is 18 bytes. The middle column is 40, and 40 - 18 / 2 =
  // 31; substr counts from 0, hence 30.
  EXPECT_EQ(RowText(4).substr(30, 18), " Map Editing Help ") << "title from column 31";
  EXPECT_EQ(screen.At(40, 10).glyph, ' ');
  EXPECT_EQ(screen.At(40, 10).attribute, 0x1F);
  EXPECT_EQ(screen.At(9, 10).attribute, 0x07) << "nothing outside the box";
  EXPECT_EQ(screen.attribute, 0x1F) << "the box's colours stay in force";
}

TEST_F(DisplayTest, DrawBoxWithoutFillLeavesTheInsideAndTitleShowsBackticks) {
  MoveCursor(30, 10);
  WriteText("inside");
  DrawBox(10, 8, 70, 12, 15, 1, false, "`a");
  EXPECT_EQ(RowText(10).substr(29, 6), "inside");
  EXPECT_EQ(TheScreen().At(30, 10).attribute, 0x07);
  // The backtick counts towards the width and is written as it is: 4 bytes start at 40 - 2 = 38.
  EXPECT_EQ(RowText(8).substr(37, 4), " `a ");
}

TEST_F(DisplayTest, DrawBoxWithEmptyTitleEndsAfterTheLastCorner) {
  DrawBox(10, 5, 20, 7, 15, 1, false, "");
  // With no title to go back for, the cursor stays just right of the bottom right corner.
  EXPECT_EQ(CursorColumn(), 21);
  EXPECT_EQ(CursorRow(), 7);
}

TEST_F(DisplayTest, ATitleWiderThanTheBoxStartsLeftOfIt) {
  DrawBox(10, 5, 20, 7, 15, 1, false, "twelve bytes");
  // The 14 bytes start at 15 - 7 = 8 and run to column 21, past both corners.
  EXPECT_EQ(RowText(5).substr(7, 14), " twelve bytes ");
}

TEST_F(DisplayTest, CursorShapesAndClearScreenMakesItBlack) {
  HideCursor();
  EXPECT_EQ(TheScreen().shape, CursorShape::Hidden);
  ShowUnderlineCursor();
  EXPECT_EQ(TheScreen().shape, CursorShape::Underline);
  ShowBlockCursor();
  EXPECT_EQ(TheScreen().shape, CursorShape::Block);
  SetForeground(14);
  SetBackground(3);
  ClearScreen();
  // The foreground 14 stays but the background 3 is replaced by black, unlike the clear code,
  // which keeps both.
  EXPECT_EQ(TheScreen().At(50, 20).attribute, 0x0E);
  EXPECT_EQ(CursorRow(), 1);
}

}  // namespace
