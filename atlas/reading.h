// How the atlas reads a world's bytes: the colours a cell shows, as the
// editor draws it, and which map a world position names.
#pragma once

#include <optional>

#include "atlas/atlas.h"

// The foreground's low four bits; 16 and up blink.
inline int InkColour(const MapCell& cell) { return cell.foreground & 15; }
inline bool Blinks(const MapCell& cell) { return cell.foreground >= 16; }
// The background is taken mod 8.
inline int PaperColour(const MapCell& cell) { return cell.background & 7; }

inline int MapCount(const AtlasWorld& world) { return world.maps.Count(); }

// Whether MAP.DAT holds the map a number names: not for 0, a negative
// number or one past its end.
inline bool HasMap(const AtlasWorld& world, int map_number) {
  return map_number >= 1 && map_number <= MapCount(world);
}

// The record a map number names, read when asked, or none.
inline std::optional<MapRecord> FindMap(const AtlasWorld& world, int map_number) {
  if (!HasMap(world, map_number)) return std::nullopt;
  return world.maps.Read(map_number);
}
