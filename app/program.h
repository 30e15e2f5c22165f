// The program's run: start-up, the about screen and the world screen's key loop.
#pragma once

#include <functional>

#include "console/console.h"
#include "editor/workspace.h"

// Told of the run's workspace once it is made: how a test script sees where
// the cursors stand.
using WorkspaceWatch = std::function<void(const Workspace&)>;

// Whether the run shows the other authors in the world and where they are
// (presence/), and shows itself to them.
enum class SeeOthers { No, Yes };

// Runs the editor with keys from front_end. It never returns: the program
// ends by throwing ProgramExit (state/exit.h).
[[noreturn]] void RunProgram(FrontEnd& front_end, const WorkspaceWatch& watch = {},
                             SeeOthers others = SeeOthers::No);
// The about screen, as the program starts.
void DrawAboutScreen();
