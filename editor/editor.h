// The map editor: the screen on which one map is painted cell by cell, and
// its view-only screens.
#pragma once

#include "store/store.h"

// Runs the editor on the map at the world cursor until q or Q.
void RunMapEditor();

void ClearBottomRows();
void ShowSolidCells(int world_x, int world_y);
void ShowHotspots(int world_x, int world_y);
void ShowMapHelp();
