#include "world/world.h"

#include "console/console.h"
#include "display/display.h"
#include "files/files.h"
#include "state/program_state.h"
#include "world/state.h"

namespace {

// The world buffer and where the two cursors stand.
struct WorldState {
  WorldGrid world;
  Position world_cursor;
  Position map_cursor;
};

WorldState& State() { return ProgramPart<WorldState>(); }

constexpr std::string_view kWorldTemporaryFile = "WORLD.TMP";

constexpr std::string_view kFooterTitle = "`!OLM World Editor by Quillon";
constexpr std::string_view kFooterNews = "`0Check out olm.example.org for the latest OLM news!";
constexpr std::string_view kWorldFooterKeys =
    "`%<enter> `7to edit/create a map     `%<q> `7to quit";
constexpr std::string_view kMapFooterKeys = "`%? `7for help.";

// Draws one position from the world buffer as it stands.
void PaintWorldCell(int x, int y) {
  SetBackground(TheWorld().At(x, y) != 0 ? 2 : 1);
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

WorldRecordBytes EncodeWorld(const WorldGrid& grid) {
  WorldRecordBytes bytes{};
  for (std::size_t i = 0; i < grid.numbers.size(); ++i) {
    auto value = static_cast<std::uint16_t>(grid.numbers[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return bytes;
}

void DecodeWorld(const WorldRecordBytes& bytes, WorldGrid& grid) {
  for (std::size_t i = 0; i < grid.numbers.size(); ++i) {
    grid.numbers[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
}

Position& WorldCursor() { return State().world_cursor; }
Position& MapCursor() { return State().map_cursor; }

WorldGrid& TheWorld() { return State().world; }

void LoadWorld() {
  RecordFile file;
  WorldRecordBytes bytes{};
  OpenRecordFile(file, kWorldFile, kWorldRecordSize);
  ReadRecord(file, bytes);
  CloseRecordFile(file);
  DecodeWorld(bytes, TheWorld());
}

// The new world goes to a temporary file that then replaces WORLD.DAT in one
// step, so a stop at any moment leaves the old world or the new one, never
// an empty file.
void SaveWorld() {
  RecordFile file;
  const WorldRecordBytes bytes = EncodeWorld(TheWorld());
  CreateReplacement(file, kWorldFile, kWorldTemporaryFile, kWorldRecordSize);
  WriteRecord(file, bytes);
  ReplaceWithRecordFile(file);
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
// does not open (a link that leads nowhere among them) is taken as present,
// so that the next step that opens it ends the run with the cause, rather
// than a new file replacing it.
bool FileExists(std::string_view name) {
  RecordFile file;
  const int code = TryOpenText(file, name);
  if (code == io::kFileNotFound) return NameIsTaken(name);
  if (code == 0) CloseRecordFile(file);
  return true;
}

constexpr int kMessageRow = 22;

void ShowMessage(std::string_view coded_text) {
  ClearMessage();
  WriteCoded(coded_text);
}

void ClearMessage() {
  SetBackground(0);
  MoveCursor(1, kMessageRow);
  ClearLineEnd();
}

void WorldFooter() { WriteFooter(kWorldFooterKeys); }
void MapFooter() { WriteFooter(kMapFooterKeys); }
