// check: what in a world would stop the editor, lose a map, or send the
// player nowhere. It reads the world a block of maps at a time and reports;
// it never repairs.
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "atlas/in_order.h"
#include "commands/commands.h"
#include "format/cp437.h"
#include "format/script_names.h"
#include "format/utf8.h"

namespace {

using Place = Problem::Place;

// Problems gathered and handed on in order: stable, so that problems at one
// place keep the order they were found in.
class ProblemList {
 public:
  void File(Place place, std::string code, std::string text) {
    problems_.push_back({place, 0, 0, 0, std::move(code), std::move(text), ""});
  }
  void AtPosition(int x, int y, std::string code, std::string text) {
    problems_.push_back({Place::World, 0, x, y, std::move(code), std::move(text), ""});
  }
  void OnMap(int map, int x, int y, std::string code, std::string text) {
    problems_.push_back({Place::Map, map, x, y, std::move(code), std::move(text), ""});
  }
  void ScriptFileMissing(int map, int x, int y, const std::string& file, std::string text) {
    problems_.push_back({Place::Map, map, x, y, "script-file-missing", std::move(text), file});
  }
  // The problems sorted, and the list left empty.
  std::vector<Problem> Take() {
    std::stable_sort(problems_.begin(), problems_.end(), [](const Problem& a, const Problem& b) {
      return std::tie(a.place, a.map, a.x, a.y) < std::tie(b.place, b.map, b.x, b.y);
    });
    return std::move(problems_);
  }
  void HandOn(const std::function<void(const Problem&)>& report) {
    for (const Problem& problem : Take()) report(problem);
    problems_.clear();
  }

 private:
  std::vector<Problem> problems_;
};

std::string MapsInFile(const WorldOutline& world) {
  if (!world.has_map_file) return "there is no MAP.DAT";
  return "MAP.DAT holds " + std::to_string(world.map_count) +
         (world.map_count == 1 ? " map" : " maps");
}

// Where each map number stands in the world, positions in file order.
using Positions = std::map<int, std::vector<std::pair<int, int>>>;

// Position 0 means no map and is left out, but negative numbers are kept as keys for
// CheckPositions to report. The inner loop over y makes the first place of each number the
// earliest in the file.
Positions PositionsOfMaps(const WorldGrid& grid) {
  Positions positions;
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) {
      if (grid.At(x, y) != 0) positions[grid.At(x, y)].emplace_back(x, y);
    }
  }
  return positions;
}

void CheckFiles(const WorldOutline& world, ProblemList& problems) {
  const std::size_t world_bytes = world.world_file_bytes + world.world_trailing.size();
  if (world.world_file_bytes < kWorldRecordSize) {
    problems.File(Place::WorldFile, "short-world-file",
                  std::to_string(world_bytes) + " bytes, not 3200: the editor cannot read it");
  } else if (!world.world_trailing.empty()) {
    problems.File(
        Place::WorldFile, "long-world-file",
        std::to_string(world_bytes) + " bytes, not 3200: the bytes past 3200 are ignored");
  }
  if (world.LastMapIsPartial()) {
    problems.File(Place::MapFile, "partial-record",
                  "not a whole number of 6779-byte records: map " +
                      std::to_string(world.map_count) + " is cut off after " +
                      std::to_string(world.last_record_bytes) + " bytes");
  }
  if (world.map_count > kHighestMapNumber) {
    const std::string count = std::to_string(world.map_count);
    problems.File(Place::MapFile, "maps-past-highest-number",
                  "holds " + count + " maps, more than the " + std::to_string(kHighestMapNumber) +
                      " that a map number can name: maps " + std::to_string(kHighestMapNumber + 1) +
                      " to " + count + " are out of reach and not checked");
  }
}

void CheckPositions(const WorldOutline& world, const Positions& positions, ProblemList& problems) {
  for (const auto& [number, places] : positions) {
    for (std::size_t i = 0; i < places.size(); ++i) {
      const auto [x, y] = places[i];
      if (number < 0) {
        problems.AtPosition(x, y, "negative-map-number",
                            "map number " + std::to_string(number) + " is below 0");
      } else if (number > world.map_count) {
        problems.AtPosition(x, y, "map-past-end",
                            "map " + std::to_string(number) + " is past the end of MAP.DAT (" +
                                MapsInFile(world) + ")");
      }
      if (i > 0) {
        problems.AtPosition(x, y, "map-named-twice",
                            "map " + std::to_string(number) + " is also at " +
                                PositionText(places[0].first, places[0].second));
      }
    }
  }
}

// Cells count from 1 and both ends belong to the map, so (80,20) is inside and (0,5) is not.
bool InMap(int x, int y) { return x >= 1 && x <= kMapColumns && y >= 1 && y <= kMapRows; }

// A warp's destination: on a map there is, on the map, not on a solid cell.
void CheckWarp(const WorldSource& world, const Positions& positions, int number, int slot,
               const Hotspot& hotspot, ProblemList& problems) {
  const int x = hotspot.x, y = hotspot.y;
  const int target = hotspot.destination_map;
  const int to_x = hotspot.destination_x, to_y = hotspot.destination_y;
  const std::string warp = "hotspot " + std::to_string(slot) + " warps to " +
                           PositionText(to_x, to_y) + " of map " + std::to_string(target);
  if (!InMap(to_x, to_y)) {
    problems.OnMap(number, x, y, "warp-outside-map", warp + ", outside the map's 80 x 20 cells");
  }
  if (target < 1 || target > world.Outline().map_count) {
    problems.OnMap(number, x, y, "warp-past-end",
                   warp + ", past the end of MAP.DAT (" + MapsInFile(world.Outline()) + ")");
    return;
  }
  if (!positions.contains(target)) {
    problems.OnMap(number, x, y, "warp-to-unplaced-map", warp + ", which no world position names");
  }
  if (InMap(to_x, to_y) && world.CellOf(target, to_x, to_y).solid != 0) {
    problems.OnMap(number, x, y, "warp-to-solid-cell", warp + ", a solid cell");
  }
}

// What the engine does with a hotspot: warp when its destination is set,
// run its script when the destination is all 0.
void CheckHotspot(const WorldSource& world, const Positions& positions, int number, int slot,
                  const Hotspot& hotspot, ProblemList& problems) {
  const int x = hotspot.x, y = hotspot.y;
  const std::string name = "hotspot " + std::to_string(slot);
  if (!InMap(x, y)) {
    problems.OnMap(number, x, y, "hotspot-outside-map", name + " is outside the map");
  }
  const bool map_set = hotspot.destination_map != 0;
  const bool place_set = hotspot.destination_x != 0 && hotspot.destination_y != 0;
  const bool place_zero = hotspot.destination_x == 0 && hotspot.destination_y == 0;
  if (!map_set && place_zero) {
    if (hotspot.script_name.Text().empty()) {
      problems.OnMap(number, x, y, "script-without-name", name + " runs a script but names none");
    }
  } else if (!map_set) {
    problems.OnMap(number, x, y, "warp-to-map-0",
                   name + " warps to " +
                       PositionText(hotspot.destination_x, hotspot.destination_y) + " of map 0");
  } else if (!place_set) {
    problems.OnMap(number, x, y, "half-warp",
                   name + " names map " + std::to_string(hotspot.destination_map) +
                       " but position " +
                       PositionText(hotspot.destination_x, hotspot.destination_y) +
                       ": neither a warp nor a script");
  } else {
    CheckWarp(world, positions, number, slot, hotspot, problems);
  }
}

// A name from the files as UTF-8: each byte its code page 437 character,
// so that no byte of a world reaches the terminal as a control.
std::string ShownName(const std::string& name) {
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte == 0) {
      shown += "\\x00";
    } else {
      AppendUtf8(shown, Cp437ToUnicode(byte));
    }
  }
  return shown;
}

// A script file is looked for only under a plain DOS file name; any other
// name reaches no file of the world's directory.
void CheckScriptFile(const ScriptFileThere& there, int number, int x, int y,
                     const std::string& what, const std::string& file, ProblemList& problems) {
  if (!there || file.empty()) return;
  const ScriptNameFault fault = FaultOfScriptName(file);
  if (fault == ScriptNameFault::None && there(file)) return;
  const std::string shown = ShownName(file);
  std::string text = what + shown + ", which is not in the world's directory";
  if (fault != ScriptNameFault::None) {
    text = what + shown + ", which is no file of the world's directory: the name " +
           std::string(ScriptNameFaultText(fault));
  }
  problems.ScriptFileMissing(number, x, y, shown, text);
}

void CheckMap(const WorldSource& world, const Positions& positions, int number,
              const MapRecord& map, ProblemList& problems, const ScriptFileThere& there) {
  if (!positions.contains(number)) {
    problems.OnMap(number, 0, 0, "map-not-in-world", "no world position names this map");
  }
  for (int slot = 1; slot <= kHotspotSlots; ++slot) {
    const Hotspot& hotspot = map.hotspots[static_cast<std::size_t>(slot - 1)];
    if (hotspot.x == 0 || hotspot.y == 0) continue;  // a free slot
    CheckHotspot(world, positions, number, slot, hotspot, problems);
    const bool runs_script =
        hotspot.destination_map == 0 && hotspot.destination_x == 0 && hotspot.destination_y == 0;
    if (runs_script) {
      CheckScriptFile(there, number, hotspot.x, hotspot.y,
                      "hotspot " + std::to_string(slot) + " runs a script in ",
                      hotspot.script_file.Text(), problems);
    }
    // The editor finds the highest slot on a cell; a lower one there is out of reach.
    for (int higher = slot + 1; higher <= kHotspotSlots; ++higher) {
      const Hotspot& other = map.hotspots[static_cast<std::size_t>(higher - 1)];
      if (other.x == hotspot.x && other.y == hotspot.y) {
        problems.OnMap(number, hotspot.x, hotspot.y, "hotspots-on-one-cell",
                       "hotspots " + std::to_string(slot) + " and " + std::to_string(higher) +
                           " are on one cell; only " + std::to_string(higher) + " is ever edited");
        break;
      }
    }
  }
  CheckScriptFile(there, number, 0, 0, "the random script is in ", map.script_file.Text(),
                  problems);
  if (!map.script_name.Text().empty() && map.odds <= 0) {
    problems.OnMap(number, 0, 0, "random-script-odds",
                   "the random script has odds " + std::to_string(map.odds) +
                       "; it runs with odds of 1 in a number of 1 or more");
  }
}

// Many maps name the same script file, and the maps are checked on several
// threads: each name is asked about once, one name at a time.
class ScriptFilesAsked {
 public:
  explicit ScriptFilesAsked(const ScriptFileThere& there) : there_(there) {}
  ScriptFileThere Asker() {
    if (!there_) return {};
    return [this](const std::string& name) {
      const std::lock_guard lock(mutex_);
      const auto found = answers_.find(name);
      if (found != answers_.end()) return found->second;
      const bool answer = there_(name);
      answers_.emplace(name, answer);
      return answer;
    };
  }

 private:
  const ScriptFileThere& there_;
  std::mutex mutex_;
  std::map<std::string, bool> answers_;
};

// Maps checked together, read with one read: enough to make a thread's
// share worth handing over, few enough that what is held stays small.
constexpr int kMapsABlock = 32;

}  // namespace

// The files' and the world's problems come first; then the maps', a block of
// maps at a time, each block checked on a worker and its problems handed on
// in the order of the maps.
void CheckWorld(const WorldSource& world, const std::function<void(const Problem&)>& report,
                const ScriptFileThere& script_file_there) {
  const WorldOutline& outline = world.Outline();
  const Positions positions = PositionsOfMaps(outline.grid);
  ProblemList problems;
  CheckFiles(outline, problems);
  CheckPositions(outline, positions, problems);
  problems.HandOn(report);
  const auto checked =
      static_cast<int>(std::min<std::int64_t>(outline.map_count, kHighestMapNumber));
  ScriptFilesAsked asked(script_file_there);
  const ScriptFileThere there = asked.Asker();
  const int blocks = (checked + kMapsABlock - 1) / kMapsABlock;
  const auto check_block = [&](int block) {
    const int first = (block - 1) * kMapsABlock + 1;
    // Each thread keeps its block of maps from one block to the next.
    thread_local std::vector<MapRecord> maps;
    maps.resize(static_cast<std::size_t>(std::min(kMapsABlock, checked - first + 1)));
    world.ReadMaps(first, maps);
    ProblemList found;
    for (std::size_t k = 0; k < maps.size(); ++k) {
      CheckMap(world, positions, first + static_cast<int>(k), maps[k], found, there);
    }
    return found.Take();
  };
  InOrder<std::vector<Problem>> checking(blocks, check_block, blocks > 1 ? ThreadsFor(blocks) : 0);
  for (int block = 1; block <= blocks; ++block) {
    for (const Problem& problem : checking.Take(block)) report(problem);
  }
}

std::string ProblemLine(const Problem& problem) {
  switch (problem.place) {
    case Place::WorldFile: return "WORLD.DAT: " + problem.text;
    case Place::MapFile: return "MAP.DAT: " + problem.text;
    case Place::World: return "world " + PositionText(problem.x, problem.y) + ": " + problem.text;
    case Place::Map: break;
  }
  const std::string map = "map " + std::to_string(problem.map);
  // Both must be 0 to drop the position, so a problem at (0,5) would still show it.
  if (problem.x == 0 && problem.y == 0) return map + ": " + problem.text;
  return map + " " + PositionText(problem.x, problem.y) + ": " + problem.text;
}
