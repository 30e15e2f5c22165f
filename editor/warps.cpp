// Following warps: the editor opens another map where a warp leads, keeps
// the trail of where it stood for J, and lists the warps that lead here.
#include "editor/warps.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "console/console.h"
#include "console/keys.h"
#include "display/display.h"
#include "view/view.h"

namespace {

using Stop = WarpStop;

constexpr std::size_t kTrailLength = 100;  // stops J can go back, the oldest forgotten first

// The list box of W: its rows and the lines that fit in it.
constexpr int kListTop = 4, kListBottom = 19;
constexpr int kFirstLineRow = kListTop + 2;
constexpr int kVisibleLines = 11;
constexpr int kLineLeft = 11, kLineRight = 69;            // the cells a line's row clears
constexpr int kPlaceRow = kFirstLineRow + kVisibleLines;  // "12 to 22 of 40"
constexpr int kHintRow = kListBottom - 1;
// The longest line: with a space on each side, centred in the box's 59 cells.
constexpr std::size_t kLongestLine = 56;
constexpr std::string_view kListHint =
    "`0Up, Down, PgUp, PgDn `2choose  `0Enter `2opens  `0Esc `2closes";

Stop Here(const Workspace& work) { return Stop{work.world_cursor, work.map_cursor}; }

// A stored destination column or row as a cell of the map: a 0 (the dialog
// lets the author leave it) or anything off the map comes to the nearest edge.
Position CellOnMap(int x, int y) {
  return Position{std::clamp(x, 1, kMapColumns), std::clamp(y, 1, kMapRows)};
}

// The first position, column by column, of each map number the world names.
std::vector<std::optional<Position>> FirstPositions(WorldSession& session) {
  const WorldGrid& world = session.World();
  std::vector<std::optional<Position>> places;
  for (int x = 1; x <= kWorldColumns; ++x) {
    for (int y = 1; y <= kWorldRows; ++y) {
      const int number = world.At(x, y);
      if (number < 1) continue;
      const auto index = static_cast<std::size_t>(number);
      if (places.size() <= index) places.resize(index + 1);
      if (!places[index]) places[index] = Position{x, y};
    }
  }
  return places;
}

void OpenMapAt(Workspace& work, const Stop& stop) {
  work.world_cursor = stop.world;
  work.map_cursor = stop.cell;
  ClearScreen();
  work.DrawMap();
  MapFooter();
}

// Opens stop and keeps where the editor stood for J.
void GoTo(Workspace& work, WarpTrail& trail, const Stop& stop) {
  KeepOnTrail(trail, Here(work));
  OpenMapAt(work, stop);
}

// The list of W: the selected line and the first one shown.
struct WarpList {
  std::vector<WarpHere> warps;
  int selected = 0;
  int first_shown = 0;
};

void DrawWarpList(const WarpList& list) {
  const int count = static_cast<int>(list.warps.size());
  std::size_t width = 0;
  for (const WarpHere& warp : list.warps) width = std::max(width, WarpLineText(warp).size());
  const int column = 10 + (61 - static_cast<int>(width)) / 2;  // the lines centred as one column
  for (int line = 0; line < kVisibleLines; ++line) {
    const int index = list.first_shown + line;
    MoveCursor(kLineLeft, kFirstLineRow + line);
    SetForeground(15);
    SetBackground(1);
    WriteText(std::string(kLineRight - kLineLeft + 1, ' '));
    if (index >= count) continue;
    std::string text = WarpLineText(list.warps[static_cast<std::size_t>(index)]);
    text.resize(width + 1, ' ');  // a space on each side
    const bool selected = index == list.selected;
    SetForeground(selected ? 1 : 15);  // the chosen line in inverse video
    SetBackground(selected ? 7 : 1);
    MoveCursor(column, kFirstLineRow + line);
    WriteChar(' ');
    for (char byte : text)
      WriteGlyph(static_cast<std::uint8_t>(byte));  // a name's control bytes too
  }
  MoveCursor(12, kPlaceRow);
  SetForeground(15);
  SetBackground(1);
  const int last_shown = std::min(count, list.first_shown + kVisibleLines);
  WriteCoded(CentreText("`2" + IntToText(list.first_shown + 1) + " to " + IntToText(last_shown) +
                            " of " + IntToText(count),
                        55));
}

// Moves the selection by step lines, within the list, scrolling it into view.
void MoveSelection(WarpList& list, int step) {
  const int last = static_cast<int>(list.warps.size()) - 1;
  list.selected = std::clamp(list.selected + step, 0, last);
  if (list.selected < list.first_shown) list.first_shown = list.selected;
  if (list.selected >= list.first_shown + kVisibleLines) {
    list.first_shown = list.selected - kVisibleLines + 1;
  }
}

// The box of W, until Enter (the chosen line) or Escape (none). Keys come by
// code, as everywhere in the editor, so the arrows arrive as their scan codes.
// A change of the world's files while it shows lists the warps again.
class WarpListBox final : public Window {
 public:
  // The warp chosen, or none: Escape, or none left to list.
  using Chosen = std::function<void(std::optional<WarpHere> warp)>;
  using Lister = std::function<std::vector<WarpHere>()>;
  WarpListBox(WindowStack& windows, std::vector<WarpHere> warps, int number, Lister lister,
              Chosen chosen)
      : windows_(windows),
        list_{std::move(warps)},
        lister_(std::move(lister)),
        chosen_(std::move(chosen)) {
    DrawBox(10, kListTop, 70, kListBottom, 15, 1, true, "Warps to map " + IntToText(number));
    MoveCursor(12, kHintRow);
    WriteCoded(CentreText(kListHint, 55));
    HideCursor();
  }
  void Prepare() override { DrawWarpList(list_); }
  void HandleKey(std::uint8_t code) override {
    switch (code) {
      case scan::kUp: MoveSelection(list_, -1); break;
      case scan::kDown: MoveSelection(list_, 1); break;
      case scan::kPageUp: MoveSelection(list_, -kVisibleLines); break;
      case scan::kPageDown: MoveSelection(list_, kVisibleLines); break;
      case character::kEnter: Finish(list_.warps[static_cast<std::size_t>(list_.selected)]); break;
      case character::kEscape: Finish(std::nullopt); break;
      default: break;
    }
  }
  // A click on a line chooses it; on the chosen one, opens it as Enter.
  void HandleEvent(const Event& event) override {
    if (std::holds_alternative<WorldFilesChanged>(event)) {
      ListAgain();
      return;
    }
    const MouseEvent* click = PressOf(event);
    if (!click || click->column < kLineLeft || click->column > kLineRight) return;
    const int line = click->row - kFirstLineRow;
    const int index = list_.first_shown + line;
    if (line < 0 || line >= kVisibleLines || index >= static_cast<int>(list_.warps.size())) return;
    if (index == list_.selected) {
      HandleKey(character::kEnter);
    } else {
      list_.selected = index;
    }
  }

 private:
  // The warp chosen stays chosen where it is still listed.
  void ListAgain() {
    std::vector<WarpHere> warps = lister_();
    if (warps.empty()) {
      Finish(std::nullopt);
      return;
    }
    const WarpHere& was = list_.warps[static_cast<std::size_t>(list_.selected)];
    int selected = list_.selected;
    for (std::size_t at = 0; at < warps.size(); ++at) {
      if (warps[at].map == was.map && warps[at].hotspot == was.hotspot) {
        selected = static_cast<int>(at);
      }
    }
    const int count = static_cast<int>(warps.size());
    list_.warps = std::move(warps);
    list_.first_shown = std::clamp(list_.first_shown, 0, std::max(0, count - kVisibleLines));
    list_.selected = std::min(selected, count - 1);
    MoveSelection(list_, 0);
  }

  void Finish(std::optional<WarpHere> warp) {
    Chosen chosen = std::move(chosen_);
    windows_.CloseTop();
    chosen(std::move(warp));
  }

  WindowStack& windows_;
  WarpList list_;
  Lister lister_;
  Chosen chosen_;
};

}  // namespace

void KeepOnTrail(WarpTrail& trail, const WarpStop& stop) {
  trail.push_back(stop);
  if (trail.size() > kTrailLength) trail.pop_front();
}

std::optional<Position> PositionOfMap(WorldSession& session, int number) {
  const std::vector<std::optional<Position>> places = FirstPositions(session);
  const auto index = static_cast<std::size_t>(number);
  return number >= 1 && index < places.size() ? places[index] : std::nullopt;
}

std::string WhyWarpLeadsNowhere(WorldSession& session, int number,
                                const std::optional<Position>& world) {
  const int count = session.MapCount();
  if (number < 1) return "`4The warp leads to map " + IntToText(number) + ", which is no map";
  if (number > count) {
    return "`4The warp leads to map " + IntToText(number) + ", past the end of MAP.DAT (" +
           IntToText(count) + (count == 1 ? " map)" : " maps)");
  }
  if (!world) return "`4The warp leads to map " + IntToText(number) + ", which no position names";
  return "";
}

const Hotspot* WarpOnCell(const MapRecord& map, int x, int y) {
  const Hotspot* found = nullptr;
  for (const Hotspot& slot : map.hotspots) {
    if (slot.x == x && slot.y == y) found = &slot;
  }
  if (found == nullptr) return nullptr;
  const bool warps =
      found->destination_map != 0 || found->destination_x != 0 || found->destination_y != 0;
  return warps ? found : nullptr;
}

// MAP.DAT is read once. A map is listed at the first position that names
// it; one that no position names is left out, as no position could open it.
std::vector<WarpHere> WarpsTo(WorldSession& session, int number) {
  std::vector<WarpHere> found;
  session.ForEachMap([&found, number](int map, const MapRecord& record) {
    for (const Hotspot& slot : record.hotspots) {
      if (slot.x == 0 || slot.y == 0 || slot.destination_map != number) continue;
      found.push_back(WarpHere{Position{}, map, Position{slot.x, slot.y},
                               Position{slot.destination_x, slot.destination_y},
                               StripCodes(record.name.Text())});
    }
  });
  const std::vector<std::optional<Position>> places = FirstPositions(session);
  std::vector<WarpHere> warps;
  for (WarpHere& warp : found) {
    const auto number_of_map = static_cast<std::size_t>(warp.map);
    if (number_of_map >= places.size() || !places[number_of_map]) continue;
    warp.world = *places[number_of_map];
    warps.push_back(warp);
  }
  return warps;
}

std::string WarpLineText(const WarpHere& warp) {
  std::string line = "map " + IntToText(warp.map) + " " + PositionText(warp.hotspot) + " -> " +
                     PositionText(warp.destination);
  if (!warp.name.empty() && line.size() + 2 < kLongestLine) {
    line += "  " + warp.name.substr(0, kLongestLine - line.size() - 2);
  }
  return line;
}

WarpStep FollowWarp(Workspace& work, WarpTrail& trail) {
  const Hotspot* warp = WarpOnCell(work.LoadMap(), work.map_cursor.x, work.map_cursor.y);
  if (warp == nullptr) return {false, "`7No warp on this cell"};
  const int number = warp->destination_map;
  const Position cell = CellOnMap(warp->destination_x, warp->destination_y);
  const std::optional<Position> destination = PositionOfMap(work.session, number);
  if (std::string why = WhyWarpLeadsNowhere(work.session, number, destination); !why.empty()) {
    return {false, why};
  }
  GoTo(work, trail, Stop{*destination, cell});
  return {true,
          "`7Warped to map " + IntToText(number) + " " + PositionText(cell) + "; J goes back"};
}

WarpStep GoBackFromWarp(Workspace& work, WarpTrail& trail) {
  if (trail.empty()) return {false, "`7No warp to go back from"};
  const Stop stop = trail.back();
  trail.pop_back();
  OpenMapAt(work, stop);
  return {true, ""};
}

void ChooseWarpHere(WindowStack& windows, Workspace& work, WarpTrail& trail, Arrived arrived) {
  const int number = work.MapNumber();
  std::vector<WarpHere> warps = WarpsTo(work.session, number);
  if (warps.empty()) {
    arrived({false, "`7No warp in the world leads to map " + IntToText(number)});
    return;
  }
  windows.Open<WarpListBox>(
      windows, std::move(warps), number, [&work, number] { return WarpsTo(work.session, number); },
      [&work, &trail, arrived = std::move(arrived)](std::optional<WarpHere> chosen) {
        ShowBlockCursor();
        if (!chosen) {
          work.DrawMap();
          MapFooter();
          arrived({false, ""});
          return;
        }
        GoTo(work, trail, Stop{chosen->world, CellOnMap(chosen->hotspot.x, chosen->hotspot.y)});
        arrived({true, ""});
      });
}
