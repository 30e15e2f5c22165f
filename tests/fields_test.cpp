// The line input fields, run on a scripted console: a field on row 5 from
// column 10, in a row of dots drawn red on cyan, so that every cell the
// field writes, and every one it must not, can be seen.
#include "fields/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/script.h"
#include "fields/field_editing.h"
#include "state/program_state.h"
#include "tests/support/key_notation.h"

namespace {

// Rows and columns count from 1 here. A field of width 12 from column 10 covers columns 10 to 21,
// so columns 9 and 22 hold the dots that must survive.
constexpr int kRow = 5;
constexpr int kStart = 10;
// The high digit is the background and the low digit the foreground, so 0x34 is what
// SetBackground(3) and SetForeground(4) in StartOnDots produce. The two must be changed together.
constexpr std::uint8_t kDotsAttribute = 0x34;   // red on cyan
constexpr std::uint8_t kFieldAttribute = 0x1F;  // white on blue
// Differs from the dots' colours, so a field that merely put back the colours it found would fail
// the check in ShownField.
constexpr std::uint8_t kAfterAttribute = 0x0F;  // white on black

// The cursor counts from 0, unlike the screen's columns: 0 is the field's first cell and width - 1
// its last.
struct Shown {
  std::string text;  // the field's cells
  int cursor;        // the console cursor's column, from the field's first cell
};

// Call this before the field starts and before changing TheFieldSettings, because it begins by
// resetting the program state. A field is given no position of its own; it takes the cursor's,
// which is why the cursor goes back to kStart after the dots are written.
void StartOnDots(ScriptedKeys& keys) {
  ResetProgramState();
  StartConsole(keys);
  SetForeground(4);
  SetBackground(3);
  MoveCursor(1, kRow);
  WriteText(std::string(79, '.'));
  MoveCursor(kStart, kRow);
}

// What the field left on screen, checked for what every call must leave:
// the field white on blue, the cells around it untouched, the cursor on the
// field's row and white on black in force.
Shown ShownField(int width) {
  // This may also run from a script step while the field is still being edited, as the bell test
  // does, so white on black has to be in force between keys and not just at the end. It cannot
  // serve a test that turns the highlight off.
  const Screen& screen = TheScreen();
  for (int column = kStart; column < kStart + width; ++column) {
    EXPECT_EQ(screen.At(column, kRow).attribute, kFieldAttribute) << "column " << column;
  }
  EXPECT_EQ(screen.At(kStart - 1, kRow).glyph, '.');
  EXPECT_EQ(screen.At(kStart + width, kRow).glyph, '.');
  EXPECT_EQ(screen.At(kStart + width, kRow).attribute, kDotsAttribute);
  EXPECT_EQ(screen.row, kRow);
  EXPECT_EQ(screen.attribute, kAfterAttribute);
  // The string counts from 0 and the screen from 1, so column 10 is at index 9.
  std::string text = RowText(kRow).substr(kStart - 1, static_cast<std::size_t>(width));
  return {text, screen.column - kStart};
}

// A field given the script's keys one code at a time, until it ends.
template <typename Field>
void Drive(Field& field) {
  // Start must come before the first key. HandleKey returns true only when the field has ended, so
  // a number field that refuses an Enter and asks again stays in this same loop. An extended key
  // takes two turns of the loop, one for its prefix and one for its scan code, and the field has
  // to remember the first between them.
  field.Start();
  while (!field.HandleKey(ReadKeyCode())) {
  }
}

// After Escape the result is the text the field began with, not what was typed, so a caller needs
// the flag to tell Escape from an Enter that changed nothing.
std::string EditText(std::string_view text, int width, bool& escaped) {
  LineField field(text, width, TextFieldChars());
  Drive(field);
  escaped = field.Escaped();
  return field.Result();
}

// The digits are the field's width in cells, and a minus sign takes one of them: a width of 2 has
// room for -3 but not for -12.
std::int32_t EditNumber(std::int32_t value, int digits, bool& escaped) {
  NumberField field(value, digits);
  Drive(field);
  escaped = field.Escaped();
  return field.Result();
}

// Also cuts a text longer than the width, since resize works both ways.
std::string Padded(std::string text, int width) {
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

// The result and the shown text are separate because they can differ: a field emptied and then
// left with Enter shows nothing but gives back its initial text.
struct TextCase {
  const char* name;
  const char* initial;
  int width;
  const char* keys;
  const char* result;
  bool escaped;
  const char* shown;  // without the spaces that fill the field
  int cursor;
};

// Enter on an edit of no bytes returns the initial text, while an edit of spaces alone is trimmed
// to an empty one. Right adds a space only directly behind the last byte: "AB" takes the cursor to
// cells 1, 2 and 3, the third step making "AB ", so Z gives "AB Z". From an empty field the cursor
// is already beyond the end after the first Right, so nothing is added and a typed byte still
// becomes the first. An overlong text of 8 bytes loses one at each of three moves, leaving
// "ABCDE".
const TextCase kTextCases[] = {
    // The first key decides where the edit starts.
    {"a typed byte replaces the text", "ABC", 12, "x<Enter>", "x", false, "x", 1},
    {"Enter at once", "ABC", 12, "<Enter>", "ABC", false, "ABC", 0},
    {"Enter at once keeps trailing spaces", "AB  ", 12, "<Enter>", "AB  ", false, "AB", 0},
    {"Escape at once", "ABC", 12, "<Esc>", "ABC", true, "ABC", 0},
    {"Escape after typing", "ABC", 12, "xy<Esc>", "ABC", true, "xy", 2},
    {"Right keeps the text, cursor on its second byte", "ABC", 12, "<Right>Z<Enter>", "AZC", false,
     "AZC", 2},
    {"Ins keeps the text and inserts", "ABC", 12, "<Ins>Z<Enter>", "ZABC", false, "ZABC", 1},
    {"Left empties the field, cursor on its second cell", "ABC", 12, "<Left><Enter>", "ABC", false,
     "", 1},
    {"Del empties the field", "ABC", 12, "<Del><Enter>", "ABC", false, "", 1},
    {"a function key empties the field", "ABC", 12, "<F1><Enter>", "ABC", false, "", 1},
    {"Backspace empties the field, cursor home", "ABC", 12, "<BS><Enter>", "ABC", false, "", 0},
    {"Backspace, then typing", "ABC", 12, "<BS>Q<Enter>", "Q", false, "Q", 1},
    {"a tilde empties the field", "ABC", 12, "~<Enter>", "ABC", false, "", 0},
    {"byte 127 empties the field", "ABC", 12, "<127><Enter>", "ABC", false, "", 0},
    {"byte 200 empties the field", "ABC", 12, "<200><Enter>", "ABC", false, "", 0},
    // Editing.
    {"bytes outside the set are ignored", "ABC", 12, "x~<127><200><Tab><Up>y<Enter>", "xy", false,
     "xy", 2},
    {"a backtick is a byte like any other", "`4A", 12, "<Right><Right><Right>`<Enter>", "`4A`",
     false, "`4A`", 4},
    {"typing beyond the end appends", "ABC", 12, "<Left>qr<Enter>", "qr", false, "qr", 3},
    {"Right beyond the end moves without lengthening", "", 12, "<Right><Right>a<Enter>", "a", false,
     "a", 3},
    {"Backspace beyond the end only moves left", "ABC", 12, "<F1>ab<BS><BS><Enter>", "a", false,
     "a", 1},
    {"Del beyond the end deletes nothing", "ABC", 12, "<F1>ab<Del><Enter>", "ab", false, "ab", 3},
    {"Left beyond the end only moves", "ABC", 12, "<F1>ab<Left><Left>Z<Enter>", "aZ", false, "aZ",
     2},
    {"Left one past the end adds no space", " ABC", 12, "<Home><Left><Enter>", " ABC", false, "",
     0},
    {"Del under the cursor", "ABC", 12, "<Ins><Del><Enter>", "BC", false, "BC", 0},
    {"Ins switches back to overwrite", "ABC", 12, "<Ins>Z<Ins>Y<Enter>", "ZYBC", false, "ZYBC", 2},
    {"Right at the end lengthens with a space", "AB", 4, "<Right><Right><Right>Z<Enter>", "AB Z",
     false, "AB Z", 3},
    {"the cursor stops on the last cell", "", 4, "<Right><Right><Right><Right><Right>a<Enter>", "a",
     false, "a", 3},
    {"a byte typed into the last cell is the field's last", "ABCD", 4,
     "<Right><Right><Right><Right>ZY<Enter>", "ABCZ", false, "ABCZ", 3},
    {"overwrite on the last cell after moving back to it", "ABCD", 4,
     "<Right><Right><Right><Right>Z<Left><Right>Y<Enter>", "ABCY", false, "ABCY", 3},
    {"Del on the last cell makes room for one byte", "", 4, "ABCD<Del>YZ<Enter>", "ABCY", false,
     "ABCY", 3},
    {"insert into a full field is refused", "ABCD", 4, "<Ins>Z<Enter>", "ABCD", false, "ABCD", 0},
    {"insert on the last cell of a full field is refused", "ABCD", 4,
     "<Ins><Right><Right><Right>Z<Enter>", "ABCD", false, "ABCD", 3},
    {"insert fills the field to its last cell", "ABC", 4, "<Ins>YZ<Enter>", "YABC", false, "YABC",
     1},
    {"a field of width 12 takes no 13th byte", "", 12, "ABCDEFGHIJKLMN<Enter>", "ABCDEFGHIJKL",
     false, "ABCDEFGHIJKL", 11},
    // Results.
    {"an overlong text shows cut and comes back whole", "ABCDEFGH", 4, "<Enter>", "ABCDEFGH", false,
     "ABCD", 0},
    {"an overlong text loses one byte a pass", "ABCDEFGH", 4, "<Right><Left><Left><Enter>", "ABCDE",
     false, "ABCD", 0},
    {"only spaces give an empty text", "ABC", 12, "  <Enter>", "", false, "", 2},
    {"trailing spaces are trimmed", "ABC", 12, "<Right><Right><Right>  <Enter>", "ABC", false,
     "ABC", 5},
    {"deleting every byte gives the text back", "ABC", 12, "<Right><BS><Del><Del><Enter>", "ABC",
     false, "", 0},
};

// Each case starts from a fresh console and a fresh script, so no setting, colour or key carries
// over from the case before.
TEST(TextFieldTest, EditsAsTheKeysSay) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys keys;
    PressKeys(keys, c.keys);
    StartOnDots(keys);
    // Starts as the opposite of what is expected, so the check below passes only if the edit
    // really sets it.
    bool escaped = !c.escaped;
    const std::string result = EditText(c.initial, c.width, escaped);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(escaped, c.escaped);
    // No key may be left over: that shows the field ended on the case's last key and not on an
    // earlier one.
    EXPECT_EQ(keys.KeysLeft(), 0);
    const Shown shown = ShownField(c.width);
    EXPECT_EQ(shown.text, Padded(c.shown, c.width));
    EXPECT_EQ(shown.cursor, c.cursor);
  }
}

// A byte with no room is refused with a bell, and the field shows what it held.
TEST(TextFieldTest, AByteWithNoRoomRingsTheBell) {
  // D goes into the last cell without a bell; E and F then find the field full and ring once each,
  // which makes 2. The steps given to Then run at their place in the script, between the keys
  // around them.
  ScriptedKeys keys;
  PressKeys(keys, "ABCD");
  keys.Then([] { EXPECT_EQ(TheScreen().bells, 0); });
  PressKeys(keys, "EF").Then([] {
    EXPECT_EQ(TheScreen().bells, 2);
    EXPECT_EQ(ShownField(4).text, "ABCD");
  });
  PressKeys(keys, "<Enter>");
  StartOnDots(keys);
  bool escaped = false;
  EXPECT_EQ(EditText("", 4, escaped), "ABCD");
}

// The check stands ahead of any key in the script, so it sees what Start alone has drawn. The 13
// characters compared are the field's 12 cells and the first dot behind them.
TEST(TextFieldTest, FieldShowsBeforeTheFirstKeyWithTheCursorOnItsFirstCell) {
  ScriptedKeys keys;
  keys.Then([] {
    EXPECT_EQ(RowText(kRow).substr(kStart - 1, 13), "ABC         .");
    EXPECT_EQ(TheScreen().At(kStart + 11, kRow).attribute, kFieldAttribute);
    EXPECT_EQ(TheScreen().column, kStart);
  });
  PressKeys(keys, "<Enter>");
  StartOnDots(keys);
  bool escaped = false;
  EditText("ABC", 12, escaped);
}

// The tilde is outside the field's set and comes after the first key, so it is ignored and does
// not empty the field.
TEST(TextFieldTest, UpperCaseSettingTurnsKeysToCapitals) {
  ScriptedKeys keys;
  PressKeys(keys, "ab1~<Enter>");
  StartOnDots(keys);
  TheFieldSettings().upper_case = true;
  bool escaped = false;
  EXPECT_EQ(EditText("", 12, escaped), "AB1");
}

// Scan codes too: Ctrl-Left's, 115 ("s"), becomes Del's, 83 ("S").
TEST(TextFieldTest, UpperCaseSettingReachesTheScanCodes) {
  // Ins comes first to keep the text with the cursor on A; a Del as the first key would empty the
  // field instead. As typed, code 115 does nothing and "ABC" stays. In upper case, 115 - 32 = 83
  // deletes the A and leaves "BC".
  for (const bool upper_case : {false, true}) {
    SCOPED_TRACE(upper_case ? "upper case" : "as typed");
    ScriptedKeys keys;
    PressKeys(keys, "<Ins>").Extended(scan::kCtrlLeft);
    PressKeys(keys, "<Enter>");
    StartOnDots(keys);
    TheFieldSettings().upper_case = upper_case;
    bool escaped = true;
    EXPECT_EQ(EditText("ABC", 12, escaped), upper_case ? "BC" : "ABC");
    EXPECT_FALSE(escaped);
  }
}

// An extended key whose scan code is Enter's or Escape's code is neither,
// as the first key or after one.
TEST(TextFieldTest, ScanCodesOfEnterAndEscapesCodesDoNotEndTheField) {
  // The codes go straight to HandleKey and the console's script stays empty, so the test can see
  // what each single code returns, the prefix included.
  for (const std::uint8_t code : {character::kEnter, character::kEscape}) {
    for (const std::string typed : {"", "x"}) {
      SCOPED_TRACE(testing::Message() << "scan code " << int{code} << " after \"" << typed << '"');
      ScriptedKeys keys;
      StartOnDots(keys);
      LineField field("ABC", 12, TextFieldChars());
      field.Start();
      for (const char byte : typed) EXPECT_FALSE(field.HandleKey(static_cast<std::uint8_t>(byte)));
      EXPECT_FALSE(field.HandleKey(character::kExtendedPrefix));
      EXPECT_FALSE(field.HandleKey(code));
      // As the first key, such an extended key empties the field as a function key does; after "x"
      // it is ignored. Either way the screen shows just what was typed.
      EXPECT_EQ(ShownField(12).text, Padded(typed, 12));
      EXPECT_TRUE(field.HandleKey(character::kEnter));
      EXPECT_FALSE(field.Escaped());
      // With nothing typed the field was emptied, and Enter on an empty edit gives the initial
      // text back.
      EXPECT_EQ(field.Result(), typed.empty() ? "ABC" : typed);
    }
  }
}

// ShownField demands the highlight's colours, so the attributes are checked directly: both the
// cell's and the one in force must still be those of the dots.
TEST(TextFieldTest, WithoutHighlightTheColoursStayAsTheyWere) {
  ScriptedKeys keys;
  PressKeys(keys, "x<Enter>");
  StartOnDots(keys);
  TheFieldSettings().highlight = false;
  bool escaped = false;
  EditText("", 4, escaped);
  EXPECT_EQ(TheScreen().At(kStart, kRow).attribute, kDotsAttribute);
  EXPECT_EQ(TheScreen().attribute, kDotsAttribute);
}

// What is shown and where the cursor stands belong to the last attempt, which need not be the one
// the keys began with.
struct NumberCase {
  const char* name;
  std::int32_t value;
  int digits;
  const char* keys;
  std::int32_t result;
  bool escaped;
  const char* shown;
  int cursor;
};

// A text that is no number starts a new attempt holding 0. So "1 2", Enter, Enter gives 0 and not
// the old 7, while Escape in the new attempt still gives 7. Deleting every digit is different: the
// field returns its initial text, which parses. The smallest 32-bit number is written as a
// subtraction because 2147483648 does not fit the type before the minus applies; it shows as
// "-214" in 4 cells and comes back whole.
const NumberCase kNumberCases[] = {
    {"minus then a digit", 7, 2, "-3<Enter>", -3, false, "-3", 1},
    {"a space between digits asks again from 0", 7, 4, "1 2<Enter><Enter>", 0, false, "0", 0},
    {"Escape in the new attempt gives the old value", 7, 4, "1 2<Enter><Esc>", 7, true, "0", 0},
    {"Enter after deleting all digits keeps the value", 7, 2, "<Right><BS><Enter>", 7, false, "",
     0},
    {"only spaces ask again", 7, 4, "  <Enter><Enter>", 0, false, "0", 0},
    {"a lone minus asks again", 7, 2, "-<Enter>5<Enter>", 5, false, "5", 1},
    {"a letter is no digit", 7, 2, "a5<Enter>", 5, false, "5", 1},
    {"Escape at once", 7, 4, "12<Esc>", 7, true, "12", 2},
    {"a value wider than the field comes back whole", -2147483647 - 1, 4, "<Enter>",
     -2147483647 - 1, false, "-214", 0},
    {"four digits", 0, 4, "<BS>1600<Enter>", 1600, false, "1600", 3},
};

TEST(NumberFieldTest, EditsAsTheKeysSay) {
  for (const NumberCase& c : kNumberCases) {
    SCOPED_TRACE(c.name);
    ScriptedKeys keys;
    PressKeys(keys, c.keys);
    StartOnDots(keys);
    bool escaped = !c.escaped;
    EXPECT_EQ(EditNumber(c.value, c.digits, escaped), c.result);
    EXPECT_EQ(escaped, c.escaped);
    // For the cases that ask again, this proves that the second Enter or Escape was really read.
    EXPECT_EQ(keys.KeysLeft(), 0);
    const Shown shown = ShownField(c.digits);
    EXPECT_EQ(shown.text, Padded(c.shown, c.digits));
    EXPECT_EQ(shown.cursor, c.cursor);
  }
}

TEST(NumberFieldTest, NewAttemptShowsZeroInTheSameField) {
  // "1-" holds only bytes the field accepts, so it is refused at Enter and not while typing. In
  // the new attempt the letter, as a first key outside the set, empties the 0, and 7 stands alone.
  ScriptedKeys keys;
  PressKeys(keys, "1-<Enter>").Then([] {
    EXPECT_EQ(RowText(kRow).substr(kStart - 1, 5), "0   .");
    EXPECT_EQ(TheScreen().column, kStart);
  });
  PressKeys(keys, "a7<Enter>");  // letters stay out of the new attempt too
  StartOnDots(keys);
  bool escaped = false;
  EXPECT_EQ(EditNumber(42, 4, escaped), 7);
}

// Leading spaces are accepted and trailing ones are not. The limits are tried at the last number
// that fits and the first that does not, on both sides; the row of twenty nines exceeds 64 bits
// too, so a wider intermediate type would not be enough to parse it.
TEST(NumberFieldTest, ParsesSignedThirtyTwoBitNumbersOnly) {
  const struct {
    const char* text;
    std::optional<std::int32_t> number;
  } cases[] = {
      {"12", 12},
      {"  12", 12},
      {"-5", -5},
      {" -0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"1 2", std::nullopt},
      {"12 ", std::nullopt},
      {"1-", std::nullopt},
      {"--1", std::nullopt},
      {"- 1", std::nullopt},
      {"+1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseFieldNumber(c.text), c.number) << '"' << c.text << '"';
  }
}

// Cutting is silent, and trimming leaves leading and inner spaces alone; a text of spaces alone
// becomes empty.
TEST(FieldTextTest, FitToWidthFillsOrCutsAndTrimDropsTrailingSpaces) {
  EXPECT_EQ(FitToWidth("AB", 4), "AB  ");
  EXPECT_EQ(FitToWidth("ABCDEF", 4), "ABCD");
  EXPECT_EQ(FitToWidth("", 2), "  ");
  const struct {
    const char *text, *trimmed;
  } cases[] = {{"AB  ", "AB"}, {"   ", ""}, {" A B", " A B"}, {"", ""}};
  for (const auto& c : cases) {
    std::string text = c.text;
    TrimTrailingSpaces(text);
    EXPECT_EQ(text, c.trimmed) << '"' << c.text << '"';
  }
}

// The bytes from 32, the space, to 125, the closing brace, are 125 - 32 + 1 = 94, so the tilde at
// 126 is the first one left out. The number set is ten digits, the minus and the space: 12.
TEST(FieldSetsTest, TextAndNumberSetsHoldTheirBytes) {
  const CharSet text = TextFieldChars();
  EXPECT_EQ(text.count(), 94u);
  EXPECT_TRUE(text.test(' ') && text.test('`') && text.test('}'));
  EXPECT_FALSE(text.test('~') || text.test(127) || text.test(31) || text.test(128));
  const CharSet number = NumberFieldChars();
  EXPECT_EQ(number.count(), 12u);
  EXPECT_TRUE(number.test(' ') && number.test('-') && number.test('0') && number.test('9'));
}

}  // namespace
