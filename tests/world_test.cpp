// Start-up and the world screen, run on the scripted console in a fresh directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/console.h"
#include "files/files.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"
#include "format/position.h"

namespace {

using WorldScreen = InTempDir;

// A footer line as it shows: centred in 79 columns.
std::string Centred(const std::string& visible) {
  // Counts bytes, so the text must be given without colour codes. An odd remainder rounds down:
  // the 44 characters of the <enter> and <q> line get (79 - 44) / 2 = 17 spaces.
  return std::string((79 - visible.size()) / 2, ' ') + visible;
}

// The background is bits 4 to 6; the mask drops the blink bit above them. 0x20 gives 2, a position
// with a map, and 0x10 gives 1, an empty one.
std::uint8_t BackgroundAt(int column, int row) {
  return static_cast<std::uint8_t>((TheScreen().At(column, row).attribute >> 4) & 7);
}

TEST_F(WorldScreen, FirstStartShowsAboutScreenThenCreatesAnEmptyWorld) {
  ScriptedKeys keys;
  keys.Then([] {
        EXPECT_NE(RowText(1).find("ESKARA"), std::string::npos);
        EXPECT_EQ(RowText(23).substr(0, 17), "  <PRESS ANY KEY>");
        EXPECT_FALSE(std::filesystem::exists("WORLD.DAT"))
            << "the world is made after the about screen";
        for (int row = 1; row <= 22; ++row) {
          EXPECT_LE(Trimmed(RowText(row)).size(), 78u) << "about screen row " << row;
        }
      })
      .Char(' ')
      .Then([] {
        // 80 columns by 20 rows at two bytes each is 3200, and zeros mean that no position has a
        // map. MAP.DAT is not made along with it.
        EXPECT_EQ(ReadFileBytes("WORLD.DAT"), Bytes(3200, 0));
        EXPECT_FALSE(std::filesystem::exists("MAP.DAT"));
        EXPECT_EQ(Trimmed(RowText(21)), "X: 1 Y:  1  Map Number: 0");
        // The edges and the middle stand for the whole grid.
        for (int column : {1, 40, 80}) {
          for (int row : {1, 10, 20})
            EXPECT_EQ(BackgroundAt(column, row), 1) << column << "," << row;
        }
        EXPECT_EQ(Trimmed(RowText(23)), Centred("OLM World Editor by Quillon"));
        EXPECT_NE(RowText(24).find("Check out "), std::string::npos);
        EXPECT_NE(RowText(24).find(" for the latest OLM news!"), std::string::npos);
        EXPECT_EQ(Trimmed(RowText(25)), Centred("<enter> to edit/create a map     <q> to quit"));
        EXPECT_EQ(TheScreen().At(1, 1).glyph, ' ');
        EXPECT_EQ(TheScreen().shape, CursorShape::Block);
        EXPECT_EQ(CursorColumn(), 1);
        EXPECT_EQ(CursorRow(), 1);
      });
  RunResult result = RunWithKeys(keys);
  // The script holds no quit key, so the run must end because the keys ran out and not by itself.
  EXPECT_TRUE(result.keys_ran_out);
}

TEST_F(WorldScreen, StatusLineColoursLabelsWhiteAndNumbersGreen) {
  ScriptedKeys keys;
  // In "X: 1" the label starts at column 1 and the number at column 4.
  keys.Char(' ').Then([] {
    EXPECT_EQ(TheScreen().At(1, 21).attribute, 0x0F);  // "X:"
    EXPECT_EQ(TheScreen().At(4, 21).attribute, 0x02);  // the number
  });
  RunWithKeys(keys);
}

TEST_F(WorldScreen, CursorMovesAndWrapsAtEveryEdge) {
  struct Step {
    std::function<void(ScriptedKeys&)> key;
    int x, y;
  };
  // The steps build on one another: each expected position is reached from the one before, so a
  // step put in between shifts those after it. The capitals K, M, H and P have the same codes as
  // the scan codes of Left, Right, Up and Down and move the same way.
  const Step steps[] = {
      {[](ScriptedKeys& k) { k.Extended(scan::kLeft); }, 80, 1},
      {[](ScriptedKeys& k) { k.Extended(scan::kRight); }, 1, 1},
      {[](ScriptedKeys& k) { k.Extended(scan::kUp); }, 1, 20},
      {[](ScriptedKeys& k) { k.Extended(scan::kDown); }, 1, 1},
      {[](ScriptedKeys& k) { k.Type("K"); }, 80, 1},
      {[](ScriptedKeys& k) { k.Type("M"); }, 1, 1},
      {[](ScriptedKeys& k) { k.Type("H"); }, 1, 20},
      {[](ScriptedKeys& k) { k.Type("P"); }, 1, 1},
      {[](ScriptedKeys& k) { k.Type("M"); }, 2, 1},
      {[](ScriptedKeys& k) { k.Type("khmp"); }, 2, 1},  // lower case does nothing
      {[](ScriptedKeys& k) { k.Char(0); }, 2, 1},
      {[](ScriptedKeys& k) { k.Extended(scan::kRight); }, 3, 1},
  };
  ScriptedKeys keys;
  keys.Char(' ');
  for (const Step& step : steps) {
    step.key(keys);
    // Holds a reference to the step, which is fine because steps lives until the run below is
    // over.
    keys.Then([&step] {
      EXPECT_EQ(CursorColumn(), step.x);
      EXPECT_EQ(CursorRow(), step.y);
      std::string expected = "X: " + std::to_string(step.x) + " Y:  " + std::to_string(step.y);
      // One character more than the expected text is compared, so that a row of 1 does not match
      // 10.
      EXPECT_EQ(RowText(21).substr(0, expected.size() + 1), expected + " ");
    });
  }
  EXPECT_TRUE(RunWithKeys(keys).keys_ran_out);
}

TEST_F(WorldScreen, QuitsWithCodeZeroOnQAndOnCodesThatUpperCaseToQ) {
  struct Case {
    const char* name;
    std::function<void(ScriptedKeys&)> key;
  };
  // PgDn has scan code 81, which is 'Q', and Alt-F10 has 113, which is 'q', so both quit as the
  // letters do.
  const Case cases[] = {
      {"q", [](ScriptedKeys& k) { k.Type("q"); }},
      {"Q", [](ScriptedKeys& k) { k.Type("Q"); }},
      {"PgDn", [](ScriptedKeys& k) { k.Extended(scan::kPageDown); }},
      {"Alt-F10", [](ScriptedKeys& k) { k.Extended(scan::kAltF10); }},
  };
  // The cases share one directory: the first run creates the world and the later ones open it.
  for (const Case& c : cases) {
    ScriptedKeys keys;
    keys.Char(' ');
    c.key(keys);
    RunResult result = RunWithKeys(keys);
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(result.report, "") << c.name;
  }
}

TEST_F(WorldScreen, AnExistingWorldIsShownAndNotRewritten) {
  Bytes world = WorldBytes({{1, 1, 1}, {80, 20, 2}});
  WriteFileBytes("WORLD.DAT", world);
  // The time is kept as well as the bytes, since writing the same contents again would leave the
  // bytes equal.
  auto written = std::filesystem::last_write_time("WORLD.DAT");
  ScriptedKeys keys;
  keys.Char(' ').Then([] {
    EXPECT_EQ(BackgroundAt(1, 1), 2);
    EXPECT_EQ(BackgroundAt(80, 20), 2);
    EXPECT_EQ(BackgroundAt(2, 1), 1);
    EXPECT_EQ(Trimmed(RowText(21)), "X: 1 Y:  1  Map Number: 1");
  });
  // Up from (1, 1) wraps to row 20 and Left then wraps to column 80, where map 2 stands.
  keys.Extended(scan::kUp).Extended(scan::kLeft).Then([] {
    EXPECT_EQ(Trimmed(RowText(21)), "X: 80 Y:  20  Map Number: 2");
  });
  keys.Type("q");
  EXPECT_EQ(RunWithKeys(keys).exit_code, 0);
  EXPECT_EQ(ReadFileBytes("WORLD.DAT"), world);
  EXPECT_EQ(std::filesystem::last_write_time("WORLD.DAT"), written);
}

TEST_F(WorldScreen, AShortWorldFileEndsWithError100AndStaysAsItWas) {
  // One byte less than a whole world of 3200.
  WriteFileBytes("WORLD.DAT", Bytes(3199, 0));
  ScriptedKeys keys;
  keys.Char(' ');
  RunResult result = RunWithKeys(keys);
  EXPECT_EQ(result.exit_code, 100);
  // The first 18 characters are the fixed words, the code in three digits and a space; the rest of
  // the report is not compared.
  EXPECT_EQ(result.report.substr(0, 18), "Runtime error 100 ");
  EXPECT_EQ(ReadFileBytes("WORLD.DAT"), Bytes(3199, 0));
}

TEST_F(WorldScreen, ADirectoryNamedWorldDatEndsWithAccessDeniedAndStays) {
  std::filesystem::create_directory("WORLD.DAT");
  ScriptedKeys keys;
  keys.Char(' ');
  RunResult result = RunWithKeys(keys);
  EXPECT_EQ(result.exit_code, 5);
  // The report pads the code to three digits, 005, while the exit code is plain 5.
  EXPECT_EQ(result.report.substr(0, 18), "Runtime error 005 ");
  EXPECT_TRUE(std::filesystem::is_directory("WORLD.DAT"));
}

TEST_F(WorldScreen, TheWorldIsSavedWholeEvenWhenItsSaveFails) {
  // Each step of the first save: a failure leaves no WORLD.DAT or a whole one.
  for (int step = 1; step <= 7; ++step) {
    // Removed before each step, so that each run has to make its first save again instead of
    // opening the world of the run before.
    std::filesystem::remove("WORLD.DAT");
    ScriptedKeys keys;
    FileFaults faults;
    // The fault is set from inside the run, on the about screen, so that steps are counted from
    // there; the space after it is what leads to the save.
    keys.Then([&faults, step] { faults.FailStep(step, ENOSPC); }).Char(' ');
    RunWithKeys(keys);
    // No file at all is accepted; a file that is there must hold all 3200 bytes, never a part.
    if (std::filesystem::exists("WORLD.DAT")) {
      EXPECT_EQ(ReadFileBytes("WORLD.DAT"), Bytes(3200, 0)) << "step " << step;
    }
  }
}

}  // namespace
