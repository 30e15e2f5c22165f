// Every operation the author can reach, each file step of it failed in turn
// with each error (the sweep of failure_sweep.h): start-up, opening and
// leaving the map editor, every command of the editor, the stamp-all
// question, the overlays, the help, both dialogs, the tools and the warps;
// the world screen's cut, move, copy, undo and overview; and import over the
// world, which ends as a command does. Making maps is swept in
// store_failure_test.cpp.
//
// The world has maps 1 to 3 at (1, 1) to (1, 3); the one edited is map 2, so
// that an edit copies records on both sides of it. Its ten hotspot slots
// stand on cells (2, 5) to (11, 5).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "session/world_session.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/import_run.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

constexpr MapCell kStartCopyBuffer{0, 0, 32, 1};

MapRecord MapTwo() {
  MapRecord map = DecodeMap(NumberedMaps(3), 2);
  for (int k = 0; k < kHotspotSlots; ++k) {
    map.hotspots[static_cast<std::size_t>(k)] = {
        static_cast<std::int8_t>(k + 2), 5, 0, 0, 0, {}, {}};
  }
  return map;
}

Bytes MapsWith(const MapRecord& second) {
  const Bytes maps = NumberedMaps(3);
  return Joined(Joined(Bytes(maps.begin(), maps.begin() + kMapRecordSize), EncodeMap(second)),
                Bytes(maps.end() - kMapRecordSize, maps.end()));
}

const DataFiles kWorld{WorldWithMaps(3), MapsWith(MapTwo())};

// One operation in the map editor on map 2.
struct EditorOperation {
  const char* what;
  const char* lead;                        // keys after the editor opens, before the operation
  const char* keys;                        // the operation's keys
  std::function<void(MapRecord&)> change;  // what it makes of map 2
  int existence_tests = 0;                 // of MAP.DAT: steps without an I/O check
};

void Unchanged(MapRecord&) {}

void SetCell(MapRecord& map, MapCell cell) { map.Cell(1, 1) = cell; }

// Every cell but (1, 1), whose glyph sets it apart, gets the copy buffer.
void FillAllBut11(MapRecord& map) {
  const MapCell kept = map.Cell(1, 1);
  map.cells.fill(kStartCopyBuffer);
  map.Cell(1, 1) = kept;
}

const std::vector<EditorOperation> kEditorOperations = {
    {"grass", "", "g",
     [](MapRecord& m) {
       SetCell(m, {10, 2, 32, 0});
     }},
    {"rocky", "", "r",
     [](MapRecord& m) {
       SetCell(m, {0, 2, 239, 1});
     }},
    {"water", "", "w",
     [](MapRecord& m) {
       SetCell(m, {9, 1, 219, 1});
     }},
    {"forest", "", "f",
     [](MapRecord& m) {
       SetCell(m, {10, 2, 6, 1});
     }},
    {"person", "", "p", [](MapRecord& m) { m.Cell(1, 1).glyph = 1; }},
    {"foreground", "", "7", [](MapRecord& m) { m.Cell(1, 1).foreground = 7; }},
    {"background", "", "y", [](MapRecord& m) { m.Cell(1, 1).background = 1; }},
    {"solid toggle", "", "h", [](MapRecord& m) { m.Cell(1, 1).solid = 1; }},
    {"glyph entry", "", "<Esc>A", [](MapRecord& m) { m.Cell(1, 1).glyph = 'A'; }},
    {"copy", "", "c", Unchanged},
    {"stamp", "", "s", [](MapRecord& m) { SetCell(m, kStartCopyBuffer); }},
    {"stamp all, yes", "", "SY", [](MapRecord& m) { m.cells.fill(kStartCopyBuffer); }},
    {"stamp all, no", "", "SN", Unchanged},
    {"move", "", "<Right>", Unchanged},
    {"solid overlay", "", "* ", Unchanged},
    {"hotspot overlay", "", "+ ", Unchanged},
    {"help", "", "? ", Unchanged},
    {"hotspot dialog", "<Right><Down><Down><Down><Down>",
     "e<Enter><Enter>12<Enter>40<Enter>8<Enter>TOWN<Enter>GATE<Enter>",
     [](MapRecord& m) {
       Hotspot& slot = m.hotspots[0];
       slot.destination_map = 12;
       slot.destination_x = 40;
       slot.destination_y = 8;
       slot.script_file.Set("TOWN");
       slot.script_name.Set("GATE");
     }},
    {"hotspot dialog, every slot in use", "", "e ", Unchanged},
    {"screen info dialog", "", "iMEADOW<Enter>F.ZEB<Enter>N<Enter>25<Enter>",
     [](MapRecord& m) {
       m.name.Set("MEADOW");
       m.script_file.Set("F.ZEB");
       m.script_name.Set("N");
       m.odds = 25;
     }},
    {"leave the editor", "", "q", Unchanged},
    {"a brush on a block", "v<Right><Down>", "w",
     [](MapRecord& m) {
       for (int x = 1; x <= 2; ++x) {
         for (int y = 1; y <= 2; ++y) m.Cell(x, y) = {9, 1, 219, 1};
       }
     }},
    {"copy a block", "v<Right>", "c", Unchanged},
    {"paste a block", "v<Right>c<Down>", "b", [](MapRecord& m) { m.Cell(2, 2) = m.Cell(1, 1); }},
    {"flood fill", "<Right>", "F", [](MapRecord& m) { FillAllBut11(m); }},
    {"replace everywhere", "<Right>", "E", [](MapRecord& m) { FillAllBut11(m); }},
    {"pen", "d", "<Right>", [](MapRecord& m) { m.Cell(2, 1) = kStartCopyBuffer; }},
    {"glyph table", "", "a<Right><Enter>", [](MapRecord& m) { ++m.Cell(1, 1).glyph; }},
    {"glyph table, left with Escape", "", "a<Esc>", Unchanged},
    {"tools help", "", "/ ", Unchanged},
    {"follow a warp", "", "j", Unchanged},
    {"list the warps here", "", "W", Unchanged, 1},
};

Operation EditorSweep(const EditorOperation& edit) {
  MapRecord changed = MapTwo();
  edit.change(changed);
  const std::string lead = edit.lead;
  const std::string keys = edit.keys;
  Operation operation{std::string("map editor: ") + edit.what,
                      kWorld,
                      {kWorld.world, MapsWith(changed)},
                      [lead, keys](const std::function<void()>& arm) {
                        return RunKeys(
                            [&lead](ScriptedKeys& script) {
                              GoTo(script, 1, 2).Char(character::kEnter);
                              PressKeys(script, lead);
                            },
                            keys, arm);
                      }};
  operation.unchecked_steps = edit.existence_tests;
  return operation;
}

// A world screen operation on the world's maps, the cursor on map 2 at (1, 2)
// after lead.
// Existence tests of MAP.DAT, which have no I/O check, are unchecked steps.
Operation WorldSweep(const char* what, const std::string& lead, const char* keys,
                     const DataFiles& before, const DataFiles& after, int existence_tests = 0) {
  Operation operation{std::string("world screen: ") + what, before, after,
                      [lead, keys](const std::function<void()>& arm) {
                        return RunKeys(
                            [&lead](ScriptedKeys& script) {
                              GoTo(script, 1, 2);
                              PressKeys(script, lead);
                            },
                            keys, arm);
                      }};
  if (before != kWorld) operation.laid_down = kWorld;
  operation.unchecked_steps = existence_tests;
  return operation;
}

// Cut, moved, copied and put back: map 2 (at (1, 2)) on the world screen.
std::vector<Operation> MapMoveOperations() {
  const DataFiles cut{WorldBytes({{1, 1, 1}, {1, 3, 3}}), kWorld.maps};
  const DataFiles moved{WorldBytes({{1, 1, 1}, {2, 2, 2}, {1, 3, 3}}), kWorld.maps};
  const Bytes copy =
      Bytes(kWorld.maps->begin() + kMapRecordSize, kWorld.maps->begin() + 2 * kMapRecordSize);
  const DataFiles copied{WorldBytes({{1, 1, 1}, {1, 2, 2}, {1, 3, 3}, {2, 2, 4}}),
                         Joined(*kWorld.maps, copy)};
  return {
      WorldSweep("cut a map", "", "xy", kWorld, cut),
      WorldSweep("move a cut map", "xy<Right>", "v", cut, moved),
      WorldSweep("put a copy", "c<Right>", "v", kWorld, copied),
      WorldSweep("undo a cut", "xy", "u", cut, kWorld),
      WorldSweep("undo a move", "xy<Right>v", "u", moved, cut),
      WorldSweep("the overview", "", "o", kWorld, kWorld, 1),
  };
}

// The world screen's operations: start-up, with and without a world, and
// Enter on a map, which opens the editor.
std::vector<Operation> WorldOperations() {
  const auto nothing = [](ScriptedKeys&) {};
  return {
      {"start-up, a new world",
       {std::nullopt, std::nullopt},
       {Bytes(3200, 0), std::nullopt},
       [nothing](const std::function<void()>& arm) { return RunKeys(nothing, " ", arm); },
       1},
      {"start-up, an existing world", kWorld, kWorld,
       [nothing](const std::function<void()>& arm) { return RunKeys(nothing, " ", arm); }, 1},
      {"world screen: open the map editor", kWorld, kWorld,
       [](const std::function<void()>& arm) {
         return RunKeys([](ScriptedKeys& script) { GoTo(script, 1, 2); }, "<Enter>", arm);
       }},
  };
}

// A world of two maps other than kWorld's, as import finds it in a text form.
WorldData ImportedWorld() {
  WorldData world;
  world.has_map_file = true;
  world.grid.At(4, 4) = 1;
  world.grid.At(5, 4) = 2;
  world.maps.assign(2, GrassMap());
  world.maps[1].name.Set("IMPORTED");
  return world;
}

// import --force over kWorld and its journal: a change of the journal for
// a world that it can describe, a replacement that removes the journal for
// one without MAP.DAT. A step failed after the journal's entry or the plan
// is on disk leaves the rest to the next start, which completes or rolls
// back the change, or finishes the plan, before the editor runs.
std::vector<Operation> ImportOperations() {
  // The journal's change opens the journal as the editor's start does, with
  // one step (whether it is there) that may fail without ending the run.
  const auto import_over = [](const WorldData& imported, const char* what, int unchecked_steps) {
    const WorldFiles files = EncodeWorldFiles(imported);
    Operation operation{
        what, kWorld, {files.world, files.maps}, [imported](const std::function<void()>& arm) {
          return RunImportOf(imported, arm);
        }};
    operation.journal = journal::EncodeHeader();
    operation.command = true;
    operation.halfway = ImportLeftHalfway;
    operation.next_start = NextStartAfterImport;
    operation.unchecked_steps = unchecked_steps;
    operation.temporaries = {"MAP.NEW", "WORLD.NEW", "IMPORT.JNL"};
    return operation;
  };
  WorldData without_maps;
  return {import_over(ImportedWorld(), "import over a world", 1),
          import_over(without_maps, "import of a world without MAP.DAT", 0)};
}

std::vector<Operation> EveryOperation() {
  std::vector<Operation> operations = WorldOperations();
  for (Operation& import : ImportOperations()) operations.push_back(std::move(import));
  for (Operation& move : MapMoveOperations()) operations.push_back(std::move(move));
  for (const EditorOperation& edit : kEditorOperations) operations.push_back(EditorSweep(edit));
  return operations;
}

class FaultSweepTest : public InTempDir, public testing::WithParamInterface<Operation> {};

TEST_P(FaultSweepTest, EveryFailedStepEndsTheRunAndKeepsTheFilesWhole) {
  EXPECT_GT(SweepEveryStep(GetParam()), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, FaultSweepTest, testing::ValuesIn(EveryOperation()),
                         OperationTestName);

}  // namespace
