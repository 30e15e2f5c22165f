// The world the command benchmarks work on: maps that look like maps, every
// world position full, and as many maps past the 1600 positions as asked.
#pragma once

#include <filesystem>

#include "format/map_record.h"

// A map that looks like one: grass, a lake, a wall of brown stone with a
// gate, a row of trees, a sign of text, and two hotspots, one warp and one
// script. Each map's features stand a little apart from the last one's.
MapRecord BenchMap(int number);

// WORLD.DAT and MAP.DAT of maps maps in directory (made when missing), map k
// at the k-th position, x-major, for the first 1600. Written with plain
// system calls and flushed.
void WriteBenchWorld(const std::filesystem::path& directory, int maps);
