// The overview's miniatures: counting a map's cells, and keeping every
// map's miniature up to date change by change.
#include "app/overview.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// How often each value of a byte occurs in a map, and the values seen, so
// that the counts are cleared for the next map without clearing them all.
// The most common value is kept as the counts grow: a count only grows, so
// the value that leads at the end, the lower on a tie, leads from the moment
// it reaches its last count.
struct Tally {
  std::array<std::uint16_t, 256> counts{};  // a map has 1600 cells
  std::array<std::uint8_t, 256> seen{};
  std::size_t seen_count = 0;
  std::uint8_t best = 0;

  void Add(std::uint8_t value, int length) {
    if (counts[value] == 0) seen[seen_count++] = value;
    counts[value] = static_cast<std::uint16_t>(counts[value] + length);
    if (counts[value] > counts[best] || (counts[value] == counts[best] && value < best)) {
      best = value;
    }
  }

  std::uint8_t TakeBest() {
    for (std::size_t k = 0; k < seen_count; ++k) counts[seen[k]] = 0;
    seen_count = 0;
    return std::exchange(best, std::uint8_t{0});
  }
};

// A map's three tallies, cleared again after each map counted with them.
struct MiniatureTallies {
  Tally foregrounds, backgrounds, glyphs;
};

constexpr std::size_t kColumnBytes = std::size_t{kMapRows} * 4;

// Two cells' fields in eight bytes, the solid flags left out, in the order
// the machine loads them.
constexpr std::uint64_t kFieldsOfTwoCells = std::bit_cast<std::uint64_t>(
    std::array<std::uint8_t, 8>{0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0});

// Sixteen bytes, four cells, as the machine compares them at once.
using Words = std::uint64_t __attribute__((vector_size(16)));
constexpr Words kFieldsOfFourCells{kFieldsOfTwoCells, kFieldsOfTwoCells};

Words Load(const std::uint8_t* at) {
  Words value{};
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A column's cells sixteen bytes at a time.
constexpr std::size_t kColumnWords = kColumnBytes / sizeof(Words);
static_assert(kColumnWords * sizeof(Words) == kColumnBytes);
using ColumnWords = std::array<Words, kColumnWords>;

void LoadColumn(const std::uint8_t* column, ColumnWords& words) {
  for (std::size_t k = 0; k < kColumnWords; ++k) words[k] = Load(column + k * sizeof(Words));
}

// Whether a column's cells have the fields of the column held, solid or not.
bool SameColumn(const std::uint8_t* column, const ColumnWords& held) {
  Words differ{};
  for (std::size_t k = 0; k < kColumnWords; ++k) {
    differ |= Load(column + k * sizeof(Words)) ^ held[k];
  }
  differ &= kFieldsOfFourCells;
  return (differ[0] | differ[1]) == 0;
}

bool SameCell(const std::uint8_t* one, const std::uint8_t* other) {
  return one[0] == other[0] && one[1] == other[1] && one[2] == other[2];
}

// The cells as the record holds them, column by column, four bytes a cell.
// Counted a run of like cells at a time, and a run of like columns at a
// time: most maps are large stretches of one ground, often whole columns
// alike, and a count bumped cell by cell waits on its last bump.
MapCell MiniatureOfCells(const std::uint8_t* cells, MiniatureTallies& tallies) {
  Tally& foregrounds = tallies.foregrounds;
  Tally& backgrounds = tallies.backgrounds;
  Tally& glyphs = tallies.glyphs;
  // The runs of the last column unlike the one before it, and how many
  // columns in a row have been like it.
  std::array<std::pair<const std::uint8_t*, int>, kMapRows> runs{};
  std::size_t run_count = 0;
  int columns = 0;
  const auto add_runs = [&] {
    for (std::size_t k = 0; k < run_count; ++k) {
      const auto& [cell, length] = runs[k];
      foregrounds.Add(cell[0], length * columns);
      backgrounds.Add(cell[1], length * columns);
      glyphs.Add(cell[2], length * columns);
    }
  };
  ColumnWords held{};  // the last column unlike the one before it
  for (int x = 0; x < kMapColumns; ++x) {
    const std::uint8_t* column = cells + static_cast<std::size_t>(x) * kColumnBytes;
    if (x > 0 && SameColumn(column, held)) {
      ++columns;
      continue;
    }
    add_runs();
    run_count = 0;
    for (std::size_t y = 0; y < std::size_t{kMapRows}; ++y) {
      const std::uint8_t* cell = column + y * 4;
      if (run_count > 0 && SameCell(cell, runs[run_count - 1].first)) {
        ++runs[run_count - 1].second;
      } else {
        runs[run_count++] = {cell, 1};
      }
    }
    columns = 1;
    LoadColumn(column, held);
  }
  add_runs();
  return MapCell{foregrounds.TakeBest(), backgrounds.TakeBest(), glyphs.TakeBest(), 0};
}

}  // namespace

MapCell MiniatureOf(const MapRecord& map) {
  // A cell is its four bytes, in the order the record holds them.
  static_assert(sizeof(MapCell) == 4);
  std::array<std::uint8_t, kMapCellsBytes> cells{};
  std::memcpy(cells.data(), map.cells.data(), cells.size());
  MiniatureTallies tallies;
  return MiniatureOfCells(cells.data(), tallies);
}

MapCell MiniatureOf(std::span<const std::uint8_t, kMapRecordSize> record) {
  MiniatureTallies tallies;
  return MiniatureOfCells(record.data(), tallies);  // the cells lead the record
}

namespace {

// Every map's miniature, MAP.DAT read once from its start.
std::vector<MapCell> ReadAllMiniatures(WorldSession& session) {
  std::vector<MapCell> miniatures;
  miniatures.reserve(static_cast<std::size_t>(session.MapCount()));
  MiniatureTallies tallies;
  session.ForEachMapRecord([&](int, std::span<const std::uint8_t, kMapRecordSize> record) {
    miniatures.push_back(MiniatureOfCells(record.data(), tallies));
  });
  return miniatures;
}

}  // namespace

// Past this many maps changed since the last drawing (a delete moves every
// map after it), reading MAP.DAT whole again costs less than map by map.
constexpr std::size_t kMostMapsReadOneByOne = 64;

struct KeptMiniatures::Kept {
  bool whole = false;               // miniatures holds every map as the files do, but changed
  std::vector<MapCell> miniatures;  // map k's at [k - 1]
  std::vector<int> changed;         // maps whose record a change wrote since
  bool count_changed = false;       // a change added or took away a record since

  void Hear(const WorldNews& news) {
    if (!whole) return;  // read whole at the next drawing anyway
    count_changed = count_changed || news.map_count_changed || news.made_map_file;
    for (const int number : news.maps) {
      if (std::find(changed.begin(), changed.end(), number) != changed.end()) continue;
      if (changed.size() == kMostMapsReadOneByOne) {
        Forget();
        return;
      }
      changed.push_back(number);
    }
  }

  void Forget() {
    whole = false;
    changed.clear();
    count_changed = false;
  }
};

KeptMiniatures::KeptMiniatures(WorldSession& session)
    : session_(session), kept_(std::make_shared<Kept>()) {
  // The session may outlive the screen that keeps the miniatures.
  session_.Subscribe([kept = std::weak_ptr<Kept>(kept_)](const WorldNews& news) {
    if (const std::shared_ptr<Kept> alive = kept.lock()) alive->Hear(news);
  });
}

void KeptMiniatures::ForgetAll() { kept_->Forget(); }

std::span<const MapCell> KeptMiniatures::Current() {
  try {
    return Update();
  } catch (...) {
    kept_->Forget();  // partly brought up to date
    throw;
  }
}

std::span<const MapCell> KeptMiniatures::Update() {
  Kept& kept = *kept_;
  const auto count = static_cast<std::size_t>(session_.MapCount());
  // A count that no news explains: the files were changed outside.
  if (kept.whole && count != kept.miniatures.size() && !kept.count_changed) kept.Forget();
  if (!kept.whole) {
    kept.miniatures = ReadAllMiniatures(session_);
    kept.whole = true;
  } else {
    const std::size_t before = kept.miniatures.size();
    kept.miniatures.resize(count);
    for (const int number : kept.changed) {
      if (number < 1 || static_cast<std::size_t>(number) > std::min(before, count)) continue;
      kept.miniatures[static_cast<std::size_t>(number) - 1] = MiniatureOf(session_.Map(number));
    }
    // Records added since are in the news too; these are read in any case.
    for (std::size_t number = before + 1; number <= count; ++number) {
      kept.miniatures[number - 1] = MiniatureOf(session_.Map(static_cast<int>(number)));
    }
  }
  kept.changed.clear();
  kept.count_changed = false;
  return kept.miniatures;
}
