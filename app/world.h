// The world: WORLD.DAT, its grid in memory, its drawing, and the footers
// that the world screen and the map editor show.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int kWorldColumns = 80;
constexpr int kWorldRows = 20;
constexpr std::size_t kWorldRecordSize = 3200;

// Map numbers by world position; 0 means no map. The one record of WORLD.DAT.
struct WorldGrid {
  std::array<std::int16_t, kWorldColumns * kWorldRows> numbers{};  // x-major, as on disk

  std::int16_t& At(int x, int y) { return numbers[Index(x, y)]; }
  std::int16_t At(int x, int y) const { return numbers[Index(x, y)]; }
  static std::size_t Index(int x, int y) {
    return static_cast<std::size_t>((x - 1) * kWorldRows + (y - 1));
  }
};

WorldGrid& TheWorld();  // the world buffer; every use reloads it first
void ResetWorld();      // all zero, as at start

void LoadWorld();
void SaveWorld();
void DrawWorldCell(int x, int y);
void DrawWorld();
bool FileExists(std::string_view name);
void WorldFooter();
void MapFooter();
