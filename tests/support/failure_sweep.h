// Failing file steps: an operation is run once as it is, then once for each
// of its file steps with that step failing, with a full disk, a denied access
// and a read error in turn. Each failed run must end with the run-time error
// report and its code (ProgramExit; the terminal's restoring on that way out
// is the front end's, checked end to end), and leave the data files whole:
// WORLD.DAT the old or the new world, MAP.DAT the old or the new maps, and
// every map that a world position names there. A second run, which recovers
// from the journal, must then find both files together the state before the
// operation or the state after it. A command (import) is swept the same
// way, but ends as a command does (see Operation::command).
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console/script.h"
#include "tests/support/support.h"

// How one run of an operation ended.
struct Outcome {
  bool ended = false;  // through the program's end, not by finishing
  int code = 0;
  std::string report;
};

// An operation under test: the files before it and after it succeeds, and
// a way to run it once; arm is called right before its first file step.
struct Operation {
  std::string what;
  DataFiles before;
  DataFiles after;
  std::function<Outcome(const std::function<void()>& arm)> run;
  // Steps that may fail without ending the run: an existence test, which
  // has no I/O check.
  int unchecked_steps = 0;
  // The files as laid down, when the keys before the operation change them
  // (before is then the state they leave), and a journal laid down with them.
  std::optional<DataFiles> laid_down = std::nullopt;
  std::optional<Bytes> journal = std::nullopt;
  // The files laid down are what a stop left: only the second run must find
  // them whole.
  bool repairs = false;
  // A command rather than the editor: a failed step ends it with exit code 1
  // and one line, "olmedit: NAME: " and what the system said (the failed
  // run's report), and the steps it takes to clean up after a failure may
  // follow the failed one.
  bool command = false;
  // Work a failed run may leave for the next start (an import's plan), and
  // what the entry does with it before the editor runs: while halfway says
  // it is there, the files may stand between the states before and after.
  std::function<bool()> halfway = [] { return false; };
  std::function<void()> next_start = [] {};
  // Files of its own that a failed run takes away again unless halfway.
  std::vector<std::string> temporaries = {};
};
// Names an operation in test messages by what it is, not by its bytes.
inline void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.what; }
// A parameterised test's name from what the operation is: "MapEditorUndo".
std::string OperationTestName(const testing::TestParamInfo<Operation>& info);

// Runs the whole program: the keys that lead up to the operation, then the
// keys that perform it (in the notation of key_notation.h), until the
// program waits for more.
Outcome RunKeys(const std::function<void(ScriptedKeys&)>& lead_in, std::string_view keys,
                const std::function<void()>& arm);

// Runs the program once more, to the world screen, as a second run after a
// stop: it recovers what the journal holds.
Outcome RunAgain();

// Dismisses the about screen and moves the world cursor to (x, y).
ScriptedKeys& GoTo(ScriptedKeys& keys, int x, int y);

struct ErrorCase {
  int os_error;
  const char* what;
  std::vector<int> codes;  // the run-time error codes it may give, by the kind of step
};
extern const std::vector<ErrorCase> kFileErrors;  // disk full, access denied, read error

// Fails each step of the operation in turn, with each error; returns how
// many failed runs there were.
int SweepEveryStep(const Operation& operation);
