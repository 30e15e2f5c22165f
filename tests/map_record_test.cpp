// MAP.DAT's record layout: where every field lands in the 6779 bytes, and
// that a record read and written again comes back byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "session/world_session.h"
#include "tests/support/support.h"

namespace {

// Bytes that no encoder writes by accident: a fixed pseudo-random record.
Bytes ArbitraryRecord(unsigned seed) {
  // The standard fixes the output sequence of mt19937, so a seed yields the same record on every
  // platform and a failure can be repeated from the seed it prints.
  std::mt19937 random(seed);
  Bytes bytes(kMapRecordSize);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() & 0xFF);
  return bytes;
}

// Cells are stored column by column, 4 bytes each with 20 to a column, and coordinates start at 1:
// (1, 2) is at 4, (2, 1) at 80 and (80, 20) at 6396, which ends the cells at 6400.
std::size_t CellOffset(int x, int y) {
  return static_cast<std::size_t>((x - 1) * 20 + (y - 1)) * 4;
}
// The ten hotspots of 32 bytes follow the cells; k runs from 1 to 10, so the last one starts at
// 6688 and ends where the name begins, at 6720.
std::size_t HotspotOffset(int k) { return 6400 + static_cast<std::size_t>(k - 1) * 32; }

// The bytes of a ShortString field as they stand in an encoded record.
std::string FieldBytes(const Bytes& record, std::size_t offset, std::size_t size) {
  return std::string(record.begin() + static_cast<long>(offset),
                     record.begin() + static_cast<long>(offset + size));
}

TEST(MapRecordLayout, EveryFieldLandsAtItsOffset) {
  MapRecord map;
  // Corner and neighbouring cells tell x-major order from y-major.
  map.Cell(1, 1) = MapCell{1, 2, 3, 4};
  map.Cell(1, 2) = MapCell{5, 6, 7, 8};
  map.Cell(2, 1) = MapCell{9, 10, 11, 12};
  map.Cell(80, 20) = MapCell{13, 14, 15, 16};
  // The first and last hotspots together pin down both the start of the table and its 32-byte
  // stride.
  for (int k : {1, 10}) {
    Hotspot& hotspot = map.hotspots[static_cast<std::size_t>(k - 1)];
    hotspot.x = static_cast<std::int8_t>(k);
    hotspot.y = -2;
    hotspot.destination_x = 80;
    hotspot.destination_y = 20;
    hotspot.destination_map = static_cast<std::int16_t>(0x0600 + k);  // low byte first
    hotspot.script_file.Set("FILE" + std::to_string(k));
    hotspot.script_name.Set("NAME" + std::to_string(k));
  }
  map.name.Set("Hill");
  map.odds = -300;  // 0xFED4
  map.script_file.Set("RAND.ZEB");
  map.script_name.Set("WIND");

  const Bytes record = EncodeMap(map);
  ASSERT_EQ(record.size(), 6779u);

  struct CellCase {
    int x, y;
    std::uint8_t first;
  };
  for (const CellCase& cell : {CellCase{1, 1, 1}, {1, 2, 5}, {2, 1, 9}, {80, 20, 13}}) {
    const std::size_t at = CellOffset(cell.x, cell.y);
    for (std::uint8_t i = 0; i < 4; ++i) {
      // The unary plus below makes the byte index print as a number, not as a character.
      EXPECT_EQ(record[at + i], cell.first + i)
          << "cell " << cell.x << "," << cell.y << " byte " << +i;
    }
  }
  EXPECT_EQ(record[CellOffset(1, 3)], 0) << "cell (1, 3) was not set";

  for (int k : {1, 10}) {
    const std::size_t at = HotspotOffset(k);
    EXPECT_EQ(record[at + 0], k) << "hotspot " << k << " x";
    EXPECT_EQ(record[at + 1], 0xFE) << "hotspot " << k << " y, signed";
    EXPECT_EQ(record[at + 2], 80) << "hotspot " << k << " destination x";
    EXPECT_EQ(record[at + 3], 20) << "hotspot " << k << " destination y";
    EXPECT_EQ(record[at + 4], k) << "hotspot " << k << " destination map, low byte";
    EXPECT_EQ(record[at + 5], 0x06) << "hotspot " << k << " destination map, high byte";
    const std::string number = std::to_string(k);
    // The text follows its length byte: for k = 10 the seven bytes are 6 and then FILE10.
    EXPECT_EQ(FieldBytes(record, at + 6, 1 + 4 + number.size()),
              std::string(1, static_cast<char>(4 + number.size())) + "FILE" + number);
    EXPECT_EQ(FieldBytes(record, at + 19, 1 + 4 + number.size()),
              std::string(1, static_cast<char>(4 + number.size())) + "NAME" + number);
  }
  EXPECT_EQ(record[HotspotOffset(2)], 0) << "hotspot 2 is free";

  // A hex escape takes in every hex digit that follows it, so these literals work only because H,
  // R and W are not hex digits; a name starting with A to F or a digit would need the literal
  // split.
  EXPECT_EQ(FieldBytes(record, 6720, 5), "\x04Hill");
  EXPECT_EQ(record[6751], 0xD4) << "odds, low byte";
  EXPECT_EQ(record[6752], 0xFE) << "odds, high byte";
  EXPECT_EQ(FieldBytes(record, 6753, 9), "\x08RAND.ZEB");
  EXPECT_EQ(FieldBytes(record, 6766, 5), "\x04WIND");
}

TEST(MapRecordLayout, ArbitraryBytesDecodeAndEncodeBackUnchanged) {
  // Every byte matters: lengths above capacity, tails behind texts, signed fields.
  for (unsigned seed : {1u, 2u, 3u}) {
    const Bytes record = ArbitraryRecord(seed);
    // The raw length byte has to survive decoding even when it exceeds the capacity; a decoder
    // that clamped it would change the record on the way back.
    EXPECT_EQ(EncodeMap(DecodeMap(record)), record) << "seed " << seed;
  }
}

TEST(ShortStringTest, AShorterTextLeavesTheOldTailBehindIt) {
  MapRecord map;
  const std::string old_name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // 30, the capacity
  map.name.Set(old_name);
  EXPECT_EQ(map.name.Text(), old_name);
  map.name.Set("xyz");

  EXPECT_EQ(map.name.Text(), "xyz");
  const Bytes record = EncodeMap(map);
  EXPECT_EQ(record[6720], 3);
  EXPECT_EQ(FieldBytes(record, 6721, 3), "xyz");
  // The name's text starts at 6721, so the three new characters end at 6723 and the other 27 of
  // its 30 bytes still hold D to 3.
  EXPECT_EQ(FieldBytes(record, 6724, 27), old_name.substr(3)) << "the old tail stays";
  EXPECT_EQ(DecodeMap(record).name.Text(), "xyz") << "a reader shows only the new text";
}

TEST(ShortStringTest, TextsAreCutToTheFieldsCapacity) {
  struct Case {
    std::string text;
    std::string stored;
  };
  const Case cases[] = {
      {std::string(30, 'n'), std::string(30, 'n')},
      {std::string(31, 'n'), std::string(30, 'n')},
      {std::string(25, 'a') + std::string(230, 'b'), std::string(25, 'a') + std::string(5, 'b')},
  };
  for (const Case& c : cases) {
    MapRecord map;
    map.name.Set(c.text);
    EXPECT_EQ(map.name.Text(), c.stored) << c.text.size() << " characters";
    const Bytes record = EncodeMap(map);
    EXPECT_EQ(record[6720], c.stored.size());
    // The name takes 1 + 30 bytes from 6720, so a 31st character would land on 6751, the low byte
    // of the odds.
    EXPECT_EQ(record[6751], 0) << "nothing spills into the odds";
  }
  Hotspot hotspot;
  hotspot.script_file.Set("LONGFILENAME.ZEB");
  // The field holds 12 characters, so the cut drops the whole extension.
  EXPECT_EQ(hotspot.script_file.Text(), "LONGFILENAME");
}

TEST(ShortStringTest, ALengthAboveCapacityFromElsewhereReadsAsTheWholeField) {
  Bytes record(kMapRecordSize, 'x');
  record[6720] = 255;  // another program's name field
  // One above the capacity of 12; as every other byte is an x, a read past the field would show up
  // as a thirteenth x.
  record[6753] = 13;
  EXPECT_EQ(DecodeMap(record).name.Text(), std::string(30, 'x'));
  EXPECT_EQ(DecodeMap(record).script_file.Text(), std::string(12, 'x'));
}

}  // namespace
