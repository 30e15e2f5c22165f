// The walk: a window over the map editor in which the arrows move the
// player (a white face) over the map and through its warps, as the game
// would, while the files stay as they are.
#include "editor/walk.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/keys.h"
#include "console/programs.h"
#include "display/display.h"
#include "view/view.h"

namespace {

constexpr std::uint8_t kPlayerGlyph = 1;        // code page 437's white smiling face
constexpr std::uint8_t kPlayerForeground = 15;  // white
constexpr std::uint8_t kBell = 7;
constexpr const char* kPlayCommand = "OLMEDIT_PLAY";

bool OnMap(int x, int y) { return x >= 1 && x <= kMapColumns && y >= 1 && y <= kMapRows; }

bool Solid(const MapCell& cell) { return cell.solid != 0; }

// A hotspot warps when any destination field is set; else its script runs.
bool Warps(const Hotspot& hotspot) {
  return hotspot.destination_map != 0 || hotspot.destination_x != 0 || hotspot.destination_y != 0;
}

// Names from the files go to row 22 through the colour-code writer: their
// control bytes would act on the console, so they show as '?'.
std::string Shown(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return text;
}

std::string ScriptText(std::string_view name, std::string_view file) {
  const std::string shown_name = name.empty() ? "a script with no name" : Shown(std::string(name));
  if (file.empty()) return shown_name + " of no file";
  return shown_name + " in " + Shown(std::string(file));
}

// Row 22's words for the end of the game's run.
std::string PlayedText(const ProgramEnd& end) {
  const bool clean = end.kind == ProgramEnd::Kind::Exited && end.number == 0;
  std::string text = (clean ? "`7" : "`4") + std::string(kPlayCommand) + " " + ProgramEndText(end);
  if (end.kind == ProgramEnd::Kind::Exited && end.number == 127) text += " (command not found)";
  if (end.kind == ProgramEnd::Kind::Exited && end.number == 126) text += " (cannot be run)";
  return text;
}

std::string WorkingDirectory() {
  std::vector<char> path(4096);
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    path.resize(path.size() * 2);
  }
  return path.data();
}

class Walk final : public Window {
 public:
  Walk(WindowStack& windows, Workspace& work, WarpTrail& trail, Done done)
      : windows_(windows),
        work_(work),
        trail_(trail),
        done_(std::move(done)),
        start_{work.world_cursor, work.map_cursor},
        player_(work.map_cursor) {
    work_.DrawMap();  // takes the editor's cursor marker away
  }

  void Prepare() override {
    const MapRecord& map = work_.LoadMap();
    WriteWalkStatus(map);
    if (note_.empty()) {
      ShowMessage("`7Walking: map " + IntToText(work_.MapNumber()) + " " + PositionText(player_) +
                  "; Escape ends");
    } else {
      ShowMessage(note_);
    }
    MoveCursor(player_.x, player_.y);
    SetForeground(kPlayerForeground);
    SetBackground(map.Cell(player_.x, player_.y).background);
    WriteGlyph(kPlayerGlyph);
    MoveCursor(player_.x, player_.y);
  }

  void HandleKey(std::uint8_t code) override {
    // The scan code comes next. Alt and a key, which a terminal sends for
    // Escape and a key typed soon after, the loop hands over as Escape and
    // the key, which goes on to the map editor.
    if (code == character::kExtendedPrefix) return;
    note_.clear();
    switch (code) {
      case scan::kUp: Step(0, -1); break;
      case scan::kDown: Step(0, 1); break;
      case scan::kLeft: Step(-1, 0); break;
      case scan::kRight: Step(1, 0); break;
      case 'R': Play(); break;
      case character::kEscape: End(); break;
      default: break;
    }
  }

 private:
  // Row 21: the map's name and its random script with its odds.
  void WriteWalkStatus(const MapRecord& map) {
    MoveCursor(1, 21);
    SetBackground(0);
    ClearLineEnd();
    std::string status = "`%Name: `2" + map.name.Text();
    const std::string file = map.script_file.Text(), name = map.script_name.Text();
    if (!file.empty() || !name.empty()) {
      status += "  `%Random: `2" + ScriptText(name, file) + ", 1 in " + IntToText(map.odds);
    }
    WriteCoded(status);  // what runs past column 80 goes with row 22's clearing
  }

  void Step(int dx, int dy) {
    const Position to{player_.x + dx, player_.y + dy};
    if (!OnMap(to.x, to.y)) {
      note_ = Beyond(dx, dy);
      return;
    }
    const MapRecord& map = work_.LoadMap();
    if (Solid(map.Cell(to.x, to.y))) {
      WriteChar(kBell);
      return;
    }
    work_.DrawMapCell(player_);
    player_ = to;
    const Hotspot* hotspot = HotspotOnCell(map, to.x, to.y);
    if (hotspot == nullptr) return;
    if (Warps(*hotspot)) {
      TakeWarp(*hotspot);
    } else {
      note_ = "`7Runs " + ScriptText(hotspot->script_name.Text(), hotspot->script_file.Text());
    }
  }

  // The player stays on the edge; row 22 names the map of the world
  // position beyond it.
  std::string Beyond(int dx, int dy) {
    const Position next{work_.world_cursor.x + dx, work_.world_cursor.y + dy};
    const bool in_world =
        next.x >= 1 && next.x <= kWorldColumns && next.y >= 1 && next.y <= kWorldRows;
    const int number = in_world ? work_.session.MapNumberAt(next) : 0;
    if (number == 0) return "`7The edge: no map beyond it";
    return "`7The edge: map " + IntToText(number) + " lies beyond, at " + PositionText(next);
  }

  // A warp lands the player on its cell of its map, unless that is no cell
  // of a map there is, or a solid one: then the player stays on the hotspot.
  // Landing on a hotspot does not set it off; stepping onto one does.
  void TakeWarp(const Hotspot& hotspot) {
    const int number = hotspot.destination_map;
    const Position cell{hotspot.destination_x, hotspot.destination_y};
    const std::string where = PositionText(cell) + " of map " + IntToText(number);
    const std::optional<Position> world = PositionOfMap(work_.session, number);
    if (std::string why = WhyWarpLeadsNowhere(work_.session, number, world); !why.empty()) {
      note_ = why + "; you stay";
      return;
    }
    if (!OnMap(cell.x, cell.y)) {
      note_ = "`4The warp leads to " + where + ", off the map; you stay";
      return;
    }
    if (Solid(work_.session.Map(number).Cell(cell.x, cell.y))) {
      note_ = "`4The warp leads to " + where + ", a solid cell; you stay";
      return;
    }
    crossed_.push_back(WarpStop{work_.world_cursor, player_});
    work_.world_cursor = *world;
    player_ = cell;
    ClearScreen();
    work_.DrawMap();
    MapFooter();
    note_ = "`7Warped to " + where;
  }

  // R: the author's game, through the shell, told where the player stands.
  void Play() {
    const char* command = std::getenv(kPlayCommand);
    if (command == nullptr || *command == '\0') {
      note_ = "`7R runs the game: start olmedit with OLMEDIT_PLAY set to its command";
      return;
    }
    OutsideProgram program;
    program.arguments = {"/bin/sh", "-c", command};
    program.environment = {{"OLM_MAP", std::to_string(work_.MapNumber())},
                           {"OLM_X", std::to_string(player_.x)},
                           {"OLM_Y", std::to_string(player_.y)},
                           {"OLM_WORLD", WorkingDirectory()}};
    const ProgramEnd end = RunProgramOutside(program);
    note_ = PlayedText(end);
    ClearScreen();
    work_.DrawMap();
    MapFooter();
  }

  void End() {
    if (!crossed_.empty()) {
      for (const WarpStop& stop : crossed_) KeepOnTrail(trail_, stop);
      KeepOnTrail(trail_, WarpStop{work_.world_cursor, player_});
    }
    work_.world_cursor = start_.world;
    work_.map_cursor = start_.cell;
    ClearScreen();
    work_.DrawMap();
    MapFooter();
    ClearMessage();
    Done done = std::move(done_);
    windows_.CloseTop();
    done();
  }

  WindowStack& windows_;
  Workspace& work_;
  WarpTrail& trail_;
  Done done_;
  WarpStop start_;                 // where the walk began
  Position player_;                // the player's cell on the map at the world cursor
  std::vector<WarpStop> crossed_;  // the cells warped from, in order
  std::string note_;               // for row 22 until the next key
};

}  // namespace

const Hotspot* HotspotOnCell(const MapRecord& map, int x, int y) {
  const Hotspot* found = nullptr;
  for (const Hotspot& slot : map.hotspots) {
    if (slot.x != 0 && slot.y != 0 && slot.x == x && slot.y == y) found = &slot;
  }
  return found;
}

void OpenWalk(WindowStack& windows, Workspace& work, WarpTrail& trail, Done done) {
  windows.Open<Walk>(windows, work, trail, std::move(done));
}
