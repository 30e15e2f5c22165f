// The view: how the world's grid, a map, the footers and row 22 are drawn
// into the console. It draws what it is given and reads no file.
#pragma once

#include <string_view>

#include "format/map_record.h"
#include "format/position.h"
#include "format/world_grid.h"

// A position blue when empty, green when it holds a map.
void DrawWorldCell(const WorldGrid& world, Position at);
void DrawWorld(const WorldGrid& world);
// A map cell at its own screen position, in its colours.
void DrawMapCell(const MapRecord& map, Position cell);
void DrawMap(const MapRecord& map);
void WorldFooter();
void MapFooter();

// Row 22, between the status line and the footer: what the last command did
// ("Nothing to undo") or the state of an active tool ("Block 12 x 4"). It is
// empty unless there is something to say; a screen clears it on its next key.
void ShowMessage(std::string_view coded_text);
void ClearMessage();
