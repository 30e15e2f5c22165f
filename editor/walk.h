// Walking the world as the player would (T in the map editor): the player
// moves cell by cell, solid cells stop it, and hotspots warp it or say what
// script they run; R runs the author's game there. Nothing is written.
#pragma once

#include <string>

#include "editor/warps.h"
#include "editor/workspace.h"
#include "view/window.h"

// The hotspot that acts on cell (x, y): the highest slot in use there, as
// the hotspot dialog takes it; none when the cell has none.
const Hotspot* HotspotOnCell(const MapRecord& map, int x, int y);

// The walk from the map cursor's cell. When Escape ends it, the map and cell
// where it began are open again; the trail has gained, for J, the cells the
// player warped from and, last, where the walk ended, when it crossed a warp.
void OpenWalk(WindowStack& windows, Workspace& work, WarpTrail& trail, Done done);
