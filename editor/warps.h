// Moving between maps along their warps, in the map editor: j follows the
// warp on the cursor cell, J goes back, W lists the warps that lead to the
// map and opens the one chosen. Each says on row 22 why it went nowhere.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/workspace.h"
#include "view/window.h"

// One hotspot of a map that a world position names, and where it warps to.
struct WarpHere {
  Position world;        // the first position that names the map of the hotspot
  int map = 0;           // that map's number
  Position hotspot;      // the hotspot's cell
  Position destination;  // the cell it warps to, as stored
  std::string name;      // the name of the map it is on, without its colour codes
};

// The warp of the hotspot on cell (x, y), the highest-numbered slot there as
// the hotspot dialog takes it; none when the cell has no hotspot, or one
// whose destination is all 0, which runs a script.
const Hotspot* WarpOnCell(const MapRecord& map, int x, int y);
// Every warp of the world to map number, by the number of the map it is on.
std::vector<WarpHere> WarpsTo(WorldSession& session, int number);
// "map 12 (34,7) -> (5,5)  Harbour": the map, the hotspot's cell, the cell
// it leads to and the map's name, cut to fit the list's box.
std::string WarpLineText(const WarpHere& warp);

// What j, J or W did, for the editor.
struct WarpStep {
  bool moved = false;  // the editor stands on another map or cell
  std::string note;    // for row 22 until the next key; empty when nothing
};
// Where the editor stood: the map's world position and the map cursor.
struct WarpStop {
  Position world;
  Position cell;
};
// Where J goes back to, the last stop at the back; it lasts while the editor runs.
using WarpTrail = std::deque<WarpStop>;

// Keeps stop at the back of the trail, the oldest stop forgotten past 100.
void KeepOnTrail(WarpTrail& trail, const WarpStop& stop);
// The first world position, column by column, that names map number; none
// when no position does.
std::optional<Position> PositionOfMap(WorldSession& session, int number);
// Why a warp to map number cannot be followed, for row 22: a number below
// 1, past the end of MAP.DAT, or one that no position names (world: where
// PositionOfMap found it); empty when it can.
std::string WhyWarpLeadsNowhere(WorldSession& session, int number,
                                const std::optional<Position>& world);

WarpStep FollowWarp(Workspace& work, WarpTrail& trail);      // j
WarpStep GoBackFromWarp(Workspace& work, WarpTrail& trail);  // J
// W: the list of the warps here, in a box; what it did goes to arrived.
using Arrived = std::function<void(const WarpStep& step)>;
void ChooseWarpHere(WindowStack& windows, Workspace& work, WarpTrail& trail, Arrived arrived);
