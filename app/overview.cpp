// The overview's miniatures: counting a map's cells, and keeping every
// map's miniature up to date change by change.
#include "app/overview.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// How often each value of a byte occurs.
using ByteCounts = std::array<int, 256>;

// A cell's three fields in one number: cell_at(i) gives cell i's.
template <typename CellAt>
MapCell MiniatureOfCells(const CellAt& cell_at) {
  ByteCounts foregrounds{}, backgrounds{}, glyphs{};
  // The most common value is kept as the counts grow: a count only grows,
  // so the value that leads at the end, the lower on a tie, leads from the
  // moment it reaches its last count.
  std::uint8_t foreground = 0, background = 0, glyph = 0;
  const auto add = [](ByteCounts& counts, std::uint8_t& best, std::uint8_t value, int length) {
    counts[value] += length;
    if (counts[value] > counts[best] || (counts[value] == counts[best] && value < best)) {
      best = value;
    }
  };
  // Counted a run of like cells at a time: most maps are large stretches of
  // one ground, and a count bumped cell by cell waits on its last bump.
  constexpr std::size_t kCells = std::size_t{kMapColumns * kMapRows};
  for (std::size_t run = 0; run < kCells;) {
    const std::uint32_t fields = cell_at(run);
    std::size_t end = run + 1;
    while (end < kCells && cell_at(end) == fields) ++end;
    const auto length = static_cast<int>(end - run);
    add(foregrounds, foreground, static_cast<std::uint8_t>(fields), length);
    add(backgrounds, background, static_cast<std::uint8_t>(fields >> 8), length);
    add(glyphs, glyph, static_cast<std::uint8_t>(fields >> 16), length);
    run = end;
  }
  return MapCell{foreground, background, glyph, 0};
}

std::uint32_t Fields(std::uint8_t foreground, std::uint8_t background, std::uint8_t glyph) {
  return foreground | (std::uint32_t{background} << 8) | (std::uint32_t{glyph} << 16);
}

}  // namespace

MapCell MiniatureOf(const MapRecord& map) {
  return MiniatureOfCells([&map](std::size_t i) {
    const MapCell& cell = map.cells[i];
    return Fields(cell.foreground, cell.background, cell.glyph);
  });
}

MapCell MiniatureOf(std::span<const std::uint8_t, kMapRecordSize> record) {
  return MiniatureOfCells([&record](std::size_t i) {
    // The cells lead the record: foreground, background, glyph, solid.
    const std::uint8_t* cell = record.data() + i * 4;
    return Fields(cell[0], cell[1], cell[2]);
  });
}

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
    std::vector<MapCell> miniatures;
    miniatures.reserve(count);
    session_.ForEachMapRecord(
        [&miniatures](int, std::span<const std::uint8_t, kMapRecordSize> record) {
          miniatures.push_back(MiniatureOf(record));
        });
    kept.miniatures = std::move(miniatures);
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
