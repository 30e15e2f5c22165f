// The escape-sequence interpreter, driven through the colour-code writer: a
// sequence is pushed as bytes, then the cursor, the colours, the attribute
// state and the screen are read back.
#include "display/ansi.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/script.h"
#include "display/display.h"
#include "state/program_state.h"

namespace {

// The interpreter's kept attributes and the console's colours before a case.
struct Start {
  // Set straight on the interpreter's state, not by a sequence, and separate from the bright bit
  // of attribute below: kYellowOnBlue starts with a bright foreground while bold is false.
  bool bold = false;
  bool blink = false;
  // An ANSI colour index from 0 to 7, not a PC colour: yellow is 3 here but 6, or 14 when bright,
  // in attribute. The test sets the two independently, so a case that needs them to agree must
  // give both.
  int current_colour = 0;
  // The PC attribute byte: foreground in bits 0 to 3, background in bits 4 to 6, blink in bit 7.
  // For example 0x9E is blinking (0x80), blue background (1) and bright yellow foreground (14).
  std::uint8_t attribute = 0x07;  // light grey on black, as at start-up
};

// What a case does to the screen, besides the cursor and colours.
enum class Change {
  // The whole screen must equal the snapshot taken before the writes, so a sequence that leaks a
  // glyph or scrolls the screen fails the case.
  kNone,
  kCleared,  // every cell a space in change_attribute
  kLineEnd,  // from the start cursor to column 80, spaces in change_attribute
  kShown,    // shown written from the start cursor in change_attribute
};

// One row of the table: what to set up, what to write and the state expected afterwards. Every
// member has a default, so a case names just what differs, in declaration order as designated
// initialisers require. The expected values do not follow the start: a case that begins at column
// 30 or in kYellowOnBlue must state the end cursor, attribute and current_colour again even when
// nothing should change.
struct SequenceCase {
  const char* name = "";
  Start start = {};
  // Splitting a sequence over several elements checks that the interpreter carries an unfinished
  // one from call to call, as "\x1b[1" and "2;40H" together place the cursor at column 40, row 12.
  std::vector<std::string> writes = {};  // one WriteCoded call each
  int column = 1;                        // the cursor before
  int row = 1;
  int end_column = 1;  // the cursor after
  int end_row = 1;
  std::uint8_t attribute = 0x07;  // the console's attribute after
  // The kept flag, which can differ from what the attribute shows. "31;1" ends with bold true but
  // a plain red 0x04, since the colour was applied before the bold; the next call's "32" then
  // comes out bright, 0x0A.
  bool bold = false;
  bool blink = false;
  int current_colour = 0;
  Change change = Change::kNone;
  // Held apart from attribute because one sequence can clear and then change colour: "2;44J"
  // clears in 0x07 and ends in 0x17, while "44;2J" has 0x17 for both.
  std::uint8_t change_attribute = 0;  // of the cleared or shown cells
  // Compared byte by byte with the cells, so a control byte such as 14 is expected as a glyph in
  // its own cell.
  std::string shown = "";             // the glyphs of Change::kShown
};

// Failures name the case rather than dump its bytes.
void PrintTo(const SequenceCase& c, std::ostream* out) { *out << c.name; }

// Differs from the start-up colours in both foreground and background, so an unwanted reset or a
// clear in the wrong colours shows. 0x1E is background 1 with foreground 14.
constexpr Start kYellowOnBlue{.current_colour = 3, .attribute = 0x1E};

// Gives each test a reset program and a newly started console. The interpreter and the screen are
// reached through global accessors, so without this the colours, cursor or an open sequence of one
// test would carry over into the next.
class AnsiTest : public ::testing::Test {
 protected:
  // The reset comes before the console starts, so that the console starts on fresh state and
  // nothing it sets up is wiped again.
  void SetUp() override {
    ResetProgramState();
    StartConsole(keys_);
  }
  // Dots in every cell (but the last, which would scroll), so that a clear shows.
  static void FillScreen() {
    // Each row is placed explicitly, so the fill does not depend on where the cursor goes after
    // column 80. It writes 24 * 80 + 79 = 1999 dots; the cell at column 80, row 25 keeps what it
    // had. The cursor is left wherever the last write puts it, so callers must move it afterwards.
    for (int row = 1; row <= kScreenRows; ++row) {
      MoveCursor(1, row);
      WriteText(std::string(row < kScreenRows ? 80 : 79, '.'));
    }
  }
  ScriptedKeys keys_;
};

// Adds the table parameter to the fixture; GoogleTest then runs the test below once for each case,
// each time with a new fixture object and its own SetUp.
class Sequences : public AnsiTest, public ::testing::WithParamInterface<SequenceCase> {};

// Runs one case in a fixed order: fill, start state, colours, cursor, snapshot, writes,
// comparisons. The fill must come first because it writes in the current colours and moves the
// cursor; the snapshot must come last before the writes, since it is the base of the expected
// screen.
TEST_P(Sequences, ChangeCursorColoursStateAndScreen) {
  const SequenceCase& c = GetParam();
  FillScreen();
  // A reference to the live state: the same name sets the start values here and reads the results
  // after the writes.
  AnsiState& ansi = TheAnsiState();
  ansi.bold = c.start.bold;
  ansi.blink = c.start.blink;
  ansi.current_colour = c.start.current_colour;
  // The blink bit of the attribute travels to SetForeground as 16 added to the colour: 0x9E gives
  // 14 | 16 = 30, and 0x1E gives plain 14.
  SetForeground(static_cast<std::uint8_t>((c.start.attribute & 0x0F) |
                                          ((c.start.attribute & 0x80) != 0 ? 16 : 0)));
  SetBackground(static_cast<std::uint8_t>(c.start.attribute >> 4));
  MoveCursor(c.column, c.row);
  // A copy, not a reference: the writes below change the live screen, and the comparison needs the
  // cells as they were.
  const Screen before = TheScreen();

  for (const std::string& text : c.writes) WriteCoded(text);

  EXPECT_EQ(CursorColumn(), c.end_column);
  EXPECT_EQ(CursorRow(), c.end_row);
  EXPECT_EQ(int{TheScreen().attribute}, int{c.attribute});
  EXPECT_EQ(ansi.bold, c.bold);
  EXPECT_EQ(ansi.blink, c.blink);
  EXPECT_EQ(ansi.current_colour, c.current_colour);
  // These flags serve the working of a single sequence. One left true would leak into the next
  // and, for instance, make it act as if it had held a reset.
  EXPECT_FALSE(ansi.reset_seen || ansi.any_code || ansi.foreground_set || ansi.background_set)
      << "the per-sequence flags are false between sequences";
  // Holds for the split cases too: after their last part the sequence must be finished and its
  // collected text dropped.
  EXPECT_FALSE(ansi.sequence_open);
  EXPECT_EQ(ansi.sequence_text, "");

  // Starts from the old cells and applies just the change the case names. As the whole screen is
  // compared, damage outside the expected area is caught as well.
  auto expected = before.cells;
  // The cells are stored row by row from index 0 while the cursor counts from 1: column 10, row 4
  // gives 3 * 80 + 9 = 249.
  auto start = static_cast<std::size_t>((c.row - 1) * kScreenColumns + c.column - 1);
  switch (c.change) {
    case Change::kNone: break;
    // Includes the cell at column 80, row 25, which the dots leave out.
    case Change::kCleared: expected.fill(Cell{' ', c.change_attribute}); break;
    case Change::kLineEnd:
      // Both ends are included: from column 40 this blanks 41 cells. The case at column 1, row 25
      // runs to the very last cell, so it also checks that clearing there does not scroll.
      for (int column = c.column; column <= kScreenColumns; ++column) {
        expected[start + static_cast<std::size_t>(column - c.column)] =
            Cell{' ', c.change_attribute};
      }
      break;
    case Change::kShown:
      // Running on through consecutive indexes makes text that passes column 80 continue on the
      // next row. There is no bounds check: a case must keep its start index plus the length of
      // shown within the screen.
      for (std::size_t k = 0; k < c.shown.size(); ++k) {
        expected[start + k] = Cell{static_cast<std::uint8_t>(c.shown[k]), c.change_attribute};
      }
      break;
  }
  // Stops the reports at three cells, since a wrong clear or scroll could otherwise list some
  // 2000. Once the limit is reached, the inner loop's condition skips the remaining rows too.
  int wrong = 0;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int column = 1; column <= kScreenColumns && wrong < 3; ++column) {
      const Cell& got = TheScreen().At(column, row);
      const Cell& want =
          expected[static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1)];
      if (got.glyph != want.glyph || got.attribute != want.attribute) {
        ++wrong;
        ADD_FAILURE() << "cell (" << column << ", " << row << ") is " << int{got.glyph} << "/"
                      << int{got.attribute} << ", expected " << int{want.glyph} << "/"
                      << int{want.attribute};
      }
    }
  }
}

// "\x1b[" + 200 ones in one call, then 100 twos and "m" in the next: only 255
// bytes are kept, so the last kept byte, a "2", selects the action.
const std::string kLongHead = "\x1b[" + std::string(200, '1');
// The "m" comes after "[", 200 ones and 100 twos, 301 bytes in all, so it lies beyond the 255 that
// are kept and cannot select the colour action.
const std::string kLongTail = std::string(100, '2') + "m";
// 1 + 200 + 54 = 255 bytes. Shown from the top left corner they fill rows 1 to 3 (240 cells) and
// 15 cells of row 4, so the line break leaves the cursor at column 1, row 5.
const std::string kLongKept = "[" + std::string(200, '1') + std::string(54, '2');

// clang-format off
INSTANTIATE_TEST_SUITE_P(Ansi, Sequences, ::testing::Values(
    // Cursor moves: the count at position 2, 1 without a digit; off the
    // screen the cursor stays where it is, not at the edge.
    SequenceCase{.name = "UpOne", .writes = {"\x1b[A"},
                 .column = 10, .row = 10, .end_column = 10, .end_row = 9, .attribute = 0x07},
    SequenceCase{.name = "UpPastTheTopStays", .writes = {"\x1b[5A"},
                 .column = 10, .row = 3, .end_column = 10, .end_row = 3, .attribute = 0x07},
    SequenceCase{.name = "CountZeroStays", .writes = {"\x1b[0A"},
                 .column = 10, .row = 10, .end_column = 10, .end_row = 10, .attribute = 0x07},
    SequenceCase{.name = "OnlyPositionsTwoAndThreeCount", .writes = {"\x1b[1;2A"},
                 .column = 10, .row = 10, .end_column = 10, .end_row = 9, .attribute = 0x07},
    SequenceCase{.name = "DownTwoDigits", .writes = {"\x1b[15B"},
                 .column = 1, .row = 1, .end_column = 1, .end_row = 16, .attribute = 0x07},
    SequenceCase{.name = "DownToTheLastRow", .writes = {"\x1b[3B"},
                 .column = 10, .row = 22, .end_column = 10, .end_row = 25, .attribute = 0x07},
    SequenceCase{.name = "DownPastTheBottomStays", .writes = {"\x1b[3B"},
                 .column = 10, .row = 23, .end_column = 10, .end_row = 23, .attribute = 0x07},
    SequenceCase{.name = "RightToTheLastColumn", .writes = {"\x1b[12C"},
                 .column = 68, .row = 5, .end_column = 80, .end_row = 5, .attribute = 0x07},
    SequenceCase{.name = "RightPastTheEdgeStays", .writes = {"\x1b[12C"},
                 .column = 70, .row = 5, .end_column = 70, .end_row = 5, .attribute = 0x07},
    SequenceCase{.name = "RightThirdDigitIgnored", .writes = {"\x1b[123C"},
                 .column = 1, .row = 1, .end_column = 13, .end_row = 1, .attribute = 0x07},
    SequenceCase{.name = "LeftToTheFirstColumn", .writes = {"\x1b[4D"},
                 .column = 5, .row = 5, .end_column = 1, .end_row = 5, .attribute = 0x07},
    SequenceCase{.name = "LeftPastTheEdgeStays", .writes = {"\x1b[4D"},
                 .column = 4, .row = 5, .end_column = 4, .end_row = 5, .attribute = 0x07},

    // Cursor placing: the row at position 2, the column after one separator.
    SequenceCase{.name = "PlaceRowAndColumn", .writes = {"\x1b[12;40H"},
                 .column = 30, .row = 10, .end_column = 40, .end_row = 12, .attribute = 0x07},
    SequenceCase{.name = "PlaceColumnOnly", .writes = {"\x1b[;5H"},
                 .column = 30, .row = 10, .end_column = 5, .end_row = 1, .attribute = 0x07},
    SequenceCase{.name = "PlaceRowOnly", .writes = {"\x1b[5H"},
                 .column = 30, .row = 10, .end_column = 1, .end_row = 5, .attribute = 0x07},
    SequenceCase{.name = "PlaceRowAndSeparator", .writes = {"\x1b[5;H"},
                 .column = 30, .row = 10, .end_column = 1, .end_row = 5, .attribute = 0x07},
    SequenceCase{.name = "PlaceHome", .writes = {"\x1b[H"},
                 .column = 30, .row = 10, .end_column = 1, .end_row = 1, .attribute = 0x07},
    SequenceCase{.name = "PlaceZeroZeroStays", .writes = {"\x1b[0;0H"},
                 .column = 30, .row = 10, .end_column = 30, .end_row = 10, .attribute = 0x07},
    SequenceCase{.name = "PlaceOffTheScreenStays", .writes = {"\x1b[30;1H"},
                 .column = 30, .row = 10, .end_column = 30, .end_row = 10, .attribute = 0x07},
    SequenceCase{.name = "PlaceColumnOfTwoDigitsAtMost", .writes = {"\x1b[1;100H"},
                 .column = 30, .row = 10, .end_column = 10, .end_row = 1, .attribute = 0x07},
    SequenceCase{.name = "PlaceWithLowerCaseF", .writes = {"\x1b[7;9f"},
                 .column = 30, .row = 10, .end_column = 9, .end_row = 7, .attribute = 0x07},
    SequenceCase{.name = "PlaceSplitAcrossCalls", .writes = {"\x1b[1", "2;40H"},
                 .column = 30, .row = 10, .end_column = 40, .end_row = 12, .attribute = 0x07},

    // The end of the line, and the saved cursor.
    SequenceCase{.name = "ClearLineEndIgnoresItsCode", .start = kYellowOnBlue,
                 .writes = {"\x1b[2K"},
                 .column = 40, .row = 5, .end_column = 40, .end_row = 5, .attribute = 0x1E,
                 .current_colour = 3, .change = Change::kLineEnd, .change_attribute = 0x1E},
    SequenceCase{.name = "ClearLineEndLowerCase", .writes = {"\x1b[k"},
                 .column = 1, .row = 25, .end_column = 1, .end_row = 25, .attribute = 0x07,
                 .change = Change::kLineEnd, .change_attribute = 0x07},
    SequenceCase{.name = "RestoreBeforeAnySaveStays", .writes = {"\x1b[u"},
                 .column = 30, .row = 10, .end_column = 30, .end_row = 10, .attribute = 0x07},
    SequenceCase{.name = "SaveMoveRestore", .writes = {"\x1b[s\x1b[H", "\x1b[u"},
                 .column = 30, .row = 10, .end_column = 30, .end_row = 10, .attribute = 0x07},

    // Attribute codes, and the pass after them.
    SequenceCase{.name = "ResetFromBoldBlinkingYellowOnBlue",
                 .start = {.bold = true, .blink = true, .current_colour = 3, .attribute = 0x9E},
                 .writes = {"\x1b[0m"}, .attribute = 0x07, .current_colour = 7},
    SequenceCase{.name = "EmptyIsNoResetButBrightCurrent", .writes = {"\x1b[m"},
                 .attribute = 0x08},
    SequenceCase{.name = "EmptyAfterResetWhiteBackgroundKept",
                 .start = {.current_colour = 7, .attribute = 0x17}, .writes = {"\x1b[m"},
                 .attribute = 0x1F, .current_colour = 7},
    SequenceCase{.name = "EmptyJDoesNotClear", .writes = {"\x1b[J"},
                 .column = 30, .row = 10, .end_column = 30, .end_row = 10, .attribute = 0x08},
    SequenceCase{.name = "TwoJClearsInCurrentColours", .start = kYellowOnBlue,
                 .writes = {"\x1b[2J"},
                 .column = 30, .row = 10, .end_column = 1, .end_row = 1, .attribute = 0x1E,
                 .current_colour = 3, .change = Change::kCleared, .change_attribute = 0x1E},
    SequenceCase{.name = "TwoMClearsToo", .writes = {"\x1b[2m"},
                 .column = 30, .row = 10, .end_column = 1, .end_row = 1, .attribute = 0x07,
                 .change = Change::kCleared, .change_attribute = 0x07},
    SequenceCase{.name = "ColourCodeInJ", .writes = {"\x1b[31J"},
                 .column = 30, .row = 10, .end_column = 30, .end_row = 10, .attribute = 0x04,
                 .current_colour = 1},
    SequenceCase{.name = "BoldAloneBrightCurrent", .start = {.current_colour = 4},
                 .writes = {"\x1b[1m"}, .attribute = 0x09, .bold = true, .current_colour = 4},
    SequenceCase{.name = "BoldBeforeColour", .writes = {"\x1b[1;31m"},
                 .attribute = 0x0C, .bold = true, .current_colour = 1},
    SequenceCase{.name = "BoldAfterColour", .writes = {"\x1b[31;1m"},
                 .attribute = 0x04, .bold = true, .current_colour = 1},
    SequenceCase{.name = "BoldStaysForTheNextCall", .writes = {"\x1b[31;1m", "\x1b[32m"},
                 .attribute = 0x0A, .bold = true, .current_colour = 2},
    SequenceCase{.name = "BlinkBeforeColour", .writes = {"\x1b[5;31m"},
                 .attribute = 0x84, .blink = true, .current_colour = 1},
    SequenceCase{.name = "BlinkAloneChangesNothing", .start = kYellowOnBlue, .writes = {"\x1b[5m"},
                 .attribute = 0x1E, .blink = true, .current_colour = 3},
    SequenceCase{.name = "BlinkAloneWithBoldBrightNotBlinking",
                 .start = {.bold = true, .current_colour = 2}, .writes = {"\x1b[5m"},
                 .attribute = 0x0A, .bold = true, .blink = true, .current_colour = 2},
    SequenceCase{.name = "ResetThenBlink", .start = kYellowOnBlue, .writes = {"\x1b[0;5m"},
                 .attribute = 0x87, .blink = true, .current_colour = 7},
    SequenceCase{.name = "ResetBoldBlinkEndsWhiteSteady", .writes = {"\x1b[0;1;5m"},
                 .attribute = 0x0F, .bold = true, .blink = true, .current_colour = 7},
    SequenceCase{.name = "ResetWithBackground", .start = kYellowOnBlue, .writes = {"\x1b[0;44m"},
                 .attribute = 0x17, .current_colour = 7},
    SequenceCase{.name = "ResetWithForeground", .start = kYellowOnBlue, .writes = {"\x1b[0;31m"},
                 .attribute = 0x04, .current_colour = 1},
    SequenceCase{.name = "BackgroundThenClear", .writes = {"\x1b[44;2J"},
                 .column = 30, .row = 10, .end_column = 1, .end_row = 1, .attribute = 0x17,
                 .change = Change::kCleared, .change_attribute = 0x17},
    SequenceCase{.name = "ClearThenBackground", .writes = {"\x1b[2;44J"},
                 .column = 30, .row = 10, .end_column = 1, .end_row = 1, .attribute = 0x17,
                 .change = Change::kCleared, .change_attribute = 0x07},
    SequenceCase{.name = "ThreeDigitsAreTwelveAndThree", .writes = {"\x1b[123m"},
                 .column = 30, .row = 10, .end_column = 30, .end_row = 10, .attribute = 0x08},
    SequenceCase{.name = "ThreeDigitsAreThirtyAndFive", .start = {.current_colour = 3},
                 .writes = {"\x1b[305m"}, .attribute = 0x00, .blink = true},
    SequenceCase{.name = "SeparatorsArePassedOver", .writes = {"\x1b[;;33;x;44m"},
                 .attribute = 0x16, .current_colour = 3},
    SequenceCase{.name = "ResetSplitAcrossThreeCalls", .start = kYellowOnBlue,
                 .writes = {"\x1b", "[0;4", "4m"}, .attribute = 0x17, .current_colour = 7},

    // A final byte without a handler: the sequence is shown, then a line break.
    SequenceCase{.name = "ByteFourteenShowsTheSequence", .start = kYellowOnBlue,
                 .writes = {"\x1b[5\x0e"},
                 .column = 10, .row = 4, .end_column = 1, .end_row = 5, .attribute = 0x1E,
                 .current_colour = 3, .change = Change::kShown, .change_attribute = 0x1E,
                 .shown = "[5\x0e"},
    SequenceCase{.name = "TooLongIsShownWithItsFirst255Bytes", .start = kYellowOnBlue,
                 .writes = {kLongHead, kLongTail},
                 .column = 1, .row = 1, .end_column = 1, .end_row = 5, .attribute = 0x1E,
                 .current_colour = 3, .change = Change::kShown, .change_attribute = 0x1E,
                 .shown = kLongKept}),
    [](const ::testing::TestParamInfo<SequenceCase>& test) { return test.param.name; });
// clang-format on

TEST_F(AnsiTest, ColourIndexesTakeThePcPalette) {
  // ANSI black, red, green, yellow, blue, magenta, cyan, white.
  constexpr int kNormal[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // The normal colour plus 8, the intensity bit. The normal table is the ANSI index with its red
  // and blue bits exchanged: red 1 becomes 4, yellow 3 becomes 6, and green 2 stays.
  constexpr int kBright[8] = {8, 12, 10, 14, 9, 13, 11, 15};
  for (int index = 0; index < 8; ++index) {
    std::string digit = std::to_string(index);
    // Drops the bold kept from the previous index. This touches the interpreter's state but not
    // the screen's colours, which the "0" code in the next write resets.
    TheAnsiState() = AnsiState{};
    WriteCoded("\x1b[0;3" + digit + "m");
    EXPECT_EQ(TheScreen().attribute & 0x0F, kNormal[index]) << "foreground " << index;
    // Bold has to precede the colour: a colour is made bright by the bold flag as it stands when
    // the colour's code is applied.
    WriteCoded("\x1b[1;3" + digit + "m");
    EXPECT_EQ(TheScreen().attribute & 0x0F, kBright[index]) << "bold foreground " << index;
    // Bold is still set from the write before, so this also checks that bold does not change the
    // background. The mask 0x07 leaves out the blink bit.
    WriteCoded("\x1b[4" + digit + "m");
    EXPECT_EQ((TheScreen().attribute >> 4) & 0x07, kNormal[index]) << "background " << index;
  }
}

// Calls the code handler directly, so the per-sequence flags can be seen before the end of a
// sequence clears them. That any_code stays false matters: "123m" is read as 12 and 3, both
// ignored, and so ends in the same 0x08 as an empty "m".
TEST_F(AnsiTest, ApplyAttributeCodeIgnoresCodesWithoutMeaning) {
  SetForeground(14);
  SetBackground(1);
  // The values lie just outside the known ones: 4 and 6 around blink's 5, 29 and 38 around the
  // foregrounds 30 to 37, 48 after the backgrounds 40 to 47. -1 and 32767 try a negative code and
  // the largest that std::int16_t holds, so the cast below loses nothing.
  for (int code : {-1, 3, 4, 6, 29, 38, 39, 48, 99, 32767}) {
    ApplyAttributeCode(static_cast<std::int16_t>(code));
  }
  const AnsiState& ansi = TheAnsiState();
  EXPECT_FALSE(ansi.bold || ansi.blink || ansi.any_code || ansi.reset_seen || ansi.foreground_set ||
               ansi.background_set);
  // Still 14 on 1; neither is a start-up colour, so a stray reset would show here.
  EXPECT_EQ(TheScreen().attribute, 0x1E);
}

// Sends the standard output to a temporary file for as long as it lives.
class StdoutCapture {
 public:
  // Flushing first sends text already buffered to the real output instead of the file. Redirecting
  // the descriptor, not the stream, catches direct write calls as well as stdio. If the file or
  // the saved descriptor cannot be had, nothing is redirected and Working returns false.
  StdoutCapture() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = dup(STDOUT_FILENO);
    if (file_ != nullptr && saved_ >= 0) dup2(fileno(file_), STDOUT_FILENO);
  }
  // The flush must come before the descriptor is put back, or bytes still buffered would reach the
  // real output. The saved copy is closed once it has been restored.
  ~StdoutCapture() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, STDOUT_FILENO);
      close(saved_);
    }
    if (file_ != nullptr) std::fclose(file_);
  }
  // Must be true before BytesWritten is called, which uses the file without checking it.
  bool Working() const { return file_ != nullptr && saved_ >= 0; }
  // Flushes first so that buffered output counts, then takes the file's end position as its size.
  // A failed ftell gives -1, which does not pass for "nothing written".
  long BytesWritten() {
    std::fflush(stdout);
    std::fseek(file_, 0, SEEK_END);
    return std::ftell(file_);
  }

 private:
  // Owned here; a file from tmpfile is deleted when it is closed.
  std::FILE* file_ = nullptr;
  // A duplicate of the original standard output, -1 when there is none; it is the means of
  // restoring the output afterwards.
  int saved_ = -1;
};

// Texts come from data files that other programs may have written. Whatever
// their bytes, the display changes only the screen model: the cursor stays on
// the screen, the state keeps its invariants, and nothing is printed.
TEST_F(AnsiTest, ArbitraryBytesOnlyChangeTheScreenModel) {
  StdoutCapture capture;
  ASSERT_TRUE(capture.Working());
  // Bytes that mean something to the writer or the interpreter come often.
  const std::string kTelling = "\x1b\x1b[[[;;0123456789`rCABCDHJKfkmsu\x0e\t\r\n\x08\x07\x0c";
  // With a fixed seed the C++ standard defines this generator's output exactly, and taking
  // remainders avoids the library-dependent distributions, so a failing text comes up again on the
  // next run.
  std::mt19937 random(20240611);
  const Screen& screen = TheScreen();
  // The state is not reset between texts, so a sequence left open at the end of one goes on in the
  // next, and a saved cursor or kept bold lasts across many.
  for (int text_count = 0; text_count < 20000; ++text_count) {
    // From 0 to 39 bytes, so the empty text is tried too.
    std::string text(random() % 40, ' ');
    for (char& byte : text) {
      // About a third of the bytes are drawn from all 256 values, including 0; the rest come from
      // kTelling, whose repeated ESC, "[" and ";" make real sequences frequent.
      byte = random() % 3 == 0 ? static_cast<char>(random() % 256)
                               : kTelling[random() % kTelling.size()];
    }
    WriteCoded(text);
    const AnsiState& ansi = TheAnsiState();
    ASSERT_TRUE(screen.column >= 1 && screen.column <= kScreenColumns) << screen.column;
    ASSERT_TRUE(screen.row >= 1 && screen.row <= kScreenRows) << screen.row;
    // Text may be held only while a sequence is open. The converse is not required: a sequence can
    // be open with no text yet, as when just ESC has arrived.
    ASSERT_TRUE(ansi.sequence_open || ansi.sequence_text.empty());
    // A sequence that gets no final byte must stop growing, however many texts add to it.
    ASSERT_LE(ansi.sequence_text.size(), kMaxTextBytes);
    ASSERT_TRUE(ansi.current_colour >= 0 && ansi.current_colour <= 7) << ansi.current_colour;
    ASSERT_FALSE(ansi.reset_seen || ansi.any_code || ansi.foreground_set || ansi.background_set);
    // Both saved values are 0 while no cursor has been saved, which is what lets a restore leave
    // the cursor alone. Otherwise both must lie on the screen; a half-set pair fails.
    ASSERT_TRUE((ansi.saved_column == 0 && ansi.saved_row == 0) ||
                (ansi.saved_column >= 1 && ansi.saved_column <= kScreenColumns &&
                 ansi.saved_row >= 1 && ansi.saved_row <= kScreenRows));
    ASSERT_EQ(screen.shape, CursorShape::Block);
  }
  // The texts contain byte 7 often, so a bell sent straight to the terminal would be counted here.
  EXPECT_EQ(capture.BytesWritten(), 0L) << "the display wrote to the standard output";
}

}  // namespace
