#include "app/world.h"

#include "app/state.h"
#include "console/console.h"
#include "console/files.h"
#include "display/display.h"

namespace {

WorldGrid world;
Position world_cursor;
Position map_cursor;

constexpr std::string_view kWorldFile = "WORLD.DAT";
constexpr std::string_view kWorldTemporaryFile = "WORLD.TMP";

constexpr std::string_view kFooterTitle = "`!OLM World Editor by Quillon";
constexpr std::string_view kFooterNews = "`0Check out olm.example.org for the latest OLM news!";
constexpr std::string_view kWorldFooterKeys =
    "`%<enter> `7to edit/create a map     `%<q> `7to quit";
constexpr std::string_view kMapFooterKeys = "`%? `7for help.";

using WorldBytes = std::array<std::uint8_t, kWorldRecordSize>;

WorldBytes EncodeWorld(const WorldGrid& grid) {
  WorldBytes bytes{};
  for (std::size_t i = 0; i < grid.numbers.size(); ++i) {
    auto value = static_cast<std::uint16_t>(grid.numbers[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return bytes;
}

void DecodeWorld(const WorldBytes& bytes, WorldGrid& grid) {
  for (std::size_t i = 0; i < grid.numbers.size(); ++i) {
    grid.numbers[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
}

// Draws one position from the world buffer as it stands.
void PaintWorldCell(int x, int y) {
  SetBackground(world.At(x, y) != 0 ? 2 : 1);
  MoveCursor(x, y);
  WriteCoded(" ");
}

void WriteFooter(std::string_view last_line) {
  SetBackground(0);
  const std::string_view lines[] = {kFooterTitle, kFooterNews, last_line};
  int row = 23;
  for (std::string_view line : lines) {
    MoveCursor(1, row++);
    WriteCoded(CentreText(line, 79));
  }
}

}  // namespace

Position& WorldCursor() { return world_cursor; }
Position& MapCursor() { return map_cursor; }

WorldGrid& TheWorld() { return world; }
void ResetWorld() { world = WorldGrid{}; }

void LoadWorld() {
  RecordFile file;
  WorldBytes bytes{};
  OpenRecordFile(file, kWorldFile, kWorldRecordSize);
  ReadRecord(file, bytes);
  CloseRecordFile(file);
  DecodeWorld(bytes, world);
}

// The new world goes to a temporary file that then replaces WORLD.DAT in one
// step, so a stop at any moment leaves the old world or the new one, never
// an empty file.
void SaveWorld() {
  RecordFile file;
  const WorldBytes bytes = EncodeWorld(world);
  CreateRecordFile(file, kWorldTemporaryFile, kWorldRecordSize);
  WriteRecord(file, bytes);
  ReplaceWithRecordFile(file, kWorldFile);
}

void DrawWorldCell(int x, int y) {
  LoadWorld();
  PaintWorldCell(x, y);
}

void DrawWorld() {
  LoadWorld();
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) PaintWorldCell(x, y);
  }
}

// Only a file that is not there counts as missing. One that is there but
// does not open is taken as present, so that the next step that opens it ends
// the run with the cause, rather than a new file replacing it.
bool FileExists(std::string_view name) {
  RecordFile file;
  TryOpenText(file, name);
  const int code = LastIoError();
  if (code == io::kFileNotFound) return false;
  if (code == 0) CloseRecordFile(file);
  return true;
}

void WorldFooter() { WriteFooter(kWorldFooterKeys); }
void MapFooter() { WriteFooter(kMapFooterKeys); }
