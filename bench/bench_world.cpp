/*
 * Builds a world on disk whose bytes depend only on the number of maps asked for, so runs with the
 * same count work on identical input. WriteBenchWorld first writes the grid of map numbers, then
 * encodes one BenchMap after another into the map file. Failed system calls end in an exception
 * carrying errno.
 */
#include "bench/bench_world.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "format/world_grid.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void WriteAll(int handle, const std::vector<char>& bytes, const std::string& name) {
  if (::write(handle, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail(name);
}

}  // namespace

MapRecord BenchMap(int number) {
  MapRecord map;
  map.cells.fill(kGrassCell);
  // Runs from 0 to 16, so the lake and gate positions repeat every 17 maps.
  int shift = number % 17;
  for (int x = 1; x <= kMapColumns; ++x) {
    for (int y = 1; y <= kMapRows; ++y) {
      int dx = x - 20 - shift, dy = y - 12;
      // An ellipse reaching 9 columns and 4 rows from its centre: rows 8 to 16, clear of the wall
      // and the trees.
      if (dx * dx + 4 * dy * dy < 90) map.Cell(x, y) = {9, 1, 219, 1};     // water
      if (y == 4 && x != 40 + shift / 2) map.Cell(x, y) = {7, 6, 178, 1};  // wall
      if (y == 17 && x % 3 == 0) map.Cell(x, y) = {2, 2, 6, 1};            // trees
    }
  }
  std::string sign = "Welcome to map " + std::to_string(number);
  for (std::size_t i = 0; i < sign.size(); ++i) {
    map.Cell(50 + static_cast<int>(i), 8) = {14, 4, static_cast<std::uint8_t>(sign[i]), 1};
  }
  // Map 1 leads to 2 and map 1600 back to 1; map 1601 also leads to 2, so the target always has a
  // world position.
  auto next = static_cast<std::int16_t>(number % 1600 + 1);
  map.hotspots[0] = {40, 20, 40, 2, next, {}, {}};
  map.hotspots[1] = {60, 9, 0, 0, 0, {}, {}};
  map.hotspots[1].script_file.Set("TOWN.ZEB");
  map.hotspots[1].script_name.Set("GREET");
  map.name.Set("Fields of map " + std::to_string(number));
  return map;
}

void WriteBenchWorld(const std::filesystem::path& directory, int maps) {
  std::filesystem::create_directories(directory);
  std::vector<char> world(kWorldRecordSize);
  for (int number = 1; number <= std::min(maps, kWorldColumns * kWorldRows); ++number) {
    auto at = static_cast<std::size_t>(number - 1);
    // Low byte first: 1600 is stored as 0x40, 0x06. Positions past the last map stay 0.
    world[at * 2] = static_cast<char>(number & 0xFF);
    world[at * 2 + 1] = static_cast<char>(number >> 8);
  }
  const std::string world_name = directory / "WORLD.DAT";
  const std::string maps_name = directory / "MAP.DAT";
  int handle = ::open(world_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) Fail(world_name);
  WriteAll(handle, world, world_name);
  if (::fsync(handle) < 0 || ::close(handle) < 0) Fail(world_name);
  handle = ::open(maps_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (handle < 0) Fail(maps_name);
  // A few hundred records a write: a world of 65,535 maps is 444 MB.
  constexpr int kRecordsAWrite = 256;
  std::vector<char> records;
  for (int number = 1; number <= maps; ++number) {
    MapBytes bytes;
    EncodeMapRecord(BenchMap(number), bytes);
    records.insert(records.end(), bytes.begin(), bytes.end());
    // The second test writes the last, partly filled batch: 1600 maps make six writes of 256 and
    // one of 64.
    if (number % kRecordsAWrite == 0 || number == maps) {
      WriteAll(handle, records, maps_name);
      records.clear();
    }
  }
  if (::fsync(handle) < 0 || ::close(handle) < 0) Fail(maps_name);
}
