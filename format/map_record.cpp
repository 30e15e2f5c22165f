// MAP.DAT's record layout, written out field by field so that it is the same
// on every compiler and byte order.
#include "format/map_record.h"

#include <algorithm>

namespace {

// Each offset is the end of the field before it, so the fields adjoin without padding and a change
// of one size moves all that follow.
constexpr std::size_t kCellBytes = 4;
constexpr std::size_t kHotspotBytes = 32;
constexpr std::size_t kCellsOffset = 0;
constexpr std::size_t kHotspotsOffset =
    kCellsOffset + std::size_t{kMapColumns * kMapRows} * kCellBytes;
constexpr std::size_t kNameOffset = kHotspotsOffset + kHotspotSlots * kHotspotBytes;
// The 31 is the name's whole array, one byte more than its capacity of 30; the 13 of each script
// field is likewise 12 and one.
constexpr std::size_t kOddsOffset = kNameOffset + 31;
constexpr std::size_t kScriptFileOffset = kOddsOffset + 2;
constexpr std::size_t kScriptNameOffset = kScriptFileOffset + 13;
// These pin the layout to fixed numbers: a changed map size or slot count stops the build instead
// of silently shifting the fields of records already written. The cells take 6400 bytes, the
// hotspots 320 more.
static_assert(kHotspotsOffset == 6400 && kNameOffset == 6720 && kOddsOffset == 6751);
static_assert(kScriptFileOffset == 6753 && kScriptNameOffset == 6766);
static_assert(kScriptNameOffset + 13 == kMapRecordSize);
static_assert(6 + 13 + 13 == kHotspotBytes);

// Low byte first, by shifts and not by a memory copy, so the host's byte order plays no part: -2
// is 0xFFFE and is stored as FE FF.
void PutInt16(std::uint8_t* at, std::int16_t value) {
  auto bits = static_cast<std::uint16_t>(value);
  at[0] = static_cast<std::uint8_t>(bits & 0xFF);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
}

std::int16_t GetInt16(const std::uint8_t* at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

// The whole array goes out, whatever the text's length, so bytes past the text's end survive a
// read and a write unchanged.
template <std::size_t N>
void PutShortString(std::uint8_t* at, const ShortString<N>& text) {
  std::copy(text.bytes.begin(), text.bytes.end(), at);
}

template <std::size_t N>
void GetShortString(const std::uint8_t* at, ShortString<N>& text) {
  std::copy(at, at + N + 1, text.bytes.begin());
}

void PutHotspot(std::uint8_t* at, const Hotspot& hotspot) {
  at[0] = static_cast<std::uint8_t>(hotspot.x);
  at[1] = static_cast<std::uint8_t>(hotspot.y);
  at[2] = static_cast<std::uint8_t>(hotspot.destination_x);
  at[3] = static_cast<std::uint8_t>(hotspot.destination_y);
  PutInt16(at + 4, hotspot.destination_map);
  PutShortString(at + 6, hotspot.script_file);
  PutShortString(at + 19, hotspot.script_name);
}

// The cast through int8_t brings the sign back: a coordinate of -1 is stored as FF and read as -1,
// not 255. Offsets here must match PutHotspot's.
void GetHotspot(const std::uint8_t* at, Hotspot& hotspot) {
  hotspot.x = static_cast<std::int8_t>(at[0]);
  hotspot.y = static_cast<std::int8_t>(at[1]);
  hotspot.destination_x = static_cast<std::int8_t>(at[2]);
  hotspot.destination_y = static_cast<std::int8_t>(at[3]);
  hotspot.destination_map = GetInt16(at + 4);
  GetShortString(at + 6, hotspot.script_file);
  GetShortString(at + 19, hotspot.script_name);
}

}  // namespace

void EncodeMapRecord(const MapRecord& map, std::span<std::uint8_t, kMapRecordSize> bytes) {
  std::uint8_t* at = bytes.data();
  for (std::size_t i = 0; i < map.cells.size(); ++i) {
    const MapCell& cell = map.cells[i];
    std::uint8_t* cell_at = at + kCellsOffset + i * kCellBytes;
    cell_at[0] = cell.foreground;
    cell_at[1] = cell.background;
    cell_at[2] = cell.glyph;
    cell_at[3] = cell.solid;
  }
  for (std::size_t k = 0; k < map.hotspots.size(); ++k) {
    // Slot k starts at 6400 + 32k, so slot 1 is at 6432; unused slots are written too.
    PutHotspot(at + kHotspotsOffset + k * kHotspotBytes, map.hotspots[k]);
  }
  PutShortString(at + kNameOffset, map.name);
  PutInt16(at + kOddsOffset, map.odds);
  PutShortString(at + kScriptFileOffset, map.script_file);
  PutShortString(at + kScriptNameOffset, map.script_name);
}

// The mirror of EncodeMapRecord: a field added or moved in one must be in the other. Values are
// taken as they stand, and no bytes are refused.
void DecodeMapRecord(std::span<const std::uint8_t, kMapRecordSize> bytes, MapRecord& map) {
  const std::uint8_t* at = bytes.data();
  for (std::size_t i = 0; i < map.cells.size(); ++i) {
    const std::uint8_t* cell_at = at + kCellsOffset + i * kCellBytes;
    // The order in the braces is that of MapCell's members, and must agree with the four bytes the
    // encoder writes.
    map.cells[i] = MapCell{cell_at[0], cell_at[1], cell_at[2], cell_at[3]};
  }
  for (std::size_t k = 0; k < map.hotspots.size(); ++k) {
    GetHotspot(at + kHotspotsOffset + k * kHotspotBytes, map.hotspots[k]);
  }
  GetShortString(at + kNameOffset, map.name);
  map.odds = GetInt16(at + kOddsOffset);
  GetShortString(at + kScriptFileOffset, map.script_file);
  GetShortString(at + kScriptNameOffset, map.script_name);
}
