// The map editor: the screen on which one map is painted cell by cell, and
// its view-only screens.
#pragma once

#include "editor/workspace.h"

// Runs the editor on the map at the world cursor until q or Q.
void RunMapEditor(Workspace& work);

void ClearBottomRows();
void ShowSolidCells(Workspace& work);
void ShowHotspots(Workspace& work);
void ShowMapHelp(Workspace& work);
