// The world screen's commands beyond moving and Enter: the overview of the
// maps in miniature, moving and copying maps, and the help box of the keys.
#pragma once

#include <string_view>

#include "editor/workspace.h"
#include "view/view.h"

// What a map looks like from afar: its most common background, its most
// common glyph and its most common foreground, each counted on its own
// (a tie goes to the lower value).
MapCell MiniatureOf(const MapRecord& map);

// The grid as the world screen shows it: plainly, or with the overview on,
// each map as its miniature.
void DrawWorldScreen(Workspace& work);
void ToggleOverview(Workspace& work);  // o
void RedrawOverview(
    Workspace& work);  // after a change that drew the plain grid; nothing with it off
// Row 22 before the next key: what the last command said, or else, with
// the overview on, the name of the map under the cursor.
void ShowWorldRow22(Workspace& work);
// A message on row 22 for the next key, in the place of the map's name.
void TellOnWorldScreen(std::string_view coded_text);
void ClearWorldMessage();  // after a key, before its command runs

void ShowWorldHelp(Workspace& work);  // /

// Maps moved and copied (map_moves.cpp), each change one step of the
// world's history. x on a map: cut it after a yes/no question, its position
// emptied and the map held; c: hold a copy of it; v on an empty position:
// put the held map there, a cut map with its own number, a copy as a new map.
void CutMap(Workspace& work);
void CopyMap(Workspace& work);
void PasteMap(Workspace& work);
// Whether q may end the program: with a cut map held, only after a yes.
bool MayQuit(Workspace& work);
// After an undo or redo of the world's history, which left the grid before:
// a map it took off the world is held as cut; a held one it put back is not.
void HoldWhatLeftTheWorld(Workspace& work, const WorldGrid& before);
