// Fuzzes the whole program: each input makes a WORLD.DAT, a MAP.DAT and a key
// script, and the program runs on the scripted console in a directory of its
// own until it ends or the keys run out. At every key wait the cursor must be
// on the screen, the data files must be whole and no position the run changed
// may name a map that is not there; anything else stops the run.
//
// Input layout:
//   byte 0    how the files are made:
//               bits 0-1  WORLD.DAT: 0 or 1 shaped, 2 shaped then resized, 3 missing
//               bits 2-3  MAP.DAT: the same choices
//               bits 4-5  maps in the shaped files, 0 to 3
//   byte 1    length of the world part, byte 2 that of the map part
//   then      the world part, the map part, and the key script in what is left
//
// A shaped WORLD.DAT is 3200 bytes whose first positions, x-major, hold maps
// 1 to the count, so (1, 1) has map 1; a shaped MAP.DAT is that many grass
// maps. A part holds patches over its file: a 16-bit little-endian offset
// (taken modulo the file's size), a byte count n and n bytes. In the resized
// mode the patches follow a 16-bit length, and after them the file is cut or
// padded with zeros to that length (WORLD.DAT up to 3400 bytes, MAP.DAT up to
// four records).
//
// Key script, at most kMaxKeys keys: 0 and a byte is an extended key with that
// scan code, 3 is Ctrl-C, any other byte the key with that character code.
//
// A crash is found while the program's directory is the current one, so give
// -artifact_prefix as an absolute path.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "console/console.h"
#include "console/script.h"
#include "format/world_grid.h"
#include "session/world_session.h"
#include "state/exit.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxKeys = 200;  // keeps a run to a few milliseconds
constexpr std::size_t kMaxWorldBytes = 3400;
constexpr std::size_t kMaxMapBytes = 4 * kMapRecordSize;
constexpr const char* kDataFiles[] = {"WORLD.DAT", "MAP.DAT"};
// The journal goes with them, so that every input starts without a history.
constexpr const char* kTemporaryFiles[] = {"MAP.TMP", "MAP.$$$", "WORLD.TMP", "JOURNAL.DAT",
                                           "JOURNAL.TMP"};

std::string run_directory;  // made once per process; every run works in it
int home_directory = -1;    // the directory the fuzzer was started in

// Stops the run, so that libFuzzer keeps the input as a crash.
void Require(bool condition) {
  if (!condition) __builtin_trap();
}

enum class FileMode { Shaped, Resized, Missing };

FileMode ModeOf(unsigned bits) {
  switch (bits & 3) {
    case 2: return FileMode::Resized;
    case 3: return FileMode::Missing;
    default: return FileMode::Shaped;
  }
}

// Reads from the front of the input; past its end every read gives nothing.
struct Reader {
  std::span<const std::uint8_t> rest;

  std::size_t Left() const { return rest.size(); }
  std::uint8_t Byte() {
    if (rest.empty()) return 0;
    std::uint8_t byte = rest.front();
    rest = rest.subspan(1);
    return byte;
  }
  std::size_t Word() {
    std::size_t low = Byte();
    return low | (std::size_t{Byte()} << 8);
  }
  std::span<const std::uint8_t> Take(std::size_t count) {
    if (count > rest.size()) count = rest.size();
    std::span<const std::uint8_t> taken = rest.first(count);
    rest = rest.subspan(count);
    return taken;
  }
};

void ApplyPatches(Bytes& file, Reader part) {
  while (part.Left() > 0) {
    std::size_t offset = part.Word();
    std::span<const std::uint8_t> patch = part.Take(part.Byte());
    if (file.empty()) continue;
    offset %= file.size();
    for (std::size_t i = 0; i < patch.size() && offset + i < file.size(); ++i) {
      file[offset + i] = patch[i];
    }
  }
}

// The file's bytes, or nothing for a missing file.
std::optional<Bytes> BuildFile(FileMode mode, Bytes base, Reader part, std::size_t max_size) {
  if (mode == FileMode::Missing) return std::nullopt;
  std::size_t size = mode == FileMode::Resized ? part.Word() % (max_size + 1) : base.size();
  ApplyPatches(base, part);
  base.resize(size, 0);
  return base;
}

Bytes ShapedWorld(int maps) {
  Bytes world(kWorldRecordSize, 0);
  for (int k = 1; k <= maps; ++k)
    world[static_cast<std::size_t>(k - 1) * 2] = static_cast<std::uint8_t>(k);
  return world;
}

Bytes ShapedMaps(int maps) {
  MapRecord grass;
  grass.cells.fill(kGrassCell);
  MapBytes record;
  EncodeMapRecord(grass, record);
  Bytes file;
  for (int k = 0; k < maps; ++k) file.insert(file.end(), record.begin(), record.end());
  return file;
}

std::optional<Bytes> ReadWhole(const char* name) {
  int handle = ::open(name, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return std::nullopt;
  Bytes bytes;
  std::uint8_t block[65536];
  ssize_t got;
  while ((got = ::read(handle, block, sizeof block)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  ::close(handle);
  return bytes;
}

void WriteWhole(const char* name, const Bytes& bytes) {
  int handle = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Require(handle >= 0);
  Require(::write(handle, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::close(handle);
}

void RemoveRunFiles() {
  for (const char* name : kDataFiles) ::unlink(name);
  for (const char* name : kTemporaryFiles) ::unlink(name);
  // And the script files that Z and y made, under names from the input.
  if (DIR* directory = ::opendir(".")) {
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(directory);
    for (const std::string& name : names) ::unlink(name.c_str());
  }
}

// The directory is made once; the run files go when the process ends.
void MakeRunDirectory() {
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
  std::string pattern = std::string(base ? base : "/tmp") + "/olmedit-fuzz-XXXXXX";
  Require(::mkdtemp(pattern.data()) != nullptr);
  run_directory = pattern;
  home_directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Require(home_directory >= 0);
  std::atexit([] {
    if (::chdir(run_directory.c_str()) != 0) return;
    RemoveRunFiles();
    if (::fchdir(home_directory) == 0) ::rmdir(run_directory.c_str());
  });
}

// The program works in the run directory while one input runs; libFuzzer
// writes its corpus files from the directory it was started in.
struct InRunDirectory {
  InRunDirectory() { Require(::chdir(run_directory.c_str()) == 0); }
  ~InRunDirectory() { Require(::fchdir(home_directory) == 0); }
  InRunDirectory(const InRunDirectory&) = delete;
  InRunDirectory& operator=(const InRunDirectory&) = delete;
};

// What the files held before the run, to tell a file the run left alone.
struct Originals {
  std::optional<Bytes> world;
  std::optional<Bytes> maps;
};

std::optional<off_t> SizeOf(const char* name) {
  struct stat status {};
  if (::stat(name, &status) != 0) return std::nullopt;
  return status.st_size;
}

// WORLD.DAT is one whole record and MAP.DAT whole records, unless the run
// has left the file as it was given (a longer WORLD.DAT changes only in its
// record, in place); a file that was there is there still.
void CheckFiles(const Originals& originals) {
  std::optional<off_t> world_size = SizeOf("WORLD.DAT");
  Require(world_size || !originals.world);
  if (world_size && *world_size != static_cast<off_t>(kWorldRecordSize)) {
    const Bytes world = ReadWhole("WORLD.DAT").value_or(Bytes{});
    Require(originals.world && world.size() == originals.world->size());
    const auto record_end = static_cast<long>(std::min(world.size(), kWorldRecordSize));
    Require(world.size() > kWorldRecordSize || world == *originals.world);
    Require(
        std::equal(world.begin() + record_end, world.end(), originals.world->begin() + record_end));
  }
  std::optional<off_t> maps_size = SizeOf("MAP.DAT");
  Require(maps_size || !originals.maps);
  if (maps_size && *maps_size % static_cast<off_t>(kMapRecordSize) != 0) {
    Require(ReadWhole("MAP.DAT") == originals.maps);
  }
}

// The program ends by quitting (0, nothing printed), by Ctrl-C (255, "^C"),
// or with the run-time error report of a failed file step and its code.
void CheckEnd(const ProgramExit& end) {
  if (end.code == 0) {
    Require(end.report.empty());
  } else if (end.code == 255) {
    Require(end.report == "^C\n");
  } else {
    char start[32];  // then the address, "SSSS:OOOO", a full stop and a line break
    std::snprintf(start, sizeof start, "Runtime error %03d at ", end.code);
    Require(end.code > 0 && end.code < 255 && end.report.starts_with(start) &&
            end.report.size() == std::strlen(start) + 11 && end.report.ends_with(".\n"));
  }
}

// A position that the run changed names no map, a record of MAP.DAT, or a
// map that some position named at the start: the files given may name maps
// past the end of MAP.DAT, and such a map may be moved. Nothing the program
// does leaves a position naming a map that is not there otherwise.
void CheckNumbers(const Originals& originals) {
  const std::optional<Bytes> world = ReadWhole("WORLD.DAT");
  if (!world || world->size() < kWorldRecordSize) return;
  Bytes start = originals.world.value_or(Bytes{});
  start.resize(kWorldRecordSize, 0);
  const auto records =
      static_cast<int>(SizeOf("MAP.DAT").value_or(0) / static_cast<off_t>(kMapRecordSize));
  auto number_at = [](const Bytes& grid, std::size_t at) {
    return static_cast<std::int16_t>(grid[at] | (grid[at + 1] << 8));
  };
  for (std::size_t at = 0; at < kWorldRecordSize; at += 2) {
    const int number = number_at(*world, at);
    if (number == number_at(start, at) || (number >= 0 && number <= records)) continue;
    bool named_at_start = false;
    for (std::size_t k = 0; k < kWorldRecordSize && !named_at_start; k += 2)
      named_at_start = number_at(start, k) == number;
    Require(named_at_start);
  }
}

void CheckCursor() {
  const Screen& screen = TheScreen();
  Require(screen.column >= 1 && screen.column <= kScreenColumns);
  Require(screen.row >= 1 && screen.row <= kScreenRows);
}

// The script's keys, with the checks at every wait.
class CheckedKeys : public ScriptedKeys {
 public:
  explicit CheckedKeys(const Originals& originals) : originals_(originals) {}
  Event WaitForEvent(const Screen& screen) override {
    CheckCursor();
    CheckFiles(originals_);
    CheckNumbers(originals_);
    return ScriptedKeys::WaitForEvent(screen);
  }

 private:
  const Originals& originals_;
};

void AddKeys(CheckedKeys& keys, Reader script) {
  for (std::size_t count = 0; count < kMaxKeys && script.Left() > 0; ++count) {
    std::uint8_t byte = script.Byte();
    if (byte == character::kExtendedPrefix && script.Left() > 0) {
      keys.Extended(script.Byte());
    } else if (byte == character::kBreak) {
      keys.Break();
    } else {
      keys.Char(byte);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  MakeRunDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader input{std::span<const std::uint8_t>(data, size)};
  const unsigned flags = input.Byte();
  const int maps = static_cast<int>((flags >> 4) & 3);
  const std::size_t world_length = input.Byte();
  const std::size_t map_length = input.Byte();
  Reader world_part{input.Take(world_length)};
  Reader map_part{input.Take(map_length)};

  InRunDirectory in_run_directory;
  RemoveRunFiles();
  Originals originals;
  originals.world = BuildFile(ModeOf(flags), ShapedWorld(maps), world_part, kMaxWorldBytes);
  originals.maps = BuildFile(ModeOf(flags >> 2), ShapedMaps(maps), map_part, kMaxMapBytes);
  if (originals.world) WriteWhole("WORLD.DAT", *originals.world);
  if (originals.maps) WriteWhole("MAP.DAT", *originals.maps);

  CheckedKeys keys(originals);
  AddKeys(keys, input);
  try {
    RunProgram(keys);
  } catch (const ProgramExit& end) {
    CheckEnd(end);  // quitting, Ctrl-C or a file step that failed: all normal ends
  } catch (const KeysExhausted&) {
    // the script ended while the program waited for a key
  }
  CheckCursor();
  CheckFiles(originals);
  CheckNumbers(originals);
  return 0;
}
