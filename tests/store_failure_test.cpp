// Failing file steps: each step of saving the world, of creating the first
// map, of appending one and of an edit is made to fail in turn, with a full
// disk, a denied access and a read error. The run must end with the run-time
// error report, and the data files must be whole: WORLD.DAT the old or the
// new world, MAP.DAT the old or the new maps, every map a position names there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/world.h"
#include "console/console.h"
#include "console/exit.h"
#include "console/files.h"
#include "console/script.h"
#include "store/store.h"
#include "tests/support/support.h"

namespace {

constexpr std::uint8_t kEnter = 13;

// WORLD.DAT and MAP.DAT as they stand; nullopt when a file is missing.
struct DataFiles {
  std::optional<Bytes> world;
  std::optional<Bytes> maps;
  bool operator==(const DataFiles&) const = default;
};

std::optional<Bytes> ReadIfThere(const char* name) {
  if (!std::filesystem::exists(name)) return std::nullopt;
  return ReadFileBytes(name);
}
DataFiles ReadDataFiles() { return {ReadIfThere("WORLD.DAT"), ReadIfThere("MAP.DAT")}; }

// Empties the directory, temporary files too, and writes the data files.
void PutDataFiles(const DataFiles& files) {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::filesystem::remove_all(entry.path());
  }
  if (files.world) WriteFileBytes("WORLD.DAT", *files.world);
  if (files.maps) WriteFileBytes("MAP.DAT", *files.maps);
}

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// How one run of an operation ended.
struct Outcome {
  bool ended = false;  // through the program's end, not by finishing
  int code = 0;
  std::string report;
};

// An operation under test: the files before it and after it succeeds, and
// a way to run it once; arm is called right before its first file step.
struct Operation {
  const char* what;
  DataFiles before;
  DataFiles after;
  std::function<Outcome(const std::function<void()>& arm)> run;
  // Steps that may fail without ending the run: MAP.DAT's existence test,
  // which has no I/O check.
  int unchecked_steps = 0;
};

// Runs the whole program: the keys that lead up to the operation, then the
// one key that performs it.
Outcome RunKeys(const std::function<void(ScriptedKeys&)>& lead_in, std::uint8_t key,
                const std::function<void()>& arm) {
  ScriptedKeys keys;
  lead_in(keys);
  keys.Then(arm).Char(key);
  RunResult result = RunWithKeys(keys);
  return {!result.keys_ran_out, result.exit_code, result.report};
}

ScriptedKeys& GoTo(ScriptedKeys& keys, int x, int y) {
  keys.Char(' ');  // the about screen
  for (int i = 1; i < x; ++i) keys.Extended(scan::kRight);
  for (int i = 1; i < y; ++i) keys.Extended(scan::kDown);
  return keys;
}

struct ErrorCase {
  int os_error;
  const char* what;
  std::vector<int> codes;  // the run-time error codes it may give, by the kind of step
};
const ErrorCase kErrors[] = {
    {ENOSPC, "disk full", {101}},
    {EACCES, "access denied", {5}},
    {EIO, "read error", {5, 100, 101}},
};

std::string ReportStart(int code) {
  char text[32];
  std::snprintf(text, sizeof text, "Runtime error %03d at ", code);
  return text;
}

// The map numbers of a WORLD.DAT.
std::vector<int> NumbersIn(const Bytes& world) {
  std::vector<int> numbers;
  for (std::size_t i = 0; i + 1 < world.size(); i += 2) {
    numbers.push_back(static_cast<std::int16_t>(world[i] | (world[i + 1] << 8)));
  }
  return numbers;
}

void ExpectOldOrNew(const DataFiles& before, const DataFiles& after) {
  const DataFiles now = ReadDataFiles();
  ASSERT_TRUE(now.world) << "WORLD.DAT is gone";
  EXPECT_EQ(now.world->size(), 3200u);
  EXPECT_TRUE(now.world == before.world || now.world == after.world) << "WORLD.DAT is neither";
  EXPECT_TRUE(now.maps == before.maps || now.maps == after.maps) << "MAP.DAT is neither";
  const std::size_t records = now.maps ? now.maps->size() / kMapRecordSize : 0;
  for (int number : NumbersIn(*now.world)) {
    EXPECT_LE(number, static_cast<int>(records))
        << "the world names map " << number << " of " << records;
  }
}

// Fails each step of the operation in turn, with each error.
void SweepEveryStep(const Operation& operation) {
  SCOPED_TRACE(operation.what);
  long start = 0;
  int fail_at = 0;
  int os_error = 0;
  const auto arm = [&] {
    start = FileStepsTaken();
    if (fail_at > 0) FailFileStep(fail_at, os_error);
  };

  PutDataFiles(operation.before);
  const Outcome clean = operation.run(arm);
  ASSERT_FALSE(clean.ended) << clean.report;
  const long steps = FileStepsTaken() - start;
  ASSERT_EQ(ReadDataFiles(), operation.after) << "the operation itself";
  ASSERT_GT(steps, 0);

  for (const ErrorCase& error : kErrors) {
    int unchecked = 0;
    os_error = error.os_error;
    for (fail_at = 1; fail_at <= steps; ++fail_at) {
      SCOPED_TRACE(std::string(error.what) + " at step " + std::to_string(fail_at) + " of " +
                   std::to_string(steps));
      PutDataFiles(operation.before);
      const Outcome outcome = operation.run(arm);
      const long taken = FileStepsTaken() - start;
      ASSERT_GE(taken, fail_at) << "the failing step was not reached";
      if (outcome.ended && taken == fail_at) {
        EXPECT_NE(std::find(error.codes.begin(), error.codes.end(), outcome.code),
                  error.codes.end())
            << "code " << outcome.code;
        EXPECT_EQ(outcome.report.substr(0, 21), ReportStart(outcome.code));
      } else {
        ++unchecked;  // it carried on, or ended at a later step
      }
      ExpectOldOrNew(operation.before, operation.after);
    }
    EXPECT_EQ(unchecked, operation.unchecked_steps) << error.what;
  }
}

using StoreFailureTest = InTempDir;

TEST_F(StoreFailureTest, SavingTheWorld) {
  const Bytes old_world = WorldBytes({{1, 1, 1}});
  const Bytes new_world = WorldBytes({{1, 1, 1}, {2, 2, 2}});
  const Bytes maps = NumberedMaps(2);
  SweepEveryStep(
      {"SaveWorld", {old_world, maps}, {new_world, maps}, [](const std::function<void()>& arm) {
         ScriptedKeys keys;
         StartConsole(keys);
         ResetWorld();
         TheWorld().At(1, 1) = 1;
         TheWorld().At(2, 2) = 2;
         arm();
         try {
           SaveWorld();
         } catch (const ProgramExit& end) {
           return Outcome{true, end.code, end.report};
         }
         return Outcome{};
       }});
}

TEST_F(StoreFailureTest, CreatingTheFirstMap) {
  SweepEveryStep({"the first map",
                  {WorldBytes({}), std::nullopt},
                  {WorldBytes({{2, 3, 1}}), EncodeMap(GrassMap())},
                  [](const std::function<void()>& arm) {
                    return RunKeys([](ScriptedKeys& keys) { GoTo(keys, 2, 3); }, kEnter, arm);
                  },
                  1});
}

TEST_F(StoreFailureTest, AppendingAMap) {
  SweepEveryStep({"an appended map",
                  {WorldWithMaps(2), NumberedMaps(2)},
                  {WorldBytes({{1, 1, 1}, {1, 2, 2}, {3, 1, 3}}),
                   Joined(NumberedMaps(2), EncodeMap(GrassMap()))},
                  [](const std::function<void()>& arm) {
                    return RunKeys([](ScriptedKeys& keys) { GoTo(keys, 3, 1); }, kEnter, arm);
                  },
                  1});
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
                    return RunKeys([](ScriptedKeys& keys) { GoTo(keys, 1, 2).Char(kEnter); }, 'w',
                                   arm);
                  }});
}

// A world that is there but whose existence test fails is never replaced by
// an empty one at start-up.
TEST_F(StoreFailureTest, AFailedExistenceTestAtStartUpKeepsTheWorld) {
  const Bytes world = WorldBytes({{1, 1, 1}});
  WriteFileBytes("WORLD.DAT", world);
  WriteFileBytes("MAP.DAT", NumberedMaps(1));
  for (const ErrorCase& error : kErrors) {
    SCOPED_TRACE(error.what);
    ScriptedKeys keys;
    // The existence test of WORLD.DAT is the first file step after the about screen.
    keys.Then([&error] { FailFileStep(1, error.os_error); }).Char(' ').Then([] {
      EXPECT_NE(RowText(21).find("Map Number: 1"), std::string::npos);
    });
    RunWithKeys(keys);
    EXPECT_EQ(ReadFileBytes("WORLD.DAT"), world);
  }
}

}  // namespace
