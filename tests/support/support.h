// Shared test helpers: a fresh working directory per test, builders for
// WORLD.DAT and MAP.DAT, and a way to run the program on a key script.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/script.h"
#include "editor/workspace.h"
#include "session/world_session.h"
#include "state/exit.h"

using Bytes = std::vector<std::uint8_t>;

// Runs each test in a new empty directory, removed afterwards.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

Bytes ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes Joined(Bytes first, const Bytes& second);

// WORLD.DAT and MAP.DAT as they stand; nullopt when a file is missing.
struct DataFiles {
  std::optional<Bytes> world;
  std::optional<Bytes> maps;
  bool operator==(const DataFiles&) const = default;
};
DataFiles ReadDataFiles();
// Empties the directory, temporary files too, and writes the data files.
void PutDataFiles(const DataFiles& files);

// A WORLD.DAT with the given map numbers at (x, y).
struct WorldEntry {
  int x, y, number;
};
Bytes WorldBytes(const std::vector<WorldEntry>& entries);
// A world whose first count positions, x-major, hold maps 1 to count.
Bytes WorldWithMaps(int count);

Bytes EncodeMap(const MapRecord& map);
MapRecord DecodeMap(const Bytes& bytes, int number = 1);  // record number of a MAP.DAT
MapRecord GrassMap();
// A MAP.DAT of count records, record k's cell (1, 1) glyph set to k so records differ.
Bytes NumberedMaps(int count);
// A JOURNAL.DAT some 100 bytes short of the size that compacts it: steps of
// a history long dropped (a Forget of it after them), then an Applied mark.
Bytes JournalOfADroppedHistory();

// How a scripted run ended.
struct RunResult {
  bool keys_ran_out = false;  // the script ended while the program waited
  int exit_code = -1;         // when the program ended itself
  std::string report;         // what it printed on ending
};
RunResult RunWithKeys(ScriptedKeys& keys);
// The workspace of the run that RunWithKeys or RunToEnd has going: where its
// cursors stand, for the checks a script runs between keys.
const Workspace& RunningWorkspace();
// Runs the script, which must leave the program waiting for a key.
void RunToEnd(ScriptedKeys& keys);

// A text without the blanks at its end.
std::string Trimmed(std::string text);
// Row 22 as it reads, blanks around it left out: what a command said.
std::string MessageLine();

// Runs step, which must end the program, and returns how it ended.
ProgramExit EndOf(const std::function<void()>& step);

// Runs step in a child process and gives the number it returns, or none when
// the child is still running after the given seconds (it is then killed):
// for steps that must never wait.
std::optional<int> ResultWithin(int seconds, const std::function<int()>& step);
