// The program's run: start-up, the about screen and the world screen's key loop.
#pragma once

#include "console/console.h"

// Runs the editor with keys from front_end. It never returns: the program
// ends by throwing ProgramExit (console/exit.h).
[[noreturn]] void RunProgram(FrontEnd& front_end);
void AboutScreen();
