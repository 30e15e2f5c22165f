/*
 * Gives each test its own current directory, builds world, map and journal images as bytes, and
 * runs the program on scripted keys. The data files are named relative to the current directory,
 * so InTempDir::SetUp has to come first: PutDataFiles deletes whatever the current directory
 * holds. A run ends by exception, which RunWithKeys turns into a RunResult. While it lasts,
 * scripted checks reach its state through one shared workspace pointer.
 */
#include "tests/support/support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/program.h"
#include "format/map_record.h"
#include "format/world_grid.h"
#include "journal/journal.h"

void InTempDir::SetUp() {
  previous_ = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "olmedit-test-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in pattern, so dir_ can be set only after this
  // call.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
  std::filesystem::current_path(dir_);
}

void InTempDir::TearDown() {
  // Leaves the directory before deleting it, so the process isn't left in a removed one.
  std::filesystem::current_path(previous_);
  // A test may have taken away permissions on the directory; without write and search permission
  // its entries can't be removed.
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  std::filesystem::remove_all(dir_);
}

Bytes ReadFileBytes(const std::filesystem::path& path) {
  // Opened at its end, so that tellg gives the size. A file that can't be opened reads as empty
  // bytes, just as an empty file does.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

namespace {
std::optional<Bytes> ReadIfThere(const char* name) {
  // Asks first, since ReadFileBytes alone can't tell a missing file from an empty one.
  if (!std::filesystem::exists(name)) return std::nullopt;
  return ReadFileBytes(name);
}
}  // namespace

DataFiles ReadDataFiles() { return {ReadIfThere("WORLD.DAT"), ReadIfThere("MAP.DAT")}; }

void PutDataFiles(const DataFiles& files) {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::filesystem::remove_all(entry.path());
  }
  // A nullopt leaves its file absent, while empty bytes create an empty file.
  if (files.world) WriteFileBytes("WORLD.DAT", *files.world);
  if (files.maps) WriteFileBytes("MAP.DAT", *files.maps);
}

Bytes WorldBytes(const std::vector<WorldEntry>& entries) {
  Bytes bytes(kWorldRecordSize, 0);
  for (const WorldEntry& entry : entries) {
    // Two bytes a position, low byte first: number 300 (0x012C) is stored as 2C 01. Positions not
    // listed stay 0, and a later entry for the same position wins.
    std::size_t at = WorldGrid::Index(entry.x, entry.y) * 2;
    auto value = static_cast<std::uint16_t>(entry.number);
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return bytes;
}

Bytes WorldWithMaps(int count) {
  std::vector<WorldEntry> entries;
  for (int k = 0; k < count; ++k)
    entries.push_back({k / kWorldRows + 1, k % kWorldRows + 1, k + 1});
  return WorldBytes(entries);
}

Bytes EncodeMap(const MapRecord& map) {
  MapBytes bytes;
  EncodeMapRecord(map, bytes);
  return Bytes(bytes.begin(), bytes.end());
}

MapRecord DecodeMap(const Bytes& bytes, int number) {
  MapRecord map;
  auto start = static_cast<std::size_t>(number - 1) * kMapRecordSize;
  EXPECT_GE(bytes.size(), start + kMapRecordSize) << "no record " << number;
  // EXPECT_GE records the failure but doesn't return, so this check keeps the span inside bytes.
  if (bytes.size() < start + kMapRecordSize) return map;
  DecodeMapRecord(
      std::span<const std::uint8_t, kMapRecordSize>(bytes.data() + start, kMapRecordSize), map);
  return map;
}

MapRecord GrassMap() {
  MapRecord map;
  map.cells.fill(kGrassCell);
  return map;
}

Bytes JournalOfADroppedHistory() {
  Bytes journal = journal::EncodeHeader();
  std::uint64_t sequence = 1;
  const auto append = [&journal, &sequence](journal::JournalEntry entry) {
    // Steps and marks share one sequence, counted from 1 without gaps. History 99 ties the Forget
    // to the steps; the Applied mark keeps the default history.
    entry.sequence = sequence++;
    if (entry.kind != journal::EntryKind::Applied) entry.history = 99;
    const Bytes encoded = journal::EncodeEntry(entry);
    journal.insert(journal.end(), encoded.begin(), encoded.end());
  };
  // Adds steps until the journal holds at least 8388608 - 100 = 8388508 bytes.
  while (journal.size() < (std::uint64_t{8} << 20) - 100) {
    journal::JournalEntry step;
    step.label = "stamp all";
    step.sizes_before = step.sizes_after = {kWorldRecordSize, 2 * kMapRecordSize};
    step.ranges.push_back({journal::DataFile::Maps, 0, Bytes(7000, 1), 7000, 0});
    append(step);
  }
  for (journal::EntryKind kind : {journal::EntryKind::Forget, journal::EntryKind::Applied}) {
    journal::JournalEntry mark;
    mark.kind = kind;
    append(mark);
  }
  return journal;
}

Bytes NumberedMaps(int count) {
  Bytes bytes;
  for (int k = 1; k <= count; ++k) {
    MapRecord map = GrassMap();
    // The glyph is one byte, so records differ only up to a count of 256: record 257 would get
    // glyph 1 again.
    map.Cell(1, 1).glyph = static_cast<std::uint8_t>(k);
    Bytes record = EncodeMap(map);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

namespace {
const Workspace* running_workspace = nullptr;
}  // namespace

// Needs a run that has already handed over its workspace: the pointer is null before the first
// one.
const Workspace& RunningWorkspace() { return *running_workspace; }

RunResult RunWithKeys(ScriptedKeys& keys) {
  RunResult result;
  try {
    // If RunProgram simply returns, the result keeps its defaults: keys not run out, code -1.
    // Exceptions of other types pass through to the test.
    RunProgram(keys, [](const Workspace& work) { running_workspace = &work; });
  } catch (const KeysExhausted&) {
    result.keys_ran_out = true;
  } catch (const ProgramExit& end) {
    result.exit_code = end.code;
    result.report = end.report;
  }
  return result;
}

void RunToEnd(ScriptedKeys& keys) {
  RunResult result = RunWithKeys(keys);
  EXPECT_TRUE(result.keys_ran_out)
      << "ended with code " << result.exit_code << ": " << result.report;
}

std::string Trimmed(std::string text) {
  // For a text of blanks alone the search gives npos, and npos + 1 is 0, so everything is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string MessageLine() {
  std::string text = Trimmed(RowText(22));
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

ProgramExit EndOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const ProgramExit& end) {
    return end;
  }
  ADD_FAILURE() << "the step did not end the program";
  return {};
}

std::optional<int> ResultWithin(int seconds, const std::function<int()>& step) {
  const pid_t child = fork();
  // The child works on a copy of memory: only the exit status comes back, not changes to variables
  // or failed expectations. _exit skips the exit handlers and stream buffers inherited from the
  // parent.
  if (child == 0) _exit(step());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // Reaps the killed child, so that no zombie is left.
      waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An exit status keeps only the low 8 bits, so step should return 0 to 255. Death by signal
  // gives 128 plus its number, such as 139 for signal 11, the same as a step returning 139.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
