// WORLD.DAT's one record: the map number of every world position, and its codec.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int kWorldColumns = 80;
constexpr int kWorldRows = 20;
constexpr std::size_t kWorldRecordSize = 3200;
// The largest WORLD.DAT taken for a world's file: 3200 bytes and what other
// software may have left behind them. Anything larger is not a world's file.
constexpr std::size_t kLargestWorldFile = 64 * 1024;
constexpr std::string_view kWorldFile = "WORLD.DAT";

// Map numbers by world position; 0 means no map. The one record of WORLD.DAT.
struct WorldGrid {
  std::array<std::int16_t, kWorldColumns * kWorldRows> numbers{};  // x-major, as on disk

  std::int16_t& At(int x, int y) { return numbers[Index(x, y)]; }
  std::int16_t At(int x, int y) const { return numbers[Index(x, y)]; }
  static std::size_t Index(int x, int y) {
    return static_cast<std::size_t>((x - 1) * kWorldRows + (y - 1));
  }
};

// WORLD.DAT's one record: each number signed 16-bit little-endian, x-major.
using WorldRecordBytes = std::array<std::uint8_t, kWorldRecordSize>;
WorldRecordBytes EncodeWorld(const WorldGrid& grid);
void DecodeWorld(const WorldRecordBytes& bytes, WorldGrid& grid);
