// The world atlas: a world drawn for reading without the editor, as a static
// web site, as PNG pictures or as ANSI art. It renders a world held in memory
// and hands each file it makes to its caller, who decides where it goes.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "format/map_record.h"
#include "format/world_grid.h"

enum class AtlasFormat {
  Html,      // index.html with the world, atlas.css, world.png, mapNNN.html a map
  Png,       // mapNNN.png a map, 640 by 320; world.png, every map in place
  Ansi,      // mapNNN.ans a map, code page 437 with SGR colours
  AnsiUtf8,  // mapNNN.ans a map, UTF-8 with SGR colours, ready for a terminal
};

// MAP.DAT's whole records, map k the k-th: held in memory, or read one at a
// time when asked, so that a world's atlas holds a few maps at a time.
class AtlasMaps {
 public:
  AtlasMaps(std::span<const MapRecord> maps)
      : count_(static_cast<int>(maps.size())),
        read_([maps](int number) { return maps[static_cast<std::size_t>(number - 1)]; }) {}
  AtlasMaps(const std::vector<MapRecord>& maps) : AtlasMaps(std::span<const MapRecord>(maps)) {}
  // read is called from several threads at once; what it throws ends the export.
  AtlasMaps(int count, std::function<MapRecord(int number)> read)
      : count_(count), read_(std::move(read)) {}

  int Count() const { return count_; }
  MapRecord Read(int number) const { return read_(number); }  // 1 to Count()

 private:
  int count_;
  std::function<MapRecord(int number)> read_;
};

// A world as its files hold it: the grid of WORLD.DAT and MAP.DAT's whole
// records. Nothing in it need be consistent: a position may name a map that
// is missing, a record may have no position.
struct AtlasWorld {
  const WorldGrid& grid;
  AtlasMaps maps;
};

// Where the files go. write_file gets a plain file name (letters, digits, a
// dot) and the file's bytes; when it cannot keep them it throws, which ends
// the export. progress, when set, hears after each map.
struct AtlasOutput {
  std::function<void(std::string_view name, std::string_view bytes)> write_file;
  std::function<void(int maps_done, int map_count)> progress;
};

// Draws every map of the world, in the order of MAP.DAT, then the world
// itself, in format.
void ExportAtlas(const AtlasWorld& world, AtlasFormat format, const AtlasOutput& output);

// The name of a map's file: "map007.html", at least three digits.
std::string AtlasMapFileName(int map_number, std::string_view extension);
