// The map editor, driven through the whole program with scripted keys: the
// screen model and MAP.DAT are read at the moments the editor waits for keys.
#include "editor/editor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/script.h"
#include "editor/workspace.h"
#include "state/program_state.h"
#include "tests/support/support.h"
#include "view/window.h"

namespace {

// A character key is one code. An extended key reaches the program as 0 followed by its scan code,
// so a window may act on the two codes separately; several tests below rely on that.
constexpr Key Chr(std::uint8_t code) { return Key{Key::Kind::Character, code}; }
constexpr Key Ext(std::uint8_t code) { return Key{Key::Kind::Extended, code}; }

// Queues keys without running anything. It passes on just the kind and the code, so a key that
// also carries Alt fields has to go through Send instead.
void Press(ScriptedKeys& keys, const std::vector<Key>& steps) {
  for (const Key& key : steps) {
    if (key.kind == Key::Kind::Extended) {
      keys.Extended(key.code);
    } else {
      keys.Char(key.code);
    }
  }
}

// Dismisses the about screen and presses Enter on the world cursor's map.
ScriptedKeys& OpenEditor(ScriptedKeys& keys) { return keys.Char(' ').Char(character::kEnter); }

// Runs the script until its keys run out, so every check in it ran.
std::string StatusLine() { return Trimmed(RowText(21)); }
// The visible text of row 25 without its centring.
std::string FooterKeys() {
  // Trimmed keeps leading blanks, so the centring is cut off here. The row must show something: on
  // a blank one find_first_not_of gives npos and substr throws std::out_of_range.
  std::string row = Trimmed(RowText(25));
  return row.substr(row.find_first_not_of(' '));
}
const Cell& ScreenAt(int column, int row) { return TheScreen().At(column, row); }

// Packs two colours as the screen model holds them. A foreground of 16 or more blinks in the
// colour of its low four bits: 20 on black gives 4 + 0x80 = 0x84. Backgrounds keep three bits.
std::uint8_t Attribute(int foreground, int background) {
  return static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4) |
                                   (foreground >= 16 ? 0x80 : 0));
}
constexpr std::uint8_t kBlinkingRedOnBlack = 0x84;

// How many cells of the map rows show glyph.
int CountOnMap(std::uint8_t glyph) {
  // Counts within the map rows alone, so the same glyph in the status, message or footer rows does
  // not disturb the result.
  int count = 0;
  for (int row = 1; row <= kMapRows; ++row) {
    for (int column = 1; column <= kMapColumns; ++column) {
      count += ScreenAt(column, row).glyph == glyph ? 1 : 0;
    }
  }
  return count;
}

// Reads the file afresh on each call, so inside a Then it shows what the editor has written by
// that moment. Map numbers start at 1.
MapRecord MapOnDisk(int number = 1) { return DecodeMap(ReadFileBytes("MAP.DAT"), number); }

// Both data files are written under relative names in the test's temporary directory. Tests that
// loop over cases call PrepareOneMap again for each one, so a cell painted by one case does not
// reach the next.
class MapEditorTest : public InTempDir {
 protected:
  // One map, at world position (1, 1).
  static void PrepareOneMap(const MapRecord& map) {
    // The three numbers of an entry are x, y and the map number.
    WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
    WriteFileBytes("MAP.DAT", EncodeMap(map));
  }
};

TEST_F(MapEditorTest, StatusLineShowsCursorCellMapNumberAndCodedName) {
  // Map 2 stands at (1, 1), so the map number differs from x and y.
  MapRecord map = GrassMap();
  map.name.Set("`4Red`%Hill");
  // Neither 0 nor 1, to show that the status line calls a cell solid for a flag other than 1 too.
  map.Cell(1, 2).solid = 2;
  Bytes maps = EncodeMap(GrassMap());
  Bytes second = EncodeMap(map);
  // MAP.DAT is a run of map records in number order, so the record appended here becomes map 2.
  maps.insert(maps.end(), second.begin(), second.end());
  WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 2}, {2, 1, 1}}));
  WriteFileBytes("MAP.DAT", maps);

  ScriptedKeys keys;
  // A Then step runs once the keys queued before it are used up and the program waits for the next
  // one. Its checks therefore see the finished screen and file, not a half-drawn state.
  OpenEditor(keys).Then([] {
    EXPECT_EQ(StatusLine(), "X: 1  Y: 1  Map: 2  Solid: FALSE  Name: RedHill");
    // "X: 1  Y: 1  Map: 2  Solid: " takes 27 columns, which puts the flag at 28. "FALSE  Name: "
    // takes 13 more, so the name starts at 41, and its Hill at 44.
    EXPECT_EQ(ScreenAt(28, 21).attribute, Attribute(2, 0)) << "the flag in the last code's green";
    EXPECT_EQ(ScreenAt(41, 21).attribute, Attribute(4, 0)) << "codes in the name take effect";
    EXPECT_EQ(ScreenAt(44, 21).attribute, Attribute(15, 0));
  });
  keys.Extended(scan::kDown).Then([] {
    EXPECT_EQ(StatusLine(), "X: 1  Y: 2  Map: 2  Solid: TRUE  Name: RedHill");
  });
  // Nothing has run up to this call: the lambdas are executed in here. What they capture by
  // reference must still be alive until it returns.
  RunToEnd(keys);
}

// The cursor after some keys: on the status line, and as the one marker on the map.
TEST_F(MapEditorTest, CursorMovesWrapsAndCarriesItsMarker) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    int x, y;
  };
  // The capitals K, M, H and P have the same codes as the scan codes of left, right, up and down,
  // so typing them moves the cursor too. The last case goes (1, 1), (80, 1), (80, 20), (1, 20): a
  // wrap in one direction leaves the other coordinate alone.
  const Case cases[] = {
      {"opening", {}, 1, 1},
      {"left from x 1", {Ext(scan::kLeft)}, 80, 1},
      {"right from x 80", {Ext(scan::kLeft), Ext(scan::kRight)}, 1, 1},
      {"right", {Ext(scan::kRight)}, 2, 1},
      {"up from y 1", {Ext(scan::kUp)}, 1, 20},
      {"down from y 20", {Ext(scan::kUp), Ext(scan::kDown)}, 1, 1},
      {"up to row 19", {Ext(scan::kUp), Ext(scan::kUp)}, 1, 19},
      {"typed K", {Chr('K')}, 80, 1},
      {"typed M", {Chr('M')}, 2, 1},
      {"typed H", {Chr('H')}, 1, 20},
      {"typed P", {Chr('P')}, 1, 2},
      {"lower-case k does nothing", {Chr('k')}, 1, 1},
      {"corner to corner", {Ext(scan::kLeft), Ext(scan::kUp), Ext(scan::kRight)}, 1, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareOneMap(GrassMap());
    ScriptedKeys keys;
    Press(OpenEditor(keys), c.keys);
    keys.Then([&c] {
      std::string expected = "X: " + std::to_string(c.x) + "  Y: " + std::to_string(c.y) + "  ";
      EXPECT_EQ(StatusLine().substr(0, expected.size()), expected);
      // The marker is an up arrow, glyph 24, in the cell below the cursor. Row 20 has no map row
      // below it, so there a down arrow, glyph 25, stands above, in row 19.
      const bool bottom = c.y == kMapRows;
      const Cell& marker = ScreenAt(c.x, bottom ? kMapRows - 1 : c.y + 1);
      EXPECT_EQ(marker.glyph, bottom ? 25 : 24);
      EXPECT_EQ(marker.attribute, Attribute(15, 0));
      // The grass map holds neither arrow glyph, so a sum above 1 means an old marker was not
      // painted over when the cursor moved.
      EXPECT_EQ(CountOnMap(24) + CountOnMap(25), 1) << "no marker left behind";
      // The console's own cursor sits on the cell itself, not on the marker.
      EXPECT_EQ(TheScreen().column, c.x);
      EXPECT_EQ(TheScreen().row, c.y);
    });
    RunToEnd(keys);
  }
}

TEST_F(MapEditorTest, ReopeningPutsTheCursorBackOnTheFirstCell) {
  PrepareOneMap(GrassMap());
  ScriptedKeys keys;
  // The cursor goes to (2, 2) before leaving. The world cursor is still on the map, so Enter alone
  // opens it again.
  OpenEditor(keys)
      .Extended(scan::kDown)
      .Extended(scan::kRight)
      .Char('q')
      .Char(character::kEnter)
      .Then([] {
        EXPECT_EQ(StatusLine().substr(0, 12), "X: 1  Y: 1  ");
        EXPECT_EQ(ScreenAt(1, 2).glyph, 24);
      });
  RunToEnd(keys);
}

// Every key that paints changes the cursor cell alone, on disk and on screen.
TEST_F(MapEditorTest, BrushAndColourKeysPaintTheCursorCell) {
  // Cells are foreground, background, glyph and solid flag. These values mostly differ from what
  // the keys set, so a field that a key should leave alone shows up when it changes.
  constexpr MapCell kPlain{3, 4, 65, 2};
  // Starting cell for keys whose value kPlain already has, such as 3 for the foreground or | for
  // background 4; from kPlain they would pass without doing anything.
  constexpr MapCell kWater{9, 1, 219, 1};
  struct Case {
    Key key;
    MapCell start;
    MapCell expected;
  };
  // The characters x to 127 have codes 120 to 127 and set the background to the code minus 120: |
  // is 124 and gives 4. Alt-1 to Alt-8 have those same numbers as scan codes, so they give the
  // same backgrounds.
  const Case cases[] = {
      {Chr('g'), kPlain, {10, 2, 32, 0}},
      {Chr('r'), kPlain, {0, 2, 239, 1}},
      {Chr('w'), kPlain, {9, 1, 219, 1}},
      {Chr('f'), kPlain, {10, 2, 6, 1}},
      {Chr('p'), kWater, {9, 1, 1, 1}},
      {Chr('1'), kPlain, {1, 4, 65, 2}},
      {Chr('2'), kPlain, {2, 4, 65, 2}},
      {Chr('3'), kWater, {3, 1, 219, 1}},
      {Chr('4'), kPlain, {4, 4, 65, 2}},
      {Chr('5'), kPlain, {5, 4, 65, 2}},
      {Chr('6'), kPlain, {6, 4, 65, 2}},
      {Chr('7'), kPlain, {7, 4, 65, 2}},
      {Chr('8'), kPlain, {8, 4, 65, 2}},
      {Chr('9'), kPlain, {9, 4, 65, 2}},
      {Chr('0'), kPlain, {10, 4, 65, 2}},
      {Chr('!'), kPlain, {11, 4, 65, 2}},
      {Chr('@'), kPlain, {12, 4, 65, 2}},
      {Chr('#'), kPlain, {13, 4, 65, 2}},
      {Chr('$'), kPlain, {14, 4, 65, 2}},
      {Chr('%'), kPlain, {15, 4, 65, 2}},
      {Chr('^'), kPlain, {0, 4, 65, 2}},
      {Chr('x'), kPlain, {3, 0, 65, 2}},
      {Chr('y'), kPlain, {3, 1, 65, 2}},
      {Chr('z'), kPlain, {3, 2, 65, 2}},
      {Chr('{'), kPlain, {3, 3, 65, 2}},
      {Chr('|'), kWater, {9, 4, 219, 1}},
      {Chr('}'), kPlain, {3, 5, 65, 2}},
      {Chr('~'), kPlain, {3, 6, 65, 2}},
      {Chr(127), kPlain, {3, 7, 65, 2}},
      {Ext(scan::kAlt1), kPlain, {3, 0, 65, 2}},
      {Ext(scan::kAlt1 + 1), kPlain, {3, 1, 65, 2}},
      {Ext(scan::kAlt1 + 2), kPlain, {3, 2, 65, 2}},
      {Ext(scan::kAlt1 + 3), kPlain, {3, 3, 65, 2}},
      {Ext(scan::kAlt1 + 4), kWater, {9, 4, 219, 1}},
      {Ext(scan::kAlt1 + 5), kPlain, {3, 5, 65, 2}},
      {Ext(scan::kAlt1 + 6), kPlain, {3, 6, 65, 2}},
      {Ext(scan::kAlt1 + 7), kPlain, {3, 7, 65, 2}},
      {Ext(scan::kAlt1 + 8), kPlain, kPlain},  // Alt-9: no command
      {Ext(scan::kAlt1 + 9), kPlain, kPlain},  // Alt-0: no command
      {Chr('G'), kPlain, kPlain},              // commands are case-sensitive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << int(c.key.code)
                                    << (c.key.kind == Key::Kind::Extended ? " extended" : ""));
    MapRecord map = GrassMap();
    map.name.Set("Unchanged");
    map.Cell(1, 1) = c.start;
    PrepareOneMap(map);
    // Copied from the complete map with one cell replaced. The comparison covers the whole file,
    // so a changed name or neighbouring cell fails as well.
    MapRecord expected = map;
    expected.Cell(1, 1) = c.expected;

    ScriptedKeys keys;
    Press(OpenEditor(keys), {c.key});
    keys.Then([&c, &expected] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
      EXPECT_EQ(ScreenAt(1, 1).glyph, c.expected.glyph);
      EXPECT_EQ(ScreenAt(1, 1).attribute, Attribute(c.expected.foreground, c.expected.background));
      EXPECT_EQ(ScreenAt(1, 2).glyph, 24) << "the marker stays";
    });
    RunToEnd(keys);
  }
}

TEST_F(MapEditorTest, SolidToggleFlipsOnlyZeroAndOne) {
  struct Case {
    std::uint8_t start, expected;
    const char *shown_before, *shown_after;
  };
  // The flag 2 counts as solid on the status line, yet the toggle leaves it as it is: a value
  // other than 0 and 1 survives the key.
  const Case cases[] = {{0, 1, "FALSE", "TRUE"}, {1, 0, "TRUE", "FALSE"}, {2, 2, "TRUE", "TRUE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag " << int(c.start));
    MapRecord map = GrassMap();
    map.Cell(1, 1).solid = c.start;
    PrepareOneMap(map);
    ScriptedKeys keys;
    OpenEditor(keys).Then([&c] {
      // The line ends at "Name:" because the grass map has no name and Trimmed drops the blank
      // after the colon.
      EXPECT_EQ(StatusLine(),
                std::string("X: 1  Y: 1  Map: 1  Solid: ") + c.shown_before + "  Name:");
    });
    keys.Char('h').Then([&c] {
      EXPECT_EQ(MapOnDisk().Cell(1, 1).solid, c.expected);
      EXPECT_EQ(StatusLine(),
                std::string("X: 1  Y: 1  Map: 1  Solid: ") + c.shown_after + "  Name:");
    });
    RunToEnd(keys);
  }
}

// Escape takes the next code raw as the glyph; an extended key leaves its
// second code to run as a command.
TEST_F(MapEditorTest, EscapeStoresTheNextCodeAsTheGlyph) {
  struct Case {
    const char* name;
    Key key;
    std::uint8_t glyph;
    int y;  // the cursor row afterwards
  };
  // The arrow's first code, 0, is stored as the glyph, and its second, the scan code, then runs as
  // the down command. That is why this case alone ends on row 2.
  const Case cases[] = {
      {"a letter", Chr('A'), 65, 1},          {"q stays in the editor", Chr('q'), 113, 1},
      {"Q stays too", Chr('Q'), 81, 1},       {"Enter", Chr(character::kEnter), 13, 1},
      {"byte 255", Chr(255), 255, 1},         {"a command key", Chr('g'), 103, 1},
      {"down arrow", Ext(scan::kDown), 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareOneMap(GrassMap());
    ScriptedKeys keys;
    Press(OpenEditor(keys).Char(character::kEscape), {c.key});
    keys.Then([&c] {
      // Colours and solid flag stay those of the grass cell; glyph entry replaces the glyph and
      // nothing else.
      MapCell expected = kGrassCell;
      expected.glyph = c.glyph;
      EXPECT_EQ(MapOnDisk().Cell(1, 1), expected);
      const std::string position = "X: 1  Y: " + std::to_string(c.y) + "  Map: 1  ";
      EXPECT_EQ(StatusLine().substr(0, position.size()), position);
      EXPECT_EQ(FooterKeys(), "? for help.");
    });
    RunToEnd(keys);
  }
}

// tmux joins an Escape and the key typed after it into Alt and the key: an
// Alt key without a command is glyph entry of its character; Alt-1 to Alt-8
// keep setting the backgrounds.
TEST_F(MapEditorTest, AnAltKeyWithoutACommandIsEscapeAndTheKey) {
  struct Case {
    const char* name;
    std::uint8_t scan_code;
    char typed;
    MapCell expected;
  };
  // Alt-A and Alt-a share one scan code, so the glyph has to come from the typed character: 65 or
  // 97. Alt-2 has a command, so it changes the background to 1 and the blank glyph stays.
  const Case cases[] = {
      {"Alt-A", scan::kAltA, 'A', {10, 2, 'A', 0}},
      {"Alt-a", scan::kAltA, 'a', {10, 2, 'a', 0}},
      {"Alt-! has no scan code", 0, '!', {10, 2, '!', 0}},
      {"Alt-9", scan::kAlt1 + 8, '9', {10, 2, '9', 0}},
      {"Alt-2 is blue", scan::kAlt1 + 1, '2', {10, 1, ' ', 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareOneMap(GrassMap());
    ScriptedKeys keys;
    OpenEditor(keys).Alt(c.scan_code, static_cast<std::uint8_t>(c.typed));
    keys.Then([&c] { EXPECT_EQ(MapOnDisk().Cell(1, 1), c.expected); });
    RunToEnd(keys);
  }
}

// Row 22 asks for the glyph's key, over an older message, until it comes;
// a character that code page 437 lacks is refused with a bell and ends the
// entry, so the arrow after it moves and writes nothing.
TEST_F(MapEditorTest, GlyphEntryAsksForItsKeyAndRefusesACharacterTheCodePageLacks) {
  PrepareOneMap(GrassMap());
  const Bytes before = ReadFileBytes("MAP.DAT");
  ScriptedKeys keys;
  // The j puts a message on row 22 first, so the next step can show that the prompt replaces it.
  OpenEditor(keys).Char('j').Then([] { EXPECT_EQ(MessageLine(), "No warp on this cell"); });
  keys.Char(character::kEscape).Then([] { EXPECT_EQ(MessageLine(), "Glyph: type the key"); });
  keys.Char('A').Then([] {
    EXPECT_EQ(MapOnDisk().Cell(1, 1).glyph, 'A');
    EXPECT_EQ(MessageLine(), "");
  });
  int bells = 0;
  // The bell count is taken inside a step, since it must be read when the script gets here and not
  // while the script is being built. The next step then expects exactly one more.
  keys.Char(character::kEscape).Then([&bells] { bells = TheScreen().bells; });
  keys.Send(UncodedCharacter{U'\u20ac'}).Then([&bells] {
    EXPECT_EQ(TheScreen().bells, bells + 1);
    EXPECT_EQ(MessageLine(), "U+20AC is not in code page 437: the cell is as it was");
    EXPECT_EQ(MapOnDisk().Cell(1, 1).glyph, 'A');
  });
  // Were glyph entry still open, the arrow's first code would be stored as glyph 0 in (1, 1)
  // before the cursor moved.
  keys.Extended(scan::kRight).Then([] {
    EXPECT_EQ(MapOnDisk().Cell(1, 1).glyph, 'A') << "the arrow wrote no blank";
    EXPECT_EQ(MapOnDisk().Cell(2, 1), kGrassCell);
    EXPECT_EQ(StatusLine().substr(0, 12), "X: 2  Y: 1  ");
    EXPECT_EQ(MessageLine(), "");
  });
  // Outside glyph entry such a character does nothing.
  keys.Send(UncodedCharacter{U'\u20ac'}).Char('g').Then([&before] {
    // The g paints grass over grass, so the cell looks untouched; taken as a glyph it would have
    // left 103 there. The file still differs from the start by the A stored at (1, 1).
    EXPECT_EQ(MessageLine(), "");
    EXPECT_EQ(MapOnDisk().Cell(2, 1), kGrassCell);
    EXPECT_NE(ReadFileBytes("MAP.DAT"), before);
  });
  RunToEnd(keys);
}

// Alt and a special key as the decoder gives it: its code, and the key alone.
Key AltSpecial(std::uint8_t code, std::uint8_t alone) {
  // The key's own code comes first; alt_scan_code is what a window falls back on when that code
  // means nothing to it.
  Key key = Ext(code);
  key.alt_scan_code = alone;
  return key;
}
// The same fallback for a key that types a character.
Key AltCharacter(std::uint8_t code, std::uint8_t character) {
  Key key = Ext(code);
  key.alt_character = character;
  return key;
}
// A character of xterm's eight-bit Alt-1 to Alt-8 (digit 1 to 8): its glyph,
// or none where the code page lacks it.
Key EightBitAlt(int digit, std::optional<std::uint8_t> glyph) {
  // The digit must be 1 to 8; digit 4 gives kAlt1 + 3, the scan code of Alt-4.
  const auto alt = static_cast<std::uint8_t>(scan::kAlt1 + digit - 1);
  Key key = glyph ? Chr(*glyph) : Ext(alt);
  // Set in both forms, with and without a glyph, so the map editor can still read the key as Alt
  // and a digit while glyph entry uses the character.
  key.eight_bit_alt = alt;
  return key;
}

// tmux sends an Escape and a key typed soon after it as Alt and the key, the
// special keys too; every window that gives such an Alt key no meaning of its
// own takes it as Escape and the key. The map editor keeps Alt-1 to Alt-8,
// also as the characters of xterm's eight-bit Alt, and the special keys whose
// codes are commands; glyph entry keeps none.
TEST_F(MapEditorTest, AnAltKeyWithoutAMeaningInItsWindowIsEscapeAndTheKey) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    MapCell expected;
    int x, y;
  };
  // On the map this becomes Escape, which opens glyph entry, then Right: its 0 is stored as the
  // glyph and its scan code moves the cursor to x 2.
  const Key alt_right = AltSpecial(scan::kAltRight, scan::kRight);
  const Key alt_down = AltSpecial(scan::kAltDown, scan::kDown);
  // What the Escape does depends on the window. It closes the glyph table and the help boxes, the
  // stamp question ignores it, and an open glyph entry stores it as glyph 27. The key after it
  // then goes to whatever is open: from the glyph table, Right moves the map cursor. Alt-F1 is a
  // command by its own code, which is the code of h, so it sets the solid flag and no Escape is
  // made.
  const Case cases[] = {
      {"Escape and Right: a blank, then right", {alt_right}, {10, 2, 0, 0}, 2, 1},
      {"glyph table: closed, then right", {Chr('a'), alt_right}, kGrassCell, 2, 1},
      {"glyph table: from the blank, right and Enter",
       {Chr('a'), Ext(scan::kRight), Chr(13)},
       {10, 2, 33, 0},
       1,
       1},
      {"help box: closed, then down", {Chr('?'), alt_down}, kGrassCell, 1, 2},
      {"tools' help box: closed, then down", {Chr('/'), alt_down}, kGrassCell, 1, 2},
      // The copy buffer, untouched, stamps the whole map.
      {"stamp question: Escape is no answer, y is",
       {Chr('S'), AltCharacter(21, 'y')},
       {0, 0, 32, 1},
       1,
       1},
      {"glyph entry: Escape and 2 is the glyph 27, then foreground 2",
       {Chr(27), AltCharacter(scan::kAlt1 + 1, '2')},
       {2, 2, 27, 0},
       1,
       1},
      {"Alt-F1 is the h it stands for",
       {AltSpecial(scan::kAltF1, scan::kF1)},
       {10, 2, 32, 1},
       1,
       1},
      {"eight-bit Alt-2 sets blue", {EightBitAlt(2, 253)}, {10, 1, 32, 0}, 1, 1},
      {"eight-bit Alt-4, no glyph, sets cyan",
       {EightBitAlt(4, std::nullopt)},
       {10, 3, 32, 0},
       1,
       1},
      {"in glyph entry the eight-bit character is the glyph",
       {Chr(27), EightBitAlt(1, 241)},
       {10, 2, 241, 0},
       1,
       1},
      {"in glyph entry one without a glyph is refused, as any such",
       {Chr(27), EightBitAlt(4, std::nullopt), Ext(scan::kRight)},
       kGrassCell,
       2,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareOneMap(GrassMap());
    ScriptedKeys keys;
    OpenEditor(keys);
    // Send keeps the Alt fields, which Press would drop.
    for (const Key& key : c.keys) keys.Send(key);
    keys.Then([&c] {
      EXPECT_EQ(MapOnDisk().Cell(1, 1), c.expected);
      const std::string position =
          "X: " + std::to_string(c.x) + "  Y: " + std::to_string(c.y) + "  Map: 1  ";
      EXPECT_EQ(StatusLine().substr(0, position.size()), position);
      // The plain footer shows that the case ended on the map, with no box or glyph entry left
      // open.
      EXPECT_EQ(FooterKeys(), "? for help.");
    });
    RunToEnd(keys);
  }
}

TEST_F(MapEditorTest, CopiedCellStampsOntoAnotherMapAfterReopening) {
  // The copied cell differs from grass in all four fields, so a stamp that missed one of them
  // would show.
  MapRecord first = GrassMap();
  first.Cell(1, 1) = {5, 3, 'X', 1};
  Bytes maps = EncodeMap(first);
  Bytes second = EncodeMap(GrassMap());
  maps.insert(maps.end(), second.begin(), second.end());
  WriteFileBytes("WORLD.DAT", WorldWithMaps(2));  // map 1 at (1, 1), map 2 at (1, 2)
  WriteFileBytes("MAP.DAT", maps);

  ScriptedKeys keys;
  OpenEditor(keys).Char('c').Then(
      [&maps] { EXPECT_EQ(ReadFileBytes("MAP.DAT"), maps) << "copying changes nothing"; });
  // Leaves map 1, goes down to map 2 on the world map and opens it. The new editor starts at (1,
  // 1), so Right puts the stamp at (2, 1). That the stamp still works shows the copy buffer
  // outlives the editor that filled it.
  keys.Char('q')
      .Extended(scan::kDown)
      .Char(character::kEnter)
      .Extended(scan::kRight)
      .Char('s')
      .Then([&maps] {
        MapRecord stamped = GrassMap();
        stamped.Cell(2, 1) = {5, 3, 'X', 1};
        // The first record must come through byte for byte; only the second is encoded again, with
        // its one changed cell.
        Bytes expected(maps.begin(), maps.begin() + kMapRecordSize);
        Bytes record = EncodeMap(stamped);
        expected.insert(expected.end(), record.begin(), record.end());
        EXPECT_EQ(ReadFileBytes("MAP.DAT"), expected);
        EXPECT_EQ(ScreenAt(2, 1).glyph, 'X');
      });
  RunToEnd(keys);
}

TEST_F(MapEditorTest, StampBeforeAnyCopyGivesABlackBlankSolidCell) {
  PrepareOneMap(GrassMap());
  ScriptedKeys keys;
  OpenEditor(keys).Char('s').Then([] {
    // The buffer starts as a usable cell: black on black, a blank, and solid. The parentheses
    // around it keep the commas in the braces from being read as separate macro arguments.
    EXPECT_EQ(MapOnDisk().Cell(1, 1), (MapCell{0, 0, 32, 1}));
  });
  RunToEnd(keys);
}

// The stamp-all question as it waits for its answer.
void ExpectStampQuestion() {
  EXPECT_EQ(RowText(8).substr(28, 21), " Stamping the screen ");
  EXPECT_EQ(ScreenAt(10, 8).glyph, 218);
  EXPECT_EQ(ScreenAt(70, 12).glyph, 217);
  // The question starts at column 16 and is 46 bytes long with its closing blank, which leaves the
  // cursor at 62, ready for the answer.
  EXPECT_EQ(RowText(10).substr(15, 46), "You sure you want to stamp the entire screen? ");
  EXPECT_EQ(ScreenAt(16, 10).attribute, Attribute(2, 1));
  EXPECT_EQ(TheScreen().column, 62);
  EXPECT_EQ(TheScreen().row, 10);
  EXPECT_EQ(TheScreen().shape, CursorShape::Underline);
}

TEST_F(MapEditorTest, StampAllAnsweredNoLeavesTheFileAlone) {
  PrepareOneMap(GrassMap());
  // The file is kept as bytes, so the check also catches a rewrite that would decode to the same
  // map but store it differently.
  const Bytes before = ReadFileBytes("MAP.DAT");
  ScriptedKeys keys;
  OpenEditor(keys).Char('S').Then(ExpectStampQuestion);
  keys.Char('x').Then(ExpectStampQuestion);  // only y or n answers
  keys.Char('n').Then([&before] {
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), before);
    EXPECT_EQ(Trimmed(RowText(10)), "") << "the map is drawn over the box";
    // Column 16 of row 10 held the question's green on blue; now it shows the grass cell's colours
    // again.
    EXPECT_EQ(ScreenAt(16, 10).attribute, Attribute(10, 2));
    EXPECT_EQ(TheScreen().shape, CursorShape::Block);
    EXPECT_EQ(FooterKeys(), "? for help.");
    EXPECT_EQ(StatusLine().substr(0, 12), "X: 1  Y: 1  ");
  });
  RunToEnd(keys);
}

TEST_F(MapEditorTest, StampAllAnsweredYesStampsEveryCell) {
  MapRecord map;
  for (int x = 1; x <= kMapColumns; ++x) {
    for (int y = 1; y <= kMapRows; ++y) {
      // Colours and glyphs vary from cell to cell, and the glyphs are lower-case letters. A cell
      // that the stamp skipped would keep its own look and could not be mistaken for the X.
      map.Cell(x, y) = {static_cast<std::uint8_t>(x % 16), static_cast<std::uint8_t>(y % 8),
                        static_cast<std::uint8_t>('a' + x % 26), 0};
    }
  }
  map.Cell(3, 1) = {5, 3, 'X', 1};
  map.name.Set("Kept");
  map.hotspots[0] = {4, 4, 1, 1, 1, {}, {}};
  PrepareOneMap(map);
  MapRecord expected = map;
  // The name and the hotspot stay in the expected record: stamping replaces cells and must leave
  // the rest of the map as it was.
  expected.cells.fill({5, 3, 'X', 1});

  ScriptedKeys keys;
  // Del arrives as 0 and its scan code, which is the code of "S".
  static_assert(scan::kDelete == 'S');
  // Two steps right put the cursor on (3, 1), the one cell with the X, which is copied before the
  // stamp.
  OpenEditor(keys).Extended(scan::kRight).Extended(scan::kRight).Char('c');
  keys.Extended(scan::kDelete).Then(ExpectStampQuestion);
  keys.Char('y').Then([&expected] {
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
    // 80 * 20 = 1600 cells are stamped, but the cursor's marker covers (3, 2), so 1599 show the X.
    EXPECT_EQ(CountOnMap('X'), kMapColumns * kMapRows - 1) << "all but the marker's cell";
    EXPECT_EQ(ScreenAt(40, 10).attribute, Attribute(5, 3));
    EXPECT_EQ(TheScreen().shape, CursorShape::Block);
  });
  RunToEnd(keys);
}

TEST_F(MapEditorTest, SolidOverlayMarksFlagOneOnly) {
  MapRecord map = GrassMap();
  map.Cell(2, 1).solid = 1;
  // This flag counts as solid on the status line, but the overlay tests for exactly 1. The cell
  // must keep its own glyph and colours.
  map.Cell(3, 1) = {4, 3, 'B', 2};  // other software's flag: drawn as the cell
  map.Cell(4, 1) = {6, 5, 'C', 0};
  PrepareOneMap(map);
  const Bytes before = ReadFileBytes("MAP.DAT");
  ScriptedKeys keys;
  OpenEditor(keys).Char('*').Then([] {
    EXPECT_EQ(ScreenAt(2, 1).glyph, '*');
    EXPECT_EQ(ScreenAt(2, 1).attribute, kBlinkingRedOnBlack);
    EXPECT_EQ(ScreenAt(3, 1).glyph, 'B');
    EXPECT_EQ(ScreenAt(3, 1).attribute, Attribute(4, 3));
    EXPECT_EQ(ScreenAt(4, 1).glyph, 'C');
    EXPECT_EQ(ScreenAt(4, 1).attribute, Attribute(6, 5));
    EXPECT_EQ(CountOnMap('*'), 1);
    EXPECT_EQ(ScreenAt(1, 2).glyph, ' ') << "no cursor marker";
    // The text has 62 characters; centred in 79 columns it gets (79 - 62) / 2 = 8 blanks in front,
    // which Trimmed keeps.
    EXPECT_EQ(
        Trimmed(RowText(23)),
        std::string(8, ' ') + "These are the squares that you can't walk through.  Hit a key.");
    EXPECT_EQ(ScreenAt(9, 23).attribute, Attribute(11, 0));
    for (int row : {21, 22, 24, 25}) EXPECT_EQ(Trimmed(RowText(row)), "") << "row " << row;
    EXPECT_EQ(TheScreen().shape, CursorShape::Hidden);
  });
  // "x" only dismisses the overlay: it is not also a background key.
  keys.Char('x').Then([&before] {
    EXPECT_EQ(ScreenAt(2, 1).glyph, ' ');
    EXPECT_EQ(ScreenAt(2, 1).attribute, Attribute(10, 2));
    EXPECT_EQ(FooterKeys(), "? for help.");
    EXPECT_EQ(StatusLine().substr(0, 12), "X: 1  Y: 1  ");
    EXPECT_EQ(ScreenAt(1, 2).glyph, 24);
    EXPECT_EQ(TheScreen().shape, CursorShape::Block);
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), before);
  });
  RunToEnd(keys);
}

TEST_F(MapEditorTest, HotspotOverlayMarksSlotsInUseOnTheMap) {
  MapRecord map = GrassMap();
  // The first two numbers of a hotspot are its x and y; a slot with 0 in either one is free.
  map.hotspots[0] = {5, 5, 1, 1, 1, {}, {}};
  map.hotspots[1] = {0, 7, 1, 1, 1, {}, {}};   // x 0: free
  map.hotspots[2] = {7, 0, 1, 1, 1, {}, {}};   // y 0: free
  map.hotspots[3] = {5, 5, 2, 2, 1, {}, {}};   // same place as the first
  map.hotspots[4] = {-3, 4, 1, 1, 1, {}, {}};  // off the map, from other software
  map.hotspots[5] = {81, 4, 1, 1, 1, {}, {}};
  map.hotspots[9] = {80, 20, 1, 1, 1, {}, {}};
  PrepareOneMap(map);
  ScriptedKeys keys;
  OpenEditor(keys).Char('+').Then([] {
    EXPECT_EQ(ScreenAt(5, 5).glyph, '*');
    EXPECT_EQ(ScreenAt(5, 5).attribute, kBlinkingRedOnBlack);
    EXPECT_EQ(ScreenAt(80, 20).glyph, '*');
    // Seven slots are filled: two count as free, two lie off the map, and the remaining three mark
    // two cells, since slots 0 and 3 share (5, 5).
    EXPECT_EQ(CountOnMap('*'), 2);
    EXPECT_EQ(Trimmed(RowText(23)),
              std::string(20, ' ') + "Ok, these are the hotspots.  Hit a key.");
    for (int row : {21, 22, 24, 25}) EXPECT_EQ(Trimmed(RowText(row)), "") << "row " << row;
    EXPECT_EQ(TheScreen().shape, CursorShape::Hidden);
  });
  // An extended key dismisses with its first code; the second moves the cursor.
  keys.Extended(scan::kDown).Then([] {
    EXPECT_EQ(CountOnMap('*'), 0);
    EXPECT_EQ(StatusLine().substr(0, 12), "X: 1  Y: 2  ");
    EXPECT_EQ(FooterKeys(), "? for help.");
    EXPECT_EQ(TheScreen().shape, CursorShape::Block);
  });
  RunToEnd(keys);
}

TEST_F(MapEditorTest, HelpBoxListsTheCommands) {
  struct Line {
    int row, column;
    const char* text;
  };
  // Rows and columns are those of the screen, counted from 1. Row 15 is listed with no text so
  // that its blankness is checked too.
  const Line lines[] = {
      {6, 14, "<g> Grass <r> Rocky <w> Water <f> Forest <p> Person"},
      {7, 14, "<esc>  After esc, next character is inserted on map"},
      {8, 14, "<c> Copy block to buffer <s> Stamp buffer to block"},
      {9, 16, "<S> Stamp block to entire screen - carefull..."},
      {10, 15, "<*> Show hard blocks <h> Makes a block solid/soft"},
      {11, 19, "<1 to 0, ! to %> Change foreground color"},
      {12, 19, "<Alt-1 to Alt-7> Change background color"},
      {13, 17, "<i> Edit screen info <e> Edit/create hotspot"},
      {14, 29, "<+> Show all hotspots"},
      {15, 12, ""},
      {16, 23, "THESE COMMANDS ARE CASE SENSITIVE"},
  };
  PrepareOneMap(GrassMap());
  const Bytes before = ReadFileBytes("MAP.DAT");
  ScriptedKeys keys;
  // F5 arrives as 0 and its scan code, which is the code of "?".
  static_assert(scan::kF5 == '?');
  OpenEditor(keys).Extended(scan::kF5).Then([&lines] {
    EXPECT_EQ(RowText(4).substr(30, 18), " Map Editing Help ");
    for (const Line& line : lines) {
      SCOPED_TRACE(testing::Message() << "row " << line.row);
      // The box spans columns 10 to 70, so its inside is columns 11 to 69: 59 bytes from index 10.
      std::string inside = RowText(line.row).substr(10, 59);
      std::string expected(59, ' ');
      // Lays the text over blanks at its column less 11: column 14 becomes index 3. Comparing the
      // full inside width also catches stray text before or after the line.
      expected.replace(static_cast<std::size_t>(line.column - 11), std::string(line.text).size(),
                       line.text);
      EXPECT_EQ(inside, expected);
    }
    EXPECT_EQ(ScreenAt(14, 6).attribute, Attribute(2, 1));   // "<"
    EXPECT_EQ(ScreenAt(15, 6).attribute, Attribute(10, 1));  // "g"
    EXPECT_EQ(ScreenAt(1, 2).glyph, ' ') << "no cursor marker";
    EXPECT_EQ(TheScreen().shape, CursorShape::Hidden);
  });
  // With no key queued in between, this step runs at the same wait as the one before, while the
  // help box is still open.
  keys.Then([] {
    EXPECT_EQ(MessageLine(), "/ shows the other keys.  Alt-8 sets a light grey background too.");
  });
  keys.Char('g').Then([&before] {
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), before) << "the key that closes the help runs nothing";
    EXPECT_EQ(MessageLine(), "") << "row 22's note goes with the box";
    EXPECT_EQ(Trimmed(RowText(6)), "");
    EXPECT_EQ(FooterKeys(), "? for help.");
    EXPECT_EQ(StatusLine().substr(0, 12), "X: 1  Y: 1  ");
    EXPECT_EQ(TheScreen().shape, CursorShape::Block);
  });
  RunToEnd(keys);
}

TEST_F(MapEditorTest, LeavingRedrawsTheWorldScreenWithItsCursor) {
  // Page Down arrives as 0 and its scan code, and that code is the one of Q, so it leaves the
  // editor as well.
  const Key leave_keys[] = {Chr('q'), Chr('Q'), Ext(scan::kPageDown)};
  for (const Key& leave : leave_keys) {
    SCOPED_TRACE(testing::Message() << "key " << int(leave.code));
    // The map lies away from (1, 1), so the three arrow keys are needed to reach it. The check
    // after leaving can then tell the kept world cursor from one put back at the start.
    WriteFileBytes("WORLD.DAT", WorldBytes({{3, 2, 1}}));
    WriteFileBytes("MAP.DAT", EncodeMap(GrassMap()));
    ScriptedKeys keys;
    keys.Char(' ')
        .Extended(scan::kRight)
        .Extended(scan::kRight)
        .Extended(scan::kDown)
        .Char(character::kEnter);
    // Paints water on (2, 1), which must be on disk although no key ever asks for saving.
    keys.Extended(scan::kRight).Char('w');
    Press(keys, {leave});
    keys.Then([] {
      EXPECT_EQ(StatusLine(), "X: 3 Y:  2  Map Number: 1");
      EXPECT_EQ(FooterKeys(), "<enter> to edit/create a map     <q> to quit");
      // Shifts the foreground out and masks the blink bit off, leaving the background colour.
      EXPECT_EQ((ScreenAt(3, 2).attribute >> 4) & 7, 2) << "the map's position is green";
      EXPECT_EQ((ScreenAt(2, 1).attribute >> 4) & 7, 1) << "the painted cell is gone";
      EXPECT_EQ(TheScreen().column, 3);
      EXPECT_EQ(TheScreen().row, 2);
      EXPECT_EQ(MapOnDisk().Cell(2, 1), (MapCell{9, 1, 219, 1}));
    });
    RunToEnd(keys);
  }
}

// The editor alone: a window stack of its own over a session of a scratch
// world, with no about screen and no world screen under it.
TEST_F(MapEditorTest, TheEditorRunsAloneOverASessionAndTellsWhenItCloses) {
  PrepareOneMap(GrassMap());
  ScriptedKeys keys;
  // The other tests get their start from RunToEnd; here the program state is reset and the console
  // started by hand before the session and the windows are made.
  ResetProgramState();
  StartConsole(keys);
  WorldSession session;
  // The workspace refers to the session, and the editor to the workspace. Declared in this order,
  // they are destroyed in reverse, so each outlives what uses it.
  Workspace work(session);
  // The world cursor decides which map the editor opens: position (1, 1) holds map 1.
  work.world_cursor = Position{1, 1};
  WindowStack windows;
  int closed = 0;
  // The callback counts the closings, so the test can tell one from none or several.
  windows.Open<MapEditor>(windows, work, [&closed] { ++closed; });
  keys.Then([] { EXPECT_EQ(StatusLine(), "X: 1  Y: 1  Map: 1  Solid: FALSE  Name:"); })
      .Char('w')
      .Then([] {
        EXPECT_EQ(StatusLine(), "X: 1  Y: 1  Map: 1  Solid: TRUE  Name:");
        EXPECT_EQ(MapOnDisk().Cell(1, 1), (MapCell{9, 1, 219, 1})) << "on disk before the next key";
      })
      .Extended(scan::kRight)
      .Then([&work] {
        // The cursor position is kept in the workspace and not just in the window, so code outside
        // the editor can read it.
        EXPECT_EQ(work.map_cursor, (Position{2, 1}));
      })
      .Char('q');
  // The loop ends when q empties the stack. If the editor stayed open, the script would run dry
  // and throw; catching that turns it into a plain test failure, and the checks below still run.
  try {
    while (!windows.Empty()) TakeTurn(windows, [&session] { session.ForgetReads(); });
  } catch (const KeysExhausted&) {
    ADD_FAILURE() << "the keys ran out with the editor open";
  }
  EXPECT_EQ(closed, 1);
  // A key left over would mean that the editor closed before the q.
  EXPECT_EQ(keys.KeysLeft(), 0);
}

}  // namespace
