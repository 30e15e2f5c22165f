// kill -9 at random moments of a burst of edits, undos, redos and new maps.
// After each kill a new run recovers; both files must then be the state
// after some prefix of the keys, and undo (or redo, where the last change
// was an undo) must bring back the state before the last change that
// survived.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/failure_sweep.h"
#include "tests/support/key_notation.h"
#include "tests/support/support.h"

namespace {

constexpr int kWorldScreen = 0;

// One key of the burst and where it runs: the world screen, or the map
// editor of the map at column x of row 1.
struct BurstKey {
  const char* key;
  int place;
};
const std::vector<BurstKey> kBurst = {
    {" ", kWorldScreen},
    {"<Enter>", kWorldScreen},  // into map 1
    {"w", 1},
    {"r", 1},
    {"f", 1},
    {"u", 1},
    {"U", 1},
    {"<Right>", 1},
    {"g", 1},
    {"u", 1},
    {"SY", 1},
    {"q", 1},
    {"<Right>", kWorldScreen},
    {"<Right>", kWorldScreen},
    {"<Enter>", kWorldScreen},  // map 3
    {"u", kWorldScreen},
    {"U", kWorldScreen},
    {"<Enter>", kWorldScreen},  // into it
    {"w", 3},
    {"f", 3},
    {"u", 3},
    {"q", 3},
};

std::string AllKeys() {
  std::string keys;
  for (const BurstKey& step : kBurst) keys += step.key;
  return keys;
}

struct Files {
  DataFiles data;
  std::optional<Bytes> journal;
};

Files Snapshot() {
  Files files{ReadDataFiles(), std::nullopt};
  if (std::filesystem::exists("JOURNAL.DAT")) files.journal = ReadFileBytes("JOURNAL.DAT");
  return files;
}

void Restore(const Files& files) {
  PutDataFiles(files.data);
  if (files.journal) WriteFileBytes("JOURNAL.DAT", *files.journal);
}

// The state after each prefix of the burst: states[k] after its first k keys.
std::vector<DataFiles> StatesOfTheBurst() {
  std::vector<DataFiles> states = {ReadDataFiles()};
  ScriptedKeys script;
  for (const BurstKey& step : kBurst) {
    PressKeys(script, step.key).Then([&states] { states.push_back(ReadDataFiles()); });
  }
  EXPECT_TRUE(RunWithKeys(script).keys_ran_out);
  return states;
}

// The keys that take back the change made by key k of the burst.
std::string TakeBack(std::size_t k) {
  std::string keys = " ";
  const BurstKey& step = kBurst[k];
  if (step.place != kWorldScreen) {
    for (int x = 1; x < step.place; ++x) keys += "<Right>";
    keys += "<Enter>";
  }
  return keys + (std::string(step.key) == "u" ? "U" : "u");
}

class KillTest : public InTempDir {};

TEST_F(KillTest, AKillAtAnyMomentLeavesAPrefixOfTheKeysAndUndoStillWorks) {
  const DataFiles start{WorldWithMaps(2), NumberedMaps(2)};
  PutDataFiles(start);
  const auto began = std::chrono::steady_clock::now();
  const std::vector<DataFiles> states = StatesOfTheBurst();
  const auto whole = std::chrono::steady_clock::now() - began;
  ASSERT_EQ(states.size(), kBurst.size() + 1);

  std::mt19937 random(13);
  int changes_survived = 0;
  std::set<std::size_t> prefixes_seen;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    PutDataFiles(start);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ScriptedKeys script;
      PressKeys(script, AllKeys());
      RunWithKeys(script);
      ::_exit(0);
    }
    std::this_thread::sleep_for(whole * std::uniform_int_distribution<int>(0, 110)(random) / 100);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    const Outcome recovered = RunAgain();
    ASSERT_FALSE(recovered.ended) << recovered.report;
    const DataFiles now = ReadDataFiles();
    std::vector<std::size_t> prefixes;
    for (std::size_t k = 0; k < states.size(); ++k) {
      if (states[k] == now) prefixes.push_back(k);
    }
    ASSERT_FALSE(prefixes.empty()) << "the files are the state after no prefix of the keys";
    prefixes_seen.insert(prefixes.back());

    // The same state can follow more than one prefix; undo must fit one of them.
    const Files recovered_files = Snapshot();
    bool undo_fits = false, any_change = false;
    for (std::size_t k : prefixes) {
      std::size_t last = k;  // the key of the last change in the prefix
      while (last > 0 && states[last] == states[last - 1]) --last;
      if (last == 0) continue;
      any_change = true;
      Restore(recovered_files);
      ScriptedKeys script;
      PressKeys(script, TakeBack(last - 1));
      RunWithKeys(script);
      undo_fits = undo_fits || ReadDataFiles() == states[last - 1];
    }
    if (!any_change) continue;
    ++changes_survived;
    EXPECT_TRUE(undo_fits) << "undo did not restore the state before the last change";
  }
  EXPECT_GT(changes_survived, 0);
  std::printf("[ kill     ] 40 kills, %d with a change kept, %zu different states of %zu\n",
              changes_survived, prefixes_seen.size(), states.size());
}

}  // namespace
