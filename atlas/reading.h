// How the atlas reads a world's bytes: the colours a cell shows, as the
// editor draws it, and which map a world position names.
#pragma once

#include "atlas/atlas.h"

// The foreground's low four bits; 16 and up blink.
inline int InkColour(const MapCell& cell) { return cell.foreground & 15; }
inline bool Blinks(const MapCell& cell) { return cell.foreground >= 16; }
// The background is taken mod 8.
inline int PaperColour(const MapCell& cell) { return cell.background & 7; }

inline int MapCount(const AtlasWorld& world) { return static_cast<int>(world.maps.size()); }

// The record a map number names, or none for 0, a negative number or one
// past the end of MAP.DAT.
inline const MapRecord* FindMap(const AtlasWorld& world, int map_number) {
  if (map_number < 1 || map_number > MapCount(world)) return nullptr;
  return &world.maps[static_cast<std::size_t>(map_number - 1)];
}
