// What each key costs, against the bare file work it cannot do without.
//
// Every benchmark of a key runs the whole program on the scripted console,
// over a world whose last map is the one edited, and times the keys it hands
// out. The floors are the same file work done with plain system calls: for
// the keys that only read, the same bytes read into one buffer, a benchmark
// of their own; for the keys that rewrite MAP.DAT, a file of the same size
// copied, flushed and renamed, measured between the key's own iterations. A
// summary at the end gives each key as a ratio to its floor. The files live
// in a new directory under TMPDIR (or /tmp), which picks the file system.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/program.h"
#include "console/console.h"
#include "console/keys.h"
#include "format/position.h"
#include "format/world_grid.h"
#include "journal/journal.h"
#include "session/world_session.h"
#include "state/exit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

/*** Worlds on disk ***/

[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void WriteFile(const char* name, const Bytes& bytes) {
  int handle = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) Fail(name);
  if (::write(handle, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail(name);
  ::close(handle);
}

// The world position of map number k, in the order the maps were made.
Position PlaceOf(int number) {
  return {(number - 1) / kWorldRows + 1, (number - 1) % kWorldRows + 1};
}

// A WORLD.DAT whose first count positions, x-major, hold maps 1 to count.
Bytes WorldWithMaps(int count) {
  WorldGrid grid;
  for (int k = 1; k <= count; ++k)
    grid.At(PlaceOf(k).x, PlaceOf(k).y) = static_cast<std::int16_t>(k);
  Bytes bytes;
  for (std::int16_t number : grid.numbers) {
    auto value = static_cast<std::uint16_t>(number);
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
  }
  return bytes;
}

// A MAP.DAT of count maps: grass with a border of water and rock, a name,
// and the map's number in its first cell, so that no two records are alike.
Bytes MapFile(int count) {
  MapRecord map;
  map.cells.fill(kGrassCell);
  for (int x = 1; x <= kMapColumns; ++x) map.Cell(x, 1) = map.Cell(x, kMapRows) = {9, 1, 219, 1};
  for (int y = 1; y <= kMapRows; ++y) map.Cell(1, y) = map.Cell(kMapColumns, y) = {0, 2, 239, 1};
  map.name.Set("Benchmark map");
  Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(count) * kMapRecordSize);
  MapBytes record;
  for (int k = 1; k <= count; ++k) {
    map.Cell(1, 1).glyph = static_cast<std::uint8_t>(k);
    EncodeMapRecord(map, record);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  return bytes;
}

// A MAP.DAT of count maps whose last map is grass in every cell, so that a
// flood fill from any cell of it reaches all 1600.
Bytes MapFileWithGrassLast(int count) {
  Bytes bytes = MapFile(count);
  MapRecord map;
  map.cells.fill(kGrassCell);
  map.name.Set("Benchmark map");
  MapBytes record;
  EncodeMapRecord(map, record);
  std::copy(record.begin(), record.end(), bytes.end() - static_cast<long>(kMapRecordSize));
  return bytes;
}

// A new directory for one benchmark, the working directory while it runs.
class WorkDirectory {
 public:
  WorkDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "olmedit-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) Fail("mkdtemp");
    path_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~WorkDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  WorkDirectory(const WorkDirectory&) = delete;
  WorkDirectory& operator=(const WorkDirectory&) = delete;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// A world of count maps in the working directory.
void PrepareWorld(int count) {
  WriteFile("WORLD.DAT", WorldWithMaps(count));
  if (count > 0) WriteFile("MAP.DAT", MapFile(count));
}

/*** Keys on a clock ***/

Key Char(std::uint8_t code) { return {Key::Kind::Character, code}; }
Key Extended(std::uint8_t scan_code) { return {Key::Kind::Extended, scan_code}; }

// How a key of the measured cycle counts.
enum class Timing {
  Starts,     // begins an iteration: the clock runs from here
  Continues,  // belongs to the iteration begun before it
  Untimed,    // puts the program back where the next iteration needs it
};

struct TimedKey {
  Key key;
  Timing timing = Timing::Starts;
};

// Thrown at a key wait when the benchmark has run enough iterations.
struct BenchmarkDone {};

// A front end that first brings the program to the screen measured, then
// hands out a cycle of keys for as long as the benchmark runs. The program
// does a key's work between handing it out and waiting for the next, so the
// clock covers exactly that work; the scripted console shows nothing.
class TimedKeys : public FrontEnd {
 public:
  TimedKeys(benchmark::State& state, std::vector<Key> lead_in, std::vector<TimedKey> cycle,
            std::function<void()> between = {})
      : state_(state),
        lead_in_(std::move(lead_in)),
        cycle_(std::move(cycle)),
        between_(std::move(between)) {}

  // The keys of an iteration after its first come typed ahead, as a paste
  // does: the program takes each without a wait.
  void TypeAhead() { typed_ahead_ = true; }

  std::optional<Key> TakeWaitingKey() override {
    if (!typed_ahead_ || !started_ || next_lead_in_ < lead_in_.size()) return std::nullopt;
    const TimedKey& step = cycle_[next_];
    if (step.timing != Timing::Continues) return std::nullopt;
    next_ = (next_ + 1) % cycle_.size();
    return step.key;
  }

  Event WaitForEvent(const Screen&) override {
    if (next_lead_in_ < lead_in_.size()) return lead_in_[next_lead_in_++];
    const TimedKey& step = cycle_[next_];
    next_ = (next_ + 1) % cycle_.size();
    if (step.timing == Timing::Starts) {
      if (started_ && between_) {
        Pause();
        between_();
      }
      Resume();
      if (!state_.KeepRunning()) throw BenchmarkDone{};
      started_ = true;
    } else if (step.timing == Timing::Untimed) {
      Pause();
    } else {
      Resume();
    }
    return step.key;
  }

 private:
  void Pause() {
    if (started_ && !paused_) state_.PauseTiming();
    paused_ = started_;
  }
  void Resume() {
    if (paused_) state_.ResumeTiming();
    paused_ = false;
  }

  benchmark::State& state_;
  std::vector<Key> lead_in_;
  std::vector<TimedKey> cycle_;
  std::function<void()> between_;  // untimed work before each iteration but the first
  std::size_t next_lead_in_ = 0;   // lead-in keys handed out
  std::size_t next_ = 0;           // the cycle's next key
  bool started_ = false;           // the first iteration has begun
  bool paused_ = false;            // the clock is stopped for untimed work
  bool typed_ahead_ = false;       // the iteration's later keys are waiting already
};

// Runs the program on the keys until the benchmark has enough iterations,
// then checks that it stopped where the keys should have left it: status on
// the status line and no dialog waiting for input. A lead-in or cycle that
// went astray would otherwise time some other work.
void RunTimed(benchmark::State& state, TimedKeys& keys, const std::string& status) {
  try {
    RunProgram(keys);
  } catch (const BenchmarkDone&) {
    if (RowText(21).find(status) == std::string::npos || TheScreen().shape != CursorShape::Block) {
      state.SkipWithError(("not on the screen measured: " + RowText(21)).c_str());
    }
    return;
  } catch (const ProgramExit& end) {
    std::fprintf(stderr, "the program ended with %d: %s", end.code, end.report.c_str());
    std::abort();
  }
}

// The status lines of the map editor and of the world screen on map count.
std::string EditorStatus(int count) { return "Map: " + std::to_string(count) + " "; }
std::string WorldStatus(int count) { return "Map Number: " + std::to_string(count); }

// The about screen away, then the world cursor to the position.
std::vector<Key> GoTo(Position place) {
  std::vector<Key> keys{Char(' ')};
  for (int x = 1; x < place.x; ++x) keys.push_back(Extended(scan::kRight));
  for (int y = 1; y < place.y; ++y) keys.push_back(Extended(scan::kDown));
  return keys;
}

// The lead-in that opens the map editor on the world's last map.
std::vector<Key> OpenLastMap(int count) {
  std::vector<Key> keys = GoTo(PlaceOf(count));
  keys.push_back(Char(character::kEnter));
  return keys;
}

int MapCount(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

/*** The floor of a rewrite ***/

// Reads the whole file into buffer with read calls.
void ReadWhole(const char* name, Bytes& buffer) {
  int handle = ::open(name, O_RDONLY | O_CLOEXEC);
  if (handle < 0) Fail(name);
  std::size_t got = 0;
  for (ssize_t n; (n = ::read(handle, buffer.data() + got, buffer.size() - got)) > 0;) {
    got += static_cast<std::size_t>(n);
  }
  ::close(handle);
  benchmark::DoNotOptimize(buffer.data());
}

// The least a crash-safe rewrite of MAP.DAT can do: a file of as many maps
// read into one buffer, written to a new file, flushed and renamed over the
// old one, with plain system calls. A disk's flush time drifts from second
// to second, so the floor runs beside the key it belongs to: once before
// the first iteration and once between each two, off the key's clock, on a
// file of its own. Its mean time becomes the counter floor_us.
class CopyFloor {
 public:
  explicit CopyFloor(int maps) : buffer_(static_cast<std::size_t>(maps) * kMapRecordSize) {
    WriteFile("FLOOR.DAT", MapFile(maps));
  }

  void Run() {
    const auto start = std::chrono::steady_clock::now();
    ReadWhole("FLOOR.DAT", buffer_);
    int handle = ::open("FLOOR.NEW", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle < 0) Fail("FLOOR.NEW");
    if (::write(handle, buffer_.data(), buffer_.size()) != static_cast<ssize_t>(buffer_.size())) {
      Fail("write");
    }
    if (::fsync(handle) < 0) Fail("fsync");
    ::close(handle);
    if (::rename("FLOOR.NEW", "FLOOR.DAT") < 0) Fail("rename");
    total_ += std::chrono::steady_clock::now() - start;
    ++runs_;
  }

  void Report(benchmark::State& state) const {
    if (runs_ == 0) return;
    state.counters["floor_us"] =
        std::chrono::duration<double, std::micro>(total_).count() / static_cast<double>(runs_);
  }

 private:
  Bytes buffer_;
  std::chrono::steady_clock::duration total_{};
  int runs_ = 0;
};

/*** The floor of a change in place ***/

// A one-cell edit's journal entry and the mark that it is whole, as
// JOURNAL.DAT grows by them (CellEditBytes reports the real growth).
constexpr std::size_t kJournalEntryBytes = 190;

// The least a durable change of one record in place can do: journal bytes
// appended to a journal and flushed, then the record written in place and
// flushed, with plain system calls (pwrite and fdatasync), on files of their
// own named from name. Run beside the keys like CopyFloor; its mean time
// becomes the counter counter. One edit appends kJournalEntryBytes; a
// grouped commit of 100 edits appends them all with one pwrite.
class JournalFloor {
 public:
  JournalFloor(int maps, std::size_t journal_bytes = kJournalEntryBytes,
               const std::string& name = "FLOOR", std::string counter = "journal_floor_us")
      : record_(kMapRecordSize, 7), entry_(journal_bytes, 9), counter_(std::move(counter)) {
    WriteFile((name + ".MAP").c_str(), MapFile(maps));
    offset_ = static_cast<off_t>(maps - 1) * static_cast<off_t>(kMapRecordSize);
    journal_ = ::open((name + ".JNL").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    maps_ = ::open((name + ".MAP").c_str(), O_RDWR | O_CLOEXEC);
    if (journal_ < 0 || maps_ < 0) Fail(name);
  }
  ~JournalFloor() {
    ::close(journal_);
    ::close(maps_);
  }
  JournalFloor(const JournalFloor&) = delete;
  JournalFloor& operator=(const JournalFloor&) = delete;

  void Run() {
    const auto start = std::chrono::steady_clock::now();
    ++record_[0];
    if (::pwrite(journal_, entry_.data(), entry_.size(), end_) < 0) Fail("pwrite");
    end_ += static_cast<off_t>(entry_.size());
    if (::fdatasync(journal_) < 0) Fail("fdatasync");
    if (::pwrite(maps_, record_.data(), record_.size(), offset_) < 0) Fail("pwrite");
    if (::fdatasync(maps_) < 0) Fail("fdatasync");
    total_ += std::chrono::steady_clock::now() - start;
    ++runs_;
  }

  void Report(benchmark::State& state) const {
    if (runs_ == 0) return;
    state.counters[counter_] =
        std::chrono::duration<double, std::micro>(total_).count() / static_cast<double>(runs_);
  }

 private:
  Bytes record_;
  Bytes entry_;
  std::string counter_;
  int journal_ = -1;
  int maps_ = -1;
  off_t offset_ = 0;
  off_t end_ = 0;
  std::chrono::steady_clock::duration total_{};
  int runs_ = 0;
};

// What this process has had written to the storage device so far
// (write_bytes of /proc/self/io): the pages a flush sends, not the bytes a
// write call hands over. 0 where the system does not say.
std::uint64_t BytesSentToDisk() {
  std::FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return 0;
  char line[128];
  unsigned long long bytes = 0;
  while (std::fgets(line, sizeof line, io) != nullptr) {
    if (std::sscanf(line, "write_bytes: %llu", &bytes) == 1) break;
  }
  std::fclose(io);
  return bytes;
}

/*** The program's keys ***/

// An arrow key in the map editor: the cell under the marker is redrawn from
// the files, the status line and the marker are written anew.
void CursorMove(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  TimedKeys keys(state, OpenLastMap(MapCount(state)), {{Extended(scan::kRight)}});
  RunTimed(state, keys, EditorStatus(MapCount(state)));
}

// A brush key: one whole edit transaction, made durable, the cell redrawn.
// Beside it both floors: the copy and rename that the rewrite of MAP.DAT
// needs, and the journal append and write in place that a change needs.
void CellEdit(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  CopyFloor floor(MapCount(state));
  JournalFloor journal_floor(MapCount(state));
  floor.Run();
  journal_floor.Run();
  TimedKeys keys(state, OpenLastMap(MapCount(state)), {{Char('w')}, {Char('g')}}, [&] {
    floor.Run();
    journal_floor.Run();
  });
  RunTimed(state, keys, EditorStatus(MapCount(state)));
  floor.Report(state);
  journal_floor.Report(state);
}

// The same edits without the floors beside them, to count what one sends
// to the disk (disk_bytes) and how much it adds to the journal.
void CellEditBytes(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  TimedKeys keys(state, OpenLastMap(MapCount(state)), {{Char('w')}, {Char('g')}});
  const std::uint64_t sent_before = BytesSentToDisk();
  RunTimed(state, keys, EditorStatus(MapCount(state)));
  const std::uint64_t sent = BytesSentToDisk() - sent_before;
  std::error_code missing;  // the rewrite through MAP.TMP keeps no journal
  const std::uintmax_t journal = std::filesystem::file_size("JOURNAL.DAT", missing);
  const auto edits = static_cast<double>(state.iterations());
  state.counters["disk_bytes"] = static_cast<double>(sent) / edits;
  state.counters["journal_bytes"] = missing ? 0.0 : static_cast<double>(journal) / edits;
}

// A grouped commit's journal entries: a hundred one-cell edits' entries, a
// Group entry and one mark, as JOURNAL.DAT grows by them (13,582 bytes
// measured, in a run too short to compact the journal).
constexpr std::size_t kGroupJournalBytes = 13582;

// 100 brush keys, w and g in turn on one cell: one iteration is all of them.
std::vector<TimedKey> HundredEdits() {
  std::vector<TimedKey> cycle;
  for (int i = 0; i < 100; ++i) {
    cycle.push_back({Char(i % 2 == 0 ? 'w' : 'g'), i == 0 ? Timing::Starts : Timing::Continues});
  }
  return cycle;
}

// The 100 keys typed ahead, as a paste: the first comes through a wait, the
// others are waiting when it is handled, so that all are made durable
// together and the screen shown once. Beside it the floor of one grouped
// commit.
void TypedAheadEdits(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  JournalFloor floor(MapCount(state), kGroupJournalBytes, "GROUP", "group_floor_us");
  floor.Run();
  TimedKeys keys(state, OpenLastMap(MapCount(state)), HundredEdits(), [&] { floor.Run(); });
  keys.TypeAhead();
  RunTimed(state, keys, EditorStatus(MapCount(state)));
  floor.Report(state);
}

// The same 100 keys each through a wait, as typed one at a time: each its
// own transaction made durable before the next key is read.
void OneByOneEdits(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  TimedKeys keys(state, OpenLastMap(MapCount(state)), HundredEdits());
  RunTimed(state, keys, EditorStatus(MapCount(state)));
}

/*** Keys with a full journal ***/

// A journal of one-cell edits of map count, each with its mark, until it is
// within some keys of the size that compacts it: about 40,000 steps.
Bytes FullJournal(int count) {
  Bytes bytes = journal::EncodeHeader();
  const std::uint64_t record = static_cast<std::uint64_t>(count - 1) * kMapRecordSize;
  std::uint64_t sequence = 1;
  while (bytes.size() < (std::uint64_t{8} << 20) - 20 * 210) {
    journal::JournalEntry entry;
    entry.sequence = sequence++;
    entry.history = count;
    entry.label = "water";
    entry.sizes_before =
        entry.sizes_after = {kWorldRecordSize, static_cast<std::uint64_t>(count) * kMapRecordSize};
    entry.ranges.push_back({journal::DataFile::Maps, record, Bytes{0, 2, 176, 1}, 4, 0});
    entry.guards.push_back({{journal::DataFile::Maps, record, kMapRecordSize}, 0});
    journal::JournalEntry applied;
    applied.kind = journal::EntryKind::Applied;
    applied.sequence = sequence++;
    for (const journal::JournalEntry& one : {entry, applied}) {
      const Bytes encoded = journal::EncodeEntry(one);
      bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
  }
  return bytes;
}

// Hands out brush keys, w and g in turn, and clocks each from its handing
// out to the first frame that shows it (a Show, or the next wait), and the
// work after a frame shown before the wait.
class FrameClock : public FrontEnd {
 public:
  using Clock = std::chrono::steady_clock;
  FrameClock(std::vector<Key> lead_in, int keys) : lead_in_(std::move(lead_in)), keys_(keys) {}

  Event WaitForEvent(const Screen&) override {
    const Clock::time_point now = Clock::now();
    if (shown_at_) {
      after_frame = std::max(after_frame, now - *shown_at_);
      shown_at_.reset();
    } else if (handed_at_) {
      latencies.push_back(now - *handed_at_);
    }
    handed_at_.reset();
    if (next_lead_in_ < lead_in_.size()) return lead_in_[next_lead_in_++];
    if (handed_ == keys_) throw BenchmarkDone{};
    ++handed_;
    handed_at_ = Clock::now();
    return Char(handed_ % 2 == 0 ? 'w' : 'g');
  }
  void Show(const Screen&) override {
    const Clock::time_point now = Clock::now();
    if (handed_at_) {
      latencies.push_back(now - *handed_at_);
      shown_early.push_back(latencies.size() - 1);
    }
    handed_at_.reset();
    shown_at_ = now;
  }

  std::vector<Clock::duration> latencies;  // each key's, in order
  std::vector<std::size_t> shown_early;    // the keys whose frame went out before more work
  Clock::duration after_frame{};           // the longest work after a frame

 private:
  std::vector<Key> lead_in_;
  int keys_ = 0;
  std::size_t next_lead_in_ = 0;
  int handed_ = 0;
  std::optional<Clock::time_point> handed_at_, shown_at_;
};

// The floor of a compaction: a file as large as the compacted journal
// written with one write, flushed, renamed over another and the directory
// flushed, with plain system calls.
std::chrono::steady_clock::duration RewriteFloor(std::size_t size) {
  const Bytes bytes(size, 5);
  const auto start = std::chrono::steady_clock::now();
  int handle = ::open("FLOOR.TMP", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) Fail("FLOOR.TMP");
  if (::write(handle, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    Fail("write");
  }
  if (::fsync(handle) < 0) Fail("fsync");
  ::close(handle);
  if (::rename("FLOOR.TMP", "FLOOR.JNL") < 0) Fail("rename");
  int directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0 || ::fsync(directory) < 0) Fail("fsync .");
  ::close(directory);
  return std::chrono::steady_clock::now() - start;
}

// 40 brush keys over a journal that the 20th or so takes past its size, on
// the world's last map. One iteration is one run of the program with the
// files laid down anew (untimed); its time is the key that compacts the
// journal, to its frame. The counters give the median key, that key and its
// ratio to the median, the first key of the run, the slowest (a flush that
// the disk made wait, as often as not), the work done after that key's
// frame (the compaction), and the floor of that compaction.
void KeysWithAFullJournal(benchmark::State& state) {
  using Micros = std::chrono::duration<double, std::micro>;
  double median_sum = 0, max_sum = 0, after_sum = 0, floor_sum = 0, first_sum = 0;
  double compacting_sum = 0;
  for (auto _ : state) {
    WorkDirectory directory;
    PrepareWorld(MapCount(state));
    WriteFile("JOURNAL.DAT", FullJournal(MapCount(state)));
    // On the disk before the run, so that the first key's flushes are its
    // own and not the write-back of the files just laid down.
    for (const char* name : {"WORLD.DAT", "MAP.DAT", "JOURNAL.DAT"}) {
      const int handle = ::open(name, O_RDONLY | O_CLOEXEC);
      if (handle < 0 || ::fsync(handle) < 0) Fail(name);
      ::close(handle);
    }
    FrameClock keys(OpenLastMap(MapCount(state)), 40);
    try {
      RunProgram(keys);
    } catch (const BenchmarkDone&) {
    } catch (const ProgramExit& end) {
      std::fprintf(stderr, "the program ended with %d: %s", end.code, end.report.c_str());
      std::abort();
    }
    if (std::filesystem::file_size("JOURNAL.DAT") > (std::uintmax_t{4} << 20)) {
      state.SkipWithError("the journal was not compacted");
      return;
    }
    if (keys.shown_early.size() != 1) {
      state.SkipWithError("not one key's frame shown before the compaction");
      return;
    }
    std::vector<FrameClock::Clock::duration> sorted = keys.latencies;
    std::sort(sorted.begin(), sorted.end());
    const double median = Micros(sorted[sorted.size() / 2]).count();
    const double slowest = Micros(sorted.back()).count();
    median_sum += median;
    max_sum += slowest;
    first_sum += Micros(keys.latencies.front()).count();
    compacting_sum += Micros(keys.latencies[keys.shown_early.front()]).count();
    after_sum += Micros(keys.after_frame).count();
    floor_sum += Micros(RewriteFloor(std::filesystem::file_size("JOURNAL.DAT"))).count();
    state.SetIterationTime(Micros(keys.latencies[keys.shown_early.front()]).count() / 1e6);
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["median_key_us"] = median_sum / runs;
  state.counters["max_key_us"] = max_sum / runs;
  state.counters["first_key_us"] = first_sum / runs;
  state.counters["compacting_key_us"] = compacting_sum / runs;
  state.counters["compacting_over_median"] = compacting_sum / median_sum;
  state.counters["after_frame_us"] = after_sum / runs;
  state.counters["rewrite_floor_us"] = floor_sum / runs;
}

/*** Start-up ***/

// The program itself, built beside this benchmark: build/PRESET/olmedit.
std::string ProgramPath() {
  return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "olmedit")
      .string();
}

// A kB figure of /proc/PID/status, such as VmHWM.
long StatusKilobytes(pid_t pid, const std::string& field) {
  std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (status == nullptr) Fail("status");
  char line[256];
  long value = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, (field + ":").c_str(), field.size() + 1) == 0) {
      value = std::strtol(line + field.size() + 1, nullptr, 10);
    }
  }
  std::fclose(status);
  return value;
}

// The last words of the about screen, the first frame: once they have come
// through the terminal, the whole frame has (it goes out in one write).
constexpr std::string_view kFirstFrameEnds = "text-mode adventure";

// One start of the real olmedit in the working directory, on a terminal of
// 80 by 25 that answers as xterm does: the time from the fork to the first
// frame's last bytes, and the
// peak resident memory of the process by then, in kB. It waits for a key
// then, so the peak is that of the start; it is killed after.
struct StartFigures {
  std::chrono::steady_clock::duration to_first_frame{};
  long peak_kb = 0;
};
StartFigures StartOnce(const std::string& program) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0) Fail("posix_openpt");
  const std::string terminal = ::ptsname(master);
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) Fail("fork");
  if (child == 0) {
    ::setsid();
    const int slave = ::open(terminal.c_str(), O_RDWR);  // the controlling terminal
    if (slave < 0) ::_exit(126);
    const winsize size{25, 80, 0, 0};
    ::ioctl(slave, TIOCSWINSZ, &size);
    for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
    if (slave > 2) ::close(slave);
    char term[] = "TERM=xterm-256color", locale[] = "LC_ALL=C.UTF-8";
    char* environment[] = {term, locale, nullptr};
    char* arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execve(program.c_str(), arguments, environment);
    ::_exit(127);
  }
  std::string seen;
  bool answered = false;
  StartFigures figures;
  const auto give_up = start + std::chrono::seconds(20);
  while (seen.find(kFirstFrameEnds) == std::string::npos) {
    pollfd ready{master, POLLIN, 0};
    if (std::chrono::steady_clock::now() > give_up || ::poll(&ready, 1, 1000) < 0) break;
    char chunk[65536];
    const ssize_t got = ::read(master, chunk, sizeof chunk);
    if (got <= 0) break;
    seen.append(chunk, static_cast<std::size_t>(got));
    // A terminal answers the question of its device attributes at once,
    // which ends the take-over's wait for answers.
    if (!answered && seen.find("\x1b[c") != std::string::npos) {
      const std::string_view attributes = "\x1b[?62;22c";
      if (::write(master, attributes.data(), attributes.size()) < 0) Fail("write");
      answered = true;
    }
  }
  figures.to_first_frame = std::chrono::steady_clock::now() - start;
  const bool shown = seen.find(kFirstFrameEnds) != std::string::npos;
  if (shown) figures.peak_kb = StatusKilobytes(child, "VmHWM");
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(master);
  if (!shown) figures.peak_kb = 0;
  return figures;
}

// The start of the program on a world of n maps, with no journal (0) or
// with a full one (1), the journal of KeysWithAFullJournal some keys short
// of its compaction: its time is from the fork to the first frame, the
// about screen; counters: the peak resident memory by then (peak_kb) and
// the journal's size. Nothing is changed, so the files serve every start.
void StartUp(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  const bool with_journal = state.range(1) != 0;
  if (with_journal) WriteFile("JOURNAL.DAT", FullJournal(MapCount(state)));
  const std::string program = ProgramPath();
  long peak_sum = 0;
  for (auto _ : state) {
    const StartFigures figures = StartOnce(program);
    if (figures.peak_kb <= 0) {
      state.SkipWithError("the program showed no first frame");
      return;
    }
    peak_sum += figures.peak_kb;
    state.SetIterationTime(std::chrono::duration<double>(figures.to_first_frame).count());
  }
  state.counters["peak_kb"] =
      static_cast<double>(peak_sum) / static_cast<double>(state.iterations());
  state.counters["journal_bytes"] =
      with_journal ? static_cast<double>(std::filesystem::file_size("JOURNAL.DAT")) : 0;
}

// The floor of a start with a full journal: the journal of StartUp read
// with one read into one buffer and its checksum taken, as the least any
// check of every entry must do.
void ReadAndCheckJournalFloor(benchmark::State& state) {
  WorkDirectory directory;
  const Bytes journal = FullJournal(MapCount(state));
  WriteFile("JOURNAL.DAT", journal);
  Bytes buffer(journal.size());
  for (auto _ : state) {
    ReadWhole("JOURNAL.DAT", buffer);
    benchmark::DoNotOptimize(journal::Checksum(buffer));
  }
}

// Enter on the world screen: the map editor opens and draws the whole map.
void OpenMapEditor(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  TimedKeys keys(state, GoTo(PlaceOf(MapCount(state))),
                 {{Char(character::kEnter), Timing::Starts}, {Char('q'), Timing::Untimed}});
  RunTimed(state, keys, WorldStatus(MapCount(state)));
}

// q in the map editor: the world screen is drawn again with its footer.
void DrawWorldScreen(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  TimedKeys keys(state, OpenLastMap(MapCount(state)),
                 {{Char('q'), Timing::Starts}, {Char(character::kEnter), Timing::Untimed}});
  RunTimed(state, keys, EditorStatus(MapCount(state)));
}

// Enter on an empty position: the world's count-th map is made, appended to
// the maps before it (or, for the first, in a new MAP.DAT). Between the
// iterations the files go back to count - 1 maps, off the clock.
void CreateMap(benchmark::State& state) {
  WorkDirectory directory;
  const int before = MapCount(state) - 1;
  PrepareWorld(before);
  const Bytes world = WorldWithMaps(before);
  const auto kept = static_cast<off_t>(before) * static_cast<off_t>(kMapRecordSize);
  CopyFloor floor(MapCount(state));  // of the maps the append leaves
  floor.Run();
  TimedKeys keys(state, GoTo(PlaceOf(MapCount(state))), {{Char(character::kEnter)}}, [&] {
    WriteFile("WORLD.DAT", world);
    if (before == 0) {
      std::filesystem::remove("MAP.DAT");
    } else if (::truncate("MAP.DAT", kept) < 0) {
      Fail("truncate");
    }
    floor.Run();
  });
  RunTimed(state, keys, WorldStatus(MapCount(state)));
  floor.Report(state);
}

// The screen info dialog from i to its last field: the map drawn, one edit
// transaction kept open while the four fields are typed, then committed.
void ScreenInfoCommit(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  std::vector<TimedKey> cycle{{Char('i')}};
  for (int field = 0; field < 4; ++field)
    cycle.push_back({Char(character::kEnter), Timing::Continues});
  CopyFloor floor(MapCount(state));
  floor.Run();
  TimedKeys keys(state, OpenLastMap(MapCount(state)), cycle, [&] { floor.Run(); });
  RunTimed(state, keys, EditorStatus(MapCount(state)));
  floor.Report(state);
}

// A whole-map change of the last map, all grass before each iteration (off
// the clock), with the copy buffer as at start: black, blank and solid.
void WholeMapChange(benchmark::State& state, std::vector<TimedKey> cycle) {
  WorkDirectory directory;
  const Bytes maps = MapFileWithGrassLast(MapCount(state));
  WriteFile("WORLD.DAT", WorldWithMaps(MapCount(state)));
  WriteFile("MAP.DAT", maps);
  CopyFloor floor(MapCount(state));
  floor.Run();
  TimedKeys keys(state, OpenLastMap(MapCount(state)), std::move(cycle), [&] {
    WriteFile("MAP.DAT", maps);
    floor.Run();
  });
  RunTimed(state, keys, EditorStatus(MapCount(state)));
  floor.Report(state);
}

// S answered with y: every cell stamped with the copy buffer, the map drawn.
void StampAll(benchmark::State& state) {
  WholeMapChange(state, {{Char('S')}, {Char('y'), Timing::Continues}});
}

// F on a map of one kind of cell: the flood reaches all 1600 cells.
void FloodFillWholeMap(benchmark::State& state) { WholeMapChange(state, {{Char('F')}}); }

// E on a map of one kind of cell: every cell replaced.
void ReplaceWholeMap(benchmark::State& state) { WholeMapChange(state, {{Char('E')}}); }

// o on the world screen, twice: the overview drawn, every map read for its
// miniature (the second o, back to the plain grid, untimed).
void DrawOverview(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  TimedKeys keys(state, GoTo(PlaceOf(MapCount(state))),
                 {{Char('o'), Timing::Starts}, {Char('o'), Timing::Untimed}});
  RunTimed(state, keys, WorldStatus(MapCount(state)));
}

// q in the map editor on the last map, with the overview on, after a
// one-cell edit of that map (w and g in turn, untimed, as is Enter back to
// the map): the grid drawn again, the edited map's miniature brought up to
// date.
void ReturnToOverview(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  std::vector<Key> lead_in = GoTo(PlaceOf(MapCount(state)));
  lead_in.push_back(Char('o'));
  lead_in.push_back(Char(character::kEnter));
  lead_in.push_back(Char('w'));
  TimedKeys keys(state, lead_in,
                 {{Char('q'), Timing::Starts},
                  {Char(character::kEnter), Timing::Untimed},
                  {Char('g'), Timing::Untimed},
                  {Char('q'), Timing::Starts},
                  {Char(character::kEnter), Timing::Untimed},
                  {Char('w'), Timing::Untimed}});
  RunTimed(state, keys, EditorStatus(MapCount(state)));
}

// An arrow on the world screen with the overview on: the status line, and
// on row 22 the name of the map under the cursor, read from its record.
void OverviewCursorMove(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  std::vector<Key> lead_in = GoTo(PlaceOf(MapCount(state)));
  lead_in.push_back(Char('o'));
  TimedKeys keys(state, lead_in, {{Extended(scan::kDown)}, {Extended(scan::kUp)}});
  RunTimed(state, keys, "Y:  ");
}

// W in the map editor: every map of the world read for its warps. The maps
// have none, so row 22 says so and no box waits.
void ListWarpsHere(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  TimedKeys keys(state, OpenLastMap(MapCount(state)), {{Char('W')}});
  RunTimed(state, keys, EditorStatus(MapCount(state)));
}

/*** The floors of the reads: the same bytes with plain system calls ***/

// Reads one record of a file into buffer.
void ReadOneRecord(const char* name, std::size_t size, off_t offset, Bytes& buffer) {
  int handle = ::open(name, O_RDONLY | O_CLOEXEC);
  if (handle < 0) Fail(name);
  if (::lseek(handle, offset, SEEK_SET) < 0) Fail("lseek");
  if (::read(handle, buffer.data(), size) != static_cast<ssize_t>(size)) Fail(name);
  ::close(handle);
  benchmark::DoNotOptimize(buffer.data());
}

// What a key that draws the last map must read: WORLD.DAT and one record.
void ReadWorldAndMapFloor(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  Bytes buffer(kMapRecordSize);
  const auto last = static_cast<off_t>(MapCount(state) - 1) * static_cast<off_t>(kMapRecordSize);
  for (auto _ : state) {
    ReadOneRecord("WORLD.DAT", kWorldRecordSize, 0, buffer);
    ReadOneRecord("MAP.DAT", kMapRecordSize, last, buffer);
  }
}

// What drawing the world screen must read: WORLD.DAT.
void ReadWorldFloor(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  Bytes buffer(kWorldRecordSize);
  for (auto _ : state) ReadWhole("WORLD.DAT", buffer);
}

// What a key that looks at every map must read: WORLD.DAT and all of MAP.DAT.
void ReadWorldAndAllMapsFloor(benchmark::State& state) {
  WorkDirectory directory;
  PrepareWorld(MapCount(state));
  Bytes world(kWorldRecordSize);
  Bytes maps(static_cast<std::size_t>(MapCount(state)) * kMapRecordSize);
  for (auto _ : state) {
    ReadWhole("WORLD.DAT", world);
    ReadWhole("MAP.DAT", maps);
  }
}

// The sizes measured: the edited map is the last of this many.
void WorldSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Arg(1)->Arg(100)->Arg(1600)->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(CursorMove)->Apply(WorldSizes);
BENCHMARK(OpenMapEditor)->Apply(WorldSizes);
BENCHMARK(ReadWorldAndMapFloor)->Apply(WorldSizes);
BENCHMARK(DrawWorldScreen)->Apply(WorldSizes);
BENCHMARK(ReadWorldFloor)->Apply(WorldSizes);
BENCHMARK(CellEdit)->Apply(WorldSizes);
BENCHMARK(CellEditBytes)->Arg(1600)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(TypedAheadEdits)->Arg(1)->Arg(1600)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OneByOneEdits)->Arg(1)->Arg(1600)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(KeysWithAFullJournal)
    ->Arg(1600)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(StartUp)->Args({1600, 0})->Args({1600, 1})->UseManualTime()->Iterations(20)->Unit(
    benchmark::kMicrosecond);
BENCHMARK(ReadAndCheckJournalFloor)->Arg(1600)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ScreenInfoCommit)->Apply(WorldSizes);
BENCHMARK(CreateMap)->Apply(WorldSizes);
BENCHMARK(StampAll)->Apply(WorldSizes);
BENCHMARK(FloodFillWholeMap)->Apply(WorldSizes);
BENCHMARK(ReplaceWholeMap)->Apply(WorldSizes);
BENCHMARK(DrawOverview)->Apply(WorldSizes);
BENCHMARK(ReturnToOverview)->Apply(WorldSizes);
BENCHMARK(OverviewCursorMove)->Apply(WorldSizes);
BENCHMARK(ListWarpsHere)->Apply(WorldSizes);
BENCHMARK(ReadWorldAndAllMapsFloor)->Apply(WorldSizes);

/*** The summary ***/

// Each key and the floor it is held against: another benchmark, or none
// for the keys that measure their floor beside them (CopyFloor).
struct Pairing {
  const char* key;
  const char* floor;
};
constexpr Pairing kPairings[] = {
    {"CursorMove", "ReadWorldAndMapFloor"},
    {"OpenMapEditor", "ReadWorldAndMapFloor"},
    {"DrawWorldScreen", "ReadWorldFloor"},
    {"CellEdit", nullptr},
    {"ScreenInfoCommit", nullptr},
    {"CreateMap", nullptr},
    {"StampAll", nullptr},
    {"FloodFillWholeMap", nullptr},
    {"ReplaceWholeMap", nullptr},
    {"DrawOverview", "ReadWorldAndAllMapsFloor"},
    {"ReturnToOverview", "ReadWorldAndMapFloor"},
    {"OverviewCursorMove", "ReadWorldAndMapFloor"},
    {"ListWarpsHere", "ReadWorldAndAllMapsFloor"},
};
constexpr int kSizes[] = {1, 100, 1600};

// One benchmark's figures as the summary takes them.
struct Figures {
  double micros = 0;    // real time an iteration
  double floor_us = 0;  // the floor measured beside it, if any
  std::map<std::string, double> counters;
};

// The console report as usual, and each benchmark's figures kept for the
// summary: the median when there are repetitions, else the one run.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (median || (run.run_type == Run::RT_Iteration && !medians_.contains(name))) {
        if (median) medians_.insert(name);
        Figures& figures = figures_[name];
        figures.micros = run.GetAdjustedRealTime();  // in the benchmarks' unit, microseconds
        const auto floor = run.counters.find("floor_us");
        if (floor != run.counters.end()) figures.floor_us = floor->second.value;
        for (const auto& [counter, value] : run.counters) figures.counters[counter] = value.value;
      }
    }
  }

  void PrintSummary() const {
    std::printf("\n%-18s %6s %12s %12s %8s\n", "key", "maps", "ours (us)", "floor (us)", "ratio");
    for (const Pairing& pairing : kPairings) {
      for (int size : kSizes) {
        const Figures ours = Of(pairing.key, size);
        const double floor = pairing.floor ? Of(pairing.floor, size).micros : ours.floor_us;
        if (ours.micros <= 0 || floor <= 0) continue;
        std::printf("%-18s %6d %12.1f %12.1f %8.2f\n", pairing.key, size, ours.micros, floor,
                    ours.micros / floor);
      }
    }
    for (int size : kSizes) {
      const double stamp = Of("StampAll", size).micros;
      const double flood = Of("FloodFillWholeMap", size).micros;
      if (stamp > 0 && flood > 0) {
        std::printf("FloodFillWholeMap / StampAll at %d maps: %.2f\n", size, flood / stamp);
      }
    }
    PrintJournalSummary();
    const double move_small = Of("CursorMove", 1).micros;
    const double move_large = Of("CursorMove", 1600).micros;
    if (move_small > 0 && move_large > 0) {
      std::printf("\nCursorMove at 1600 maps / at 1 map: %.2f\n", move_large / move_small);
    }
  }

 private:
  // The goals of a change in place: against the journal floor, against the
  // same edit at one map, the bytes it sends to the disk, 100 keys typed ahead.
  void PrintJournalSummary() const {
    std::printf("\n%-18s %6s %12s %16s %8s\n", "key", "maps", "ours (us)", "journal floor",
                "ratio");
    for (int size : kSizes) {
      const Figures edit = Of("CellEdit", size);
      const auto floor = edit.counters.find("journal_floor_us");
      if (edit.micros <= 0 || floor == edit.counters.end() || floor->second <= 0) continue;
      std::printf("%-18s %6d %12.1f %16.1f %8.2f\n", "CellEdit", size, edit.micros, floor->second,
                  edit.micros / floor->second);
    }
    const double edit_small = Of("CellEdit", 1).micros;
    const double edit_large = Of("CellEdit", 1600).micros;
    if (edit_small > 0 && edit_large > 0) {
      std::printf("CellEdit at 1600 maps / at 1 map: %.2f\n", edit_large / edit_small);
    }
    const Figures bytes = Of("CellEditBytes", 1600);
    if (bytes.counters.contains("disk_bytes")) {
      std::printf("CellEdit at 1600 maps: %.0f bytes to the disk, %.0f bytes of journal\n",
                  bytes.counters.at("disk_bytes"), bytes.counters.at("journal_bytes"));
    }
    for (int size : {1, 1600}) {
      const Figures burst = Of("TypedAheadEdits", size);
      const double one_by_one = Of("OneByOneEdits", size).micros;
      const auto floor = burst.counters.find("group_floor_us");
      if (burst.micros <= 0 || floor == burst.counters.end() || floor->second <= 0) continue;
      std::printf(
          "100 edits typed ahead at %d maps: %.2f ms, one grouped commit's floor %.2f ms, "
          "ratio %.2f; one by one %.1f ms\n",
          size, burst.micros, floor->second / 1000, burst.micros * 1000 / floor->second,
          one_by_one);  // these two run in milliseconds
    }
    PrintStartUpSummary();
  }

  // A start with a full journal against one without, in time to the first
  // frame and in peak memory, and against reading and checking the journal.
  void PrintStartUpSummary() const {
    const auto found = [this](const std::string& name) {
      auto figures = figures_.find(name);
      return figures == figures_.end() ? Figures{} : figures->second;
    };
    const Figures without = found("StartUp/1600/0/iterations:20/manual_time");
    const Figures with = found("StartUp/1600/1/iterations:20/manual_time");
    const Figures floor = found("ReadAndCheckJournalFloor/1600/real_time");
    if (without.micros <= 0 || with.micros <= 0) return;
    std::printf(
        "\nstart-up at 1600 maps, to the first frame: %.2f ms with a full journal, %.2f ms "
        "without, ratio %.2f",
        with.micros / 1000, without.micros / 1000, with.micros / without.micros);
    if (floor.micros > 0) {
      std::printf("; reading and checking the journal %.2f ms, the journal's cost %.2f times it",
                  floor.micros / 1000, (with.micros - without.micros) / floor.micros);
    }
    const double peak_with = with.counters.count("peak_kb") ? with.counters.at("peak_kb") : 0;
    const double peak_without =
        without.counters.count("peak_kb") ? without.counters.at("peak_kb") : 0;
    if (peak_with > 0 && peak_without > 0) {
      std::printf("\npeak memory: %.1f MB with a full journal, %.1f MB without, ratio %.2f\n",
                  peak_with / 1024, peak_without / 1024, peak_with / peak_without);
    }
  }

  Figures Of(const std::string& function, int size) const {
    auto found = figures_.find(function + "/" + std::to_string(size) + "/real_time");
    return found == figures_.end() ? Figures{} : found->second;
  }

  std::map<std::string, Figures> figures_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // In colour on a terminal only, so that a report sent to a file reads plainly.
  SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Defaults
                                                 : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  benchmark::Shutdown();
  return 0;
}
