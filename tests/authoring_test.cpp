// The authoring tools, driven through the whole program with scripted keys:
// text typed onto a map. MAP.DAT and row 22 are read when the editor waits.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "console/console.h"
#include "console/script.h"
#include "format/position.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

constexpr MapCell kBrick{4, 6, 177, 1};

MapRecord MapOnDisk() { return DecodeMap(ReadFileBytes("MAP.DAT")); }

// Grass with a solid brick cell at (3, 1), whose colours and flag text keeps.
MapRecord StartMap() {
  MapRecord map = GrassMap();
  map.Cell(3, 1) = kBrick;
  return map;
}

class AuthoringTest : public InTempDir {
 protected:
  // A world of its own: no journal, so no history, from an earlier case.
  static void PrepareOneMap(const MapRecord& map) {
    std::remove("JOURNAL.DAT");
    WriteFileBytes("WORLD.DAT", WorldBytes({{1, 1, 1}}));
    WriteFileBytes("MAP.DAT", EncodeMap(map));
  }
  // Dismisses the about screen, opens the map at (1, 1) and types notation.
  static ScriptedKeys& OpenAndType(ScriptedKeys& keys, std::string_view notation) {
    return PressKeys(keys.Char(' ').Char(13), notation);
  }
};

// The glyphs a text leaves on row y from column x, the other parts kept.
std::function<void(MapRecord&)> Glyphs(int x, int y, std::string_view text) {
  return [=](MapRecord& map) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      map.Cell(x + static_cast<int>(i), y).glyph = static_cast<std::uint8_t>(text[i]);
    }
  };
}

// Each text, on disk with the cursor where the next character goes; then u
// takes the whole run back to the start map, and U makes it again.
TEST_F(AuthoringTest, TextWritesGlyphsAndIsOneUndoStep) {
  using Change = std::function<void(MapRecord&)>;
  struct Case {
    const char* name;
    std::string lead;  // keys before t
    std::string typed;
    Change change;
    Position cursor;
  };
  const Case cases[] = {
      {"a word over a brick keeps its colours and flag",
       "",
       "Hello",
       Glyphs(1, 1, "Hello"),
       {6, 1}},
      {"the letters that move the cursor elsewhere", "", "HPKM", Glyphs(1, 1, "HPKM"), {5, 1}},
      {"Enter goes below where the text began",
       "<Right>",
       "ab<Enter>cd",
       [](MapRecord& map) {
         Glyphs(2, 1, "ab")(map);
         Glyphs(2, 2, "cd")(map);
       },
       {4, 2}},
      {"Backspace gives the cell back what it held",
       "",
       "abc<BS><BS>x",
       Glyphs(1, 1, "ax"),
       {3, 1}},
      {"Backspace at the first cell is refused", "", "<BS>a", Glyphs(1, 1, "a"), {2, 1}},
      {"a character beyond ASCII", "", "<130><219>", Glyphs(1, 1, "\x82\xdb"), {3, 1}},
      {"the cursor stops at column 80", "<Left><Left>", "abcd", Glyphs(79, 1, "ab"), {80, 1}},
      {"Enter on row 20 is refused", "<Up>", "a<Enter>b", Glyphs(1, 20, "ab"), {3, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapRecord start = StartMap();
    PrepareOneMap(start);
    MapRecord expected = start;
    c.change(expected);
    ScriptedKeys keys;
    OpenAndType(keys, c.lead + "t").Then([] {
      EXPECT_EQ(MessageLine(), "Text: type, Escape ends");
    });
    PressKeys(keys, c.typed).Then([&c, &expected] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
      EXPECT_EQ(RunningWorkspace().map_cursor, c.cursor);
    });
    PressKeys(keys, "<Esc>u").Then([&start] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(start));
      EXPECT_EQ(MessageLine(), "Undone: text (0 more)");
    });
    PressKeys(keys, "U").Then([&expected] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
      EXPECT_EQ(MessageLine(), "Redone: text (0 more)");
    });
    RunToEnd(keys);
  }
}

// Each character is on disk before the next key; two runs are two steps.
TEST_F(AuthoringTest, EachCharacterIsOnDiskAtOnceAndRunsAreSeparateSteps) {
  PrepareOneMap(StartMap());
  ScriptedKeys keys;
  OpenAndType(keys, "tA").Then([] { EXPECT_EQ(MapOnDisk().Cell(1, 1).glyph, 'A'); });
  PressKeys(keys, "B<Esc>tC<Esc>").Then([] {
    EXPECT_EQ(MapOnDisk().Cell(2, 1).glyph, 'B');
    EXPECT_EQ(MapOnDisk().Cell(3, 1).glyph, 'C') << "the second run began where the first ended";
  });
  PressKeys(keys, "u").Then([] {
    EXPECT_EQ(MessageLine(), "Undone: text (1 more)");
    EXPECT_EQ(MapOnDisk().Cell(3, 1), kBrick);
    EXPECT_EQ(MapOnDisk().Cell(2, 1).glyph, 'B');
    EXPECT_EQ(MapOnDisk().Cell(1, 1).glyph, 'A');
  });
  PressKeys(keys, "u").Then([] {
    EXPECT_EQ(MessageLine(), "Undone: text (0 more)");
    EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(StartMap()));
  });
  RunToEnd(keys);
}

// Escape, or an extended key, ends the text: the keys after it are commands.
TEST_F(AuthoringTest, EscapeOrAnArrowEndsTheText) {
  const MapCell water{9, 1, 219, 1};
  struct Case {
    const char* typed;
    Position painted;
  };
  for (const Case& c : {Case{"ab<Esc>w", {3, 1}}, Case{"ab<Down>w", {3, 2}}}) {
    SCOPED_TRACE(c.typed);
    PrepareOneMap(GrassMap());
    MapRecord expected = GrassMap();
    Glyphs(1, 1, "ab")(expected);
    expected.Cell(c.painted.x, c.painted.y) = water;
    ScriptedKeys keys;
    OpenAndType(keys, std::string("t") + c.typed).Then([&expected] {
      EXPECT_EQ(ReadFileBytes("MAP.DAT"), EncodeMap(expected));
      EXPECT_EQ(MessageLine(), "");
    });
    RunToEnd(keys);
  }
}

}  // namespace
