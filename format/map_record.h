// MAP.DAT's record: the cells, hotspots and screen info of one map, and
// its codec, field by field as the file lays them out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

constexpr std::size_t kMapRecordSize = 6779;
constexpr std::string_view kMapFile = "MAP.DAT";
constexpr int kMapColumns = 80;
constexpr int kMapRows = 20;
constexpr int kHotspotSlots = 10;
// The cells come first in a record, four bytes each, column by column.
constexpr std::size_t kMapCellsBytes = std::size_t{kMapColumns * kMapRows} * 4;

// A length-prefixed text of at most N bytes in N + 1 bytes. The bytes behind
// the text are kept as they came, so a shorter text leaves the old tail.
template <std::size_t N>
struct ShortString {
  std::array<std::uint8_t, N + 1> bytes{};  // length, then the characters

  std::string Text() const {
    std::size_t length = bytes[0] <= N ? bytes[0] : N;
    return std::string(reinterpret_cast<const char*>(bytes.data() + 1), length);
  }
  // Stores the first N bytes of text; the bytes behind it stay.
  void Set(std::string_view text) {
    std::size_t length = text.size() < N ? text.size() : N;
    bytes[0] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i + 1] = static_cast<std::uint8_t>(text[i]);
  }
};

struct MapCell {
  std::uint8_t foreground = 0;  // 0 to 15
  std::uint8_t background = 0;  // 0 to 7
  std::uint8_t glyph = 0;       // code page 437
  std::uint8_t solid = 0;       // 1: the player cannot walk through

  bool operator==(const MapCell&) const = default;
};

struct Hotspot {
  std::int8_t x = 0;  // map column 1 to 80; 0: the slot is free
  std::int8_t y = 0;  // map row 1 to 20; 0: the slot is free
  std::int8_t destination_x = 0;
  std::int8_t destination_y = 0;
  std::int16_t destination_map = 0;
  ShortString<12> script_file;
  ShortString<12> script_name;
};

struct MapRecord {
  std::array<MapCell, kMapColumns * kMapRows> cells{};  // x-major, as on disk
  std::array<Hotspot, kHotspotSlots> hotspots{};
  ShortString<30> name;
  std::int16_t odds = 0;        // the random script runs with odds of 1 in this
  ShortString<12> script_file;  // the random script's file
  ShortString<12> script_name;  // the random script's name

  MapCell& Cell(int x, int y) {
    return cells[static_cast<std::size_t>((x - 1) * kMapRows + (y - 1))];
  }
  const MapCell& Cell(int x, int y) const {
    return cells[static_cast<std::size_t>((x - 1) * kMapRows + (y - 1))];
  }
};

constexpr MapCell kGrassCell{10, 2, 32, 0};

using MapBytes = std::array<std::uint8_t, kMapRecordSize>;
void EncodeMapRecord(const MapRecord& map, std::span<std::uint8_t, kMapRecordSize> bytes);
void DecodeMapRecord(std::span<const std::uint8_t, kMapRecordSize> bytes, MapRecord& map);
