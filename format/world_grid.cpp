// WORLD.DAT's record: each map number signed 16-bit little-endian, x-major.
#include "format/world_grid.h"

WorldRecordBytes EncodeWorld(const WorldGrid& grid) {
  WorldRecordBytes bytes{};
  for (std::size_t i = 0; i < grid.numbers.size(); ++i) {
    // As unsigned, -2 is 0xFFFE and is stored as FE FF.
    auto value = static_cast<std::uint16_t>(grid.numbers[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return bytes;
}

void DecodeWorld(const WorldRecordBytes& bytes, WorldGrid& grid) {
  for (std::size_t i = 0; i < grid.numbers.size(); ++i) {
    // The bytes widen to int before the shift; FE FF makes 65534, which the cast turns back into
    // -2.
    grid.numbers[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
}
