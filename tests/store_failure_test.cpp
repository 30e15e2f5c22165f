// Failing file steps: each step of saving the world, of creating the first
// map, of appending one and of an edit is made to fail in turn, with a full
// disk, a denied access and a read error. The run must end with the run-time
// error report, and the data files must be whole: WORLD.DAT the old or the
// new world, MAP.DAT the old or the new maps, every map a position names there.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "console/console.h"
#include "console/script.h"
#include "files/files.h"
#include "format/world_grid.h"
#include "session/world_session.h"
#include "state/exit.h"
#include "state/program_state.h"
#include "tests/support/failure_sweep.h"
#include "tests/support/file_faults.h"
#include "tests/support/support.h"

namespace {

using StoreFailureTest = InTempDir;

TEST_F(StoreFailureTest, ChangingTheWorld) {
  const Bytes old_world = WorldBytes({{1, 1, 1}});
  const Bytes new_world = WorldBytes({{1, 1, 1}, {2, 2, 2}});
  const Bytes maps = NumberedMaps(2);
  SweepEveryStep(
      {"a change of the world",
       {old_world, maps},
       {new_world, maps},
       [](const std::function<void()>& arm) {
         ScriptedKeys keys;
         ResetProgramState();
         StartConsole(keys);
         WorldSession session;
         WorldChange change;
         SetWorldNumber(change, Position{2, 2}, 2);
         arm();
         try {
           session.Commit(change);
         } catch (const ProgramExit& end) {
           return Outcome{true, end.code, end.report};
         }
         return Outcome{};
       },
       1});  // the journal's existence test: a journal that does not open gives no history
}

TEST_F(StoreFailureTest, CreatingTheFirstMap) {
  SweepEveryStep({"the first map",
                  {WorldBytes({}), std::nullopt},
                  {WorldBytes({{2, 3, 1}}), EncodeMap(GrassMap())},
                  [](const std::function<void()>& arm) {
                    return RunKeys([](ScriptedKeys& keys) { GoTo(keys, 2, 3); }, "<Enter>", arm);
                  }});
}

TEST_F(StoreFailureTest, AppendingAMap) {
  SweepEveryStep({"an appended map",
                  {WorldWithMaps(2), NumberedMaps(2)},
                  {WorldBytes({{1, 1, 1}, {1, 2, 2}, {3, 1, 3}}),
                   Joined(NumberedMaps(2), EncodeMap(GrassMap()))},
                  [](const std::function<void()>& arm) {
                    return RunKeys([](ScriptedKeys& keys) { GoTo(keys, 3, 1); }, "<Enter>", arm);
                  }});
}

TEST_F(StoreFailureTest, EditingAMap) {
  // MAP.DAT holds a third record that no position names yet; it must survive too.
  MapRecord painted = DecodeMap(NumberedMaps(3), 2);
  painted.Cell(1, 1) = MapCell{9, 1, 219, 1};  // the water brush
  const Bytes maps = NumberedMaps(3);
  const Bytes edited =
      Joined(Joined(Bytes(maps.begin(), maps.begin() + kMapRecordSize), EncodeMap(painted)),
             Bytes(maps.end() - kMapRecordSize, maps.end()));
  SweepEveryStep({"an edit of map 2",
                  {WorldWithMaps(2), maps},
                  {WorldWithMaps(2), edited},
                  [](const std::function<void()>& arm) {
                    // Enter on map 2 opens the editor on its cell (1, 1).
                    return RunKeys(
                        [](ScriptedKeys& keys) { GoTo(keys, 1, 2).Char(character::kEnter); }, "w",
                        arm);
                  }});
}

// A world that is there but whose existence test fails is never replaced by
// an empty one at start-up.
TEST_F(StoreFailureTest, AFailedExistenceTestAtStartUpKeepsTheWorld) {
  const Bytes world = WorldBytes({{1, 1, 1}});
  WriteFileBytes("WORLD.DAT", world);
  WriteFileBytes("MAP.DAT", NumberedMaps(1));
  for (const ErrorCase& error : kFileErrors) {
    SCOPED_TRACE(error.what);
    ScriptedKeys keys;
    FileFaults faults;
    // The existence test of WORLD.DAT is the first file step after the about screen.
    keys.Then([&faults, &error] { faults.FailStep(1, error.os_error); }).Char(' ').Then([] {
      EXPECT_NE(RowText(21).find("Map Number: 1"), std::string::npos);
    });
    RunWithKeys(keys);
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), world);
  }
}

}  // namespace
