/*
 * Runs an operation untouched once to count its file steps, then again for each pairing of step
 * and error, from freshly laid down files. The step to fail reaches the run through the arm
 * callback, which the operation must call just before its first file step. After a failed run the
 * files are judged as they were left, then once more after a second run has recovered them.
 */
#include "tests/support/failure_sweep.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "session/world_session.h"
#include "tests/support/file_faults.h"
#include "tests/support/key_notation.h"

namespace {

// Code 5 gives "Runtime error 005 at ", 21 characters, the length the sweep cuts from a report to
// compare.
std::string ReportStart(int code) {
  char text[32];
  std::snprintf(text, sizeof text, "Runtime error %03d at ", code);
  return text;
}

// The map numbers of a WORLD.DAT.
std::vector<int> NumbersIn(const Bytes& world) {
  std::vector<int> numbers;
  for (std::size_t i = 0; i + 1 < world.size(); i += 2) {
    // Low byte first and signed: the bytes FF FF give -1, which passes the upper bound checked in
    // ExpectOldOrNew.
    numbers.push_back(static_cast<std::int16_t>(world[i] | (world[i + 1] << 8)));
  }
  return numbers;
}

// Each file is judged on its own, so a new MAP.DAT beside an old WORLD.DAT passes here; only
// ExpectRecovered wants the two to match.
void ExpectOldOrNew(const DataFiles& before, const DataFiles& after) {
  const DataFiles now = ReadDataFiles();
  EXPECT_TRUE(now.world == before.world || now.world == after.world) << "WORLD.DAT is neither";
  EXPECT_TRUE(now.maps == before.maps || now.maps == after.maps) << "MAP.DAT is neither";
  if (!now.world) return;
  EXPECT_EQ(now.world->size(), 3200u);
  // The division drops a cut-off last record, and an absent MAP.DAT counts as none. Maps are
  // numbered from 1, so with two records 2 passes and 3 fails.
  const std::size_t records = now.maps ? now.maps->size() / kMapRecordSize : 0;
  for (int number : NumbersIn(*now.world)) {
    EXPECT_LE(number, static_cast<int>(records))
        << "the world names map " << number << " of " << records;
  }
}

// Lays down the operation's files and journal in an empty directory.
void LayDown(const Operation& operation) {
  PutDataFiles(operation.laid_down.value_or(operation.before));
  if (operation.journal) WriteFileBytes("JOURNAL.DAT", *operation.journal);
}

// The second run: both files together the state before or after.
void ExpectRecovered(const Operation& operation) {
  // This has to precede the halfway check, as it is what clears the work a failed run left.
  operation.next_start();
  EXPECT_FALSE(operation.halfway()) << "the next start left the work halfway";
  const Outcome again = RunAgain();
  EXPECT_FALSE(again.ended) << "the second run ended: " << again.report;
  const DataFiles now = ReadDataFiles();
  EXPECT_TRUE(now == operation.before || now == operation.after)
      << "after the second run the files are neither the state before nor after";
}

}  // namespace

// "a change of the world" becomes "AChangeOfTheWorld"; GoogleTest takes no spaces or punctuation
// in a name.
std::string OperationTestName(const testing::TestParamInfo<Operation>& info) {
  std::string name;
  bool capital = true;
  for (char c : info.param.what) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      capital = true;
      continue;
    }
    name += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    capital = false;
  }
  return name;
}

Outcome RunAgain() {
  return RunKeys([](ScriptedKeys&) {}, " ", [] {});
}

const std::vector<ErrorCase> kFileErrors = {
    {ENOSPC, "disk full", {101}},
    {EACCES, "access denied", {5}},
    {EIO, "read error", {5, 100, 101}},
};

Outcome RunKeys(const std::function<void(ScriptedKeys&)>& lead_in, std::string_view keys,
                const std::function<void()>& arm) {
  ScriptedKeys script;
  lead_in(script);
  // Arming sits between the lead-in and the keys, so start-up's file steps are neither counted nor
  // failed.
  PressKeys(script.Then(arm), keys);
  RunResult result = RunWithKeys(script);
  // Running out of keys means the program was still waiting for more, which counts as finishing.
  return {!result.keys_ran_out, result.exit_code, result.report};
}

ScriptedKeys& GoTo(ScriptedKeys& keys, int x, int y) {
  keys.Char(' ');  // the about screen
  // The cursor starts at (1, 1), so (2, 3) takes one step right and two down.
  for (int i = 1; i < x; ++i) keys.Extended(scan::kRight);
  for (int i = 1; i < y; ++i) keys.Extended(scan::kDown);
  return keys;
}

int SweepEveryStep(const Operation& operation) {
  SCOPED_TRACE(operation.what);
  FileFaults faults;
  long start = 0;
  int fail_at = 0;
  int os_error = 0;
  // Captures by reference, so each run sees the current fail_at and os_error; 0 leaves the run
  // unharmed.
  const auto arm = [&] {
    start = faults.StepsTaken();
    if (fail_at > 0) faults.FailStep(fail_at, os_error);
  };

  LayDown(operation);
  const Outcome clean = operation.run(arm);
  EXPECT_FALSE(clean.ended) << clean.report;
  const long steps = faults.StepsTaken() - start;
  EXPECT_TRUE(ReadDataFiles() == operation.after) << "the operation itself";
  EXPECT_GT(steps, 0);
  if (clean.ended || steps == 0) return 0;

  int runs = 0;
  for (const ErrorCase& error : kFileErrors) {
    int unchecked = 0;
    os_error = error.os_error;
    for (fail_at = 1; fail_at <= steps; ++fail_at) {
      SCOPED_TRACE(std::string(error.what) + " at step " + std::to_string(fail_at) + " of " +
                   std::to_string(steps));
      LayDown(operation);
      const Outcome outcome = operation.run(arm);
      ++runs;
      // More steps than fail_at means the run went on past the failure.
      const long taken = faults.StepsTaken() - start;
      EXPECT_GE(taken, fail_at) << "the failing step was not reached";
      if (operation.command && outcome.ended) {
        const std::string said = std::string(": ") + std::strerror(error.os_error) + "\n";
        EXPECT_EQ(outcome.code, 1);
        EXPECT_EQ(outcome.report.rfind("olmedit: ", 0), 0u) << outcome.report;
        EXPECT_EQ(outcome.report.find('\n'), outcome.report.size() - 1) << outcome.report;
        EXPECT_TRUE(outcome.report.ends_with(said)) << outcome.report;
        // 9 is the length of "olmedit: ", so something must stand between it and the system's
        // message.
        EXPECT_GT(outcome.report.size(), said.size() + 9) << "no file named";
      } else if (outcome.ended && taken == fail_at) {
        EXPECT_NE(std::find(error.codes.begin(), error.codes.end(), outcome.code),
                  error.codes.end())
            << "code " << outcome.code;
        EXPECT_EQ(outcome.report.substr(0, 21), ReportStart(outcome.code));
      } else {
        ++unchecked;  // it carried on, or ended at a later step
      }
      if (!operation.repairs && !operation.halfway()) {
        ExpectOldOrNew(operation.before, operation.after);
        for (const std::string& name : operation.temporaries) {
          // symlink_status does not follow links, so even a dangling one counts as left.
          EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(name)))
              << name << " is left";
        }
      }
      // Comes last because recovery changes the files judged above.
      ExpectRecovered(operation);
    }
    EXPECT_EQ(unchecked, operation.unchecked_steps) << error.what;
  }
  std::printf("[ sweep    ] %s: %ld file steps, %d failed runs\n", operation.what.c_str(), steps,
              runs);
  return runs;
}
